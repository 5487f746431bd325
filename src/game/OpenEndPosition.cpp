/*
 * Reveals the finish as the rider approaches; either object may be null without blocking the
 * other.
 */
#include "game/OpenEndPosition.h"

#include "platform/physics/Collider.h"

namespace Tarnivo {

void OpenEndPosition::OnTriggerEnter(Collider& other) {
    if (other.gameObject().tag != "Player") return;
    if (endObject) endObject->SetActive(true);
    if (finishObject) finishObject->SetActive(true);
}

}  // namespace Tarnivo
