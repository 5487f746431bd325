#include "game/SectionFriction.h"

#include "game/Biom.h"
#include "game/GameController.h"
#include "trainer/BikeManager.h"

namespace Tarnivo {

namespace {

// A run placed at its first section's start marker rides from the start.
constexpr float kAtStartMetres = 1.0f;

}  // namespace

void SectionFriction::Entered(const Biom& section) {
    current_ = &section;
    const GameController* controller = GameController::gameC;
    if (controller && controller->game) Apply(section);
}

void SectionFriction::Update() {
    const GameController* controller = GameController::gameC;
    const bool running = controller && controller->game;
    if (running && !wasRunning_ && controller->now) {
        const Biom* first = controller->now;
        const bool fromStart =
            !current_ || !controller->player || !first->start ||
            Vector3::Distance(controller->player->transform().position(),
                              first->start->transform().position()) <= kAtStartMetres;
        if (fromStart) current_ = first;
        Apply(*current_);
    }
    wasRunning_ = running;
}

void SectionFriction::Apply(const Biom& section) {
    if (section.friction && bmanager) bmanager->SetFriction(*section.friction);
}

}  // namespace Tarnivo
