#include "game/ViberZones.h"

#include "platform/physics/Collider.h"
#include "trainer/BikeManager.h"

namespace Tarnivo {

void ViberOn::OnTriggerEnter(Collider& other) {
    if (other.gameObject().tag == "Player" && btmanager) btmanager->VBon();
}

void ViberOff::OnTriggerEnter(Collider& other) {
    if (other.gameObject().tag == "Player" && btmanager) btmanager->VBoff();
}

void Fricon::OnTriggerEnter(Collider& other) {
    // The rider is recognised, and the section's friction is deliberately not sent.
    (void)other;
}

}  // namespace Tarnivo
