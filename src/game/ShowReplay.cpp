/*
 * Only ever switches the button on; nothing here hides it again.
 */
#include "game/ShowReplay.h"

#include "platform/physics/Collider.h"

namespace Tarnivo {

void ShowReplay::OnTriggerEnter(Collider& other) {
    if (other.gameObject().tag == "Player" && RestartButton) RestartButton->SetActive(true);
}

}  // namespace Tarnivo
