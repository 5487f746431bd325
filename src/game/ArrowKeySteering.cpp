/*
 * Turns held arrow keys into at most one steering call on the controller per update.
 */
#include "game/ArrowKeySteering.h"

#include "game/GameController.h"

namespace Tarnivo {

void ArrowKeySteering::Update() {
    if (!controller || !controller->game || controller->paused) return;
    const Input& input = engine().input();
    // The down arrow alone triggers nothing.
    if (input.GetKey(Key::LeftArrow) || input.GetKey(Key::RightArrow) ||
        input.GetKey(Key::UpArrow)) {
        controller->rotationInput();
    }
}

}  // namespace Tarnivo
