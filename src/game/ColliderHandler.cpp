/*
 * Sorts the rider's trigger contacts by object name and passes them to the current controller, if
 * there is one.
 */
#include "game/ColliderHandler.h"

#include "game/Diamond.h"
#include "game/GameController.h"
#include "platform/physics/Collider.h"

namespace Tarnivo {

void ColliderHandler::OnTriggerEnter(Collider& other) {
    GameObject& touched = other.gameObject();
    GameController* controller = GameController::gameC;
    if (touched.name == "Diamond") {
        Diamond* mark = touched.GetComponent<Diamond>();
        if (mark && !mark->taken && controller) controller->pickUpDiamond();
        // Marked after the count, so another contact before deactivation takes effect adds
        // nothing.
        if (mark) mark->taken = true;
        touched.SetActive(false);
        return;
    }
    if (touched.name == "end" && controller) controller->GameOver();
}

}  // namespace Tarnivo
