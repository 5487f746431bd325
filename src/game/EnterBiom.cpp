/*
 * Each rider entry refreshes the caption and friction, while a one-shot latch marks the
 * controller's first section entry.
 */
#include "game/EnterBiom.h"

#include "game/Biom.h"
#include "game/GameController.h"
#include "game/SectionCaption.h"
#include "game/SectionFriction.h"
#include "platform/physics/Collider.h"

namespace Tarnivo {

void EnterBiom::Start() {
    gone = true;
}

void EnterBiom::OnTriggerEnter(Collider& other) {
    if (other.gameObject().name == "noncolliderflag") return;
    if (section && other.gameObject().tag == "Player") {
        if (caption) caption->Show(section->name);
        if (friction) friction->Entered(*section);
    }
    if (!gone) return;
    // The latch drops before the controller is looked up, so an entry with none registered still
    // uses it up.
    gone = false;
    GameController* controller = GameController::gameC;
    if (controller && !controller->fCompleted) controller->fCompleted = true;
}

}  // namespace Tarnivo
