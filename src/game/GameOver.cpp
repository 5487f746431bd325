/*
 * Ends the run at the finish; the effect shows even without a controller, and endPoint is already
 * true when GameController::GameOver is called.
 */
#include "game/GameOver.h"

#include "game/GameController.h"
#include "platform/log/Log.h"
#include "platform/physics/Collider.h"

namespace Tarnivo {

void GameOver::OnTriggerEnter(Collider& other) {
    Log::Warning("player Get position ");
    if (other.gameObject().tag != "Player") return;
    if (partObject) partObject->SetActive(true);
    if (!gameController) return;
    gameController->endPoint = true;
    gameController->GameOver();
}

}  // namespace Tarnivo
