/*
 * Shows a section's name on the label and ages it by frame time; once the fade is over the text is
 * cleared and the age returns to -1. Update finds a run's start by comparing the run flag with the
 * last frame's.
 */
#include "game/SectionCaption.h"

#include <algorithm>

#include "game/Biom.h"
#include "game/GameController.h"
#include "game/SectionFriction.h"

namespace Tarnivo {

void SectionCaption::Show(const std::string& name) {
    // A section without a name leaves the caption before it to run out.
    if (name.empty()) return;
    shownFor_ = 0;
    if (label) {
        label->text = name;
        label->color.a = 1;
    }
}

float SectionCaption::strength() const {
    if (shownFor_ < 0) return 0;
    if (shownFor_ <= holdSeconds) return 1;
    if (fadeSeconds <= 0) return 0;
    // With the default times, 3 s after Show gives 1 - (3 - 2.5) / 1 = 0.5.
    return std::clamp(1 - (shownFor_ - holdSeconds) / fadeSeconds, 0.0f, 1.0f);
}

void SectionCaption::Update() {
    const GameController* controller = GameController::gameC;
    const bool running = controller && controller->game;
    if (running && !wasRunning_ && controller->now) {
        const Biom* start = sections && sections->section() ? sections->section() : controller->now;
        Show(start->name);
    }
    wasRunning_ = running;
    if (shownFor_ >= 0) shownFor_ += engine().time().deltaTime();
    if (!label) return;
    label->color.a = strength();
    if (label->color.a <= 0) {
        label->text.clear();
        shownFor_ = -1;
    }
}

}  // namespace Tarnivo
