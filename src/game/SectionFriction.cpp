#include "game/SectionFriction.h"

#include "game/Biom.h"
#include "game/GameController.h"
#include "game/WorkoutPlayer.h"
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
        // A resumed run starts where the last checkpoint was passed, in the section the rider was
        // in then; without a checkpoint, at the first section's start, as a fresh run does.
        const bool atCheckpoint = controller->lastRunResumed() && controller->respawnStored();
        current_ = atCheckpoint && checkpointSection_ ? checkpointSection_ : controller->now;
        Apply(*current_);
    }
    if (controller && controller->respawnStores() != checkpointsSeen_) {
        checkpointsSeen_ = controller->respawnStores();
        checkpointSection_ = current_;
    }
    wasRunning_ = running;
}

void SectionFriction::ApplySection() {
    if (current_) Apply(*current_);
}

void SectionFriction::Apply(const Biom& section) {
    if (workout && workout->holdsFriction()) return;
    if (section.friction && bmanager) bmanager->SetFriction(*section.friction);
}

}  // namespace Tarnivo
