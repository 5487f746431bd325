/*
 * Hands the controller the checkpoint's own pose, not the rider's: a trigger at y = 2 gives y =
 * 3.5.
 */
#include "game/GetPlayerPosition.h"

#include "game/GameController.h"
#include "platform/physics/Collider.h"

namespace Tarnivo {

void GetPlayerPosition::OnTriggerEnter(Collider& other) {
    if (other.gameObject().tag != "Player" || !gameController) return;
    gameController->GetPosition(transform().position() + Vector3{0.0f, kRaise, 0.0f},
                                transform().rotation());
}

}  // namespace Tarnivo
