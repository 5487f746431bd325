/*
 * Forwards each collision to the current controller, whose GameOver ignores repeats once the run
 * has ended.
 */
#include "game/FallCollider.h"

#include "game/GameController.h"
#include "platform/log/Log.h"

namespace Tarnivo {

void FallCollider::OnCollisionEnter(Collider& other) {
    (void)other;
    if (GameController::gameC) GameController::gameC->GameOver();
    Log::Info("its over");
}

}  // namespace Tarnivo
