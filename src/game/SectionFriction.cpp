#include "game/SectionFriction.h"

#include "game/Biom.h"
#include "game/GameController.h"
#include "trainer/BikeManager.h"

namespace Tarnivo {

void SectionFriction::Entered(const Biom& section) {
    current_ = &section;
    const GameController* controller = GameController::gameC;
    if (controller && controller->game) Apply(section);
}

void SectionFriction::Update() {
    const GameController* controller = GameController::gameC;
    const bool running = controller && controller->game;
    if (running && !wasRunning_ && controller->now) {
        if (!controller->lastRunResumed() || !current_) current_ = controller->now;
        Apply(*current_);
    }
    wasRunning_ = running;
}

void SectionFriction::Apply(const Biom& section) {
    if (section.friction && bmanager) bmanager->SetFriction(*section.friction);
}

}  // namespace Tarnivo
