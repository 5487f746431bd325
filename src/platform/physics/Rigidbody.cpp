/*
 * Keeps each body's settings and velocities in its own fields and, while the body is in a
 * PhysicsWorld, passes changes on to that world; outside a world a setter only updates the fields.
 */
#include "platform/physics/Rigidbody.h"

#include "platform/physics/PhysicsWorld.h"

namespace Tarnivo {

// world_, handle_ and both velocities are not copied and take their in-class defaults, so the copy
// does not claim the original's slot.
Rigidbody::Rigidbody(const Rigidbody& other)
    : Cloneable(other),
      mass(other.mass),
      drag(other.drag),
      angularDrag(other.angularDrag),
      useGravity_(other.useGravity_),
      isKinematic_(other.isKinematic_) {}

Rigidbody::~Rigidbody() {
    if (world_) world_->Forget(*this);
}

void Rigidbody::SetUseGravity(bool on) {
    if (useGravity_ == on) return;
    useGravity_ = on;
    if (world_) world_->Refresh(*this);
}

void Rigidbody::SetIsKinematic(bool on) {
    // Setting the same value again returns here and leaves the velocities alone.
    if (isKinematic_ == on) return;
    isKinematic_ = on;
    // Either way the body is at rest afterwards.
    velocity_ = {};
    angularVelocity_ = {};
    if (world_) world_->Refresh(*this);
}

void Rigidbody::SetVelocity(Vector3 v) {
    velocity_ = v;
    if (world_) world_->PushVelocity(*this);
}

void Rigidbody::SetAngularVelocity(Vector3 degreesPerSecond) {
    angularVelocity_ = degreesPerSecond;
    if (world_) world_->PushVelocity(*this);
}

void Rigidbody::OnEnable() {
    if (auto* w = PhysicsWorld::Of(gameObject().scene())) w->Add(*this);
}

void Rigidbody::OnDisable() {
    if (world_) world_->Remove(*this);
}

}  // namespace Tarnivo
