/*
 * Enabling a collider adds it to its scene's physics world; disabling, reshaping and destruction
 * go through the world it joined, if any.
 */
#include "platform/physics/Collider.h"

#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"

namespace Tarnivo {

Collider::~Collider() {
    if (world_) world_->Forget(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
    return gameObject().GetComponent<Rigidbody>();
}

void Collider::ShapeChanged() {
    // Counts up even when the collider is in no world.
    ++shapeVersion_;
    if (world_) world_->Reshape(*this);
}

void Collider::OnEnable() {
    if (auto* w = PhysicsWorld::Of(gameObject().scene())) w->Add(*this);
}

void Collider::OnDisable() {
    if (world_) world_->Remove(*this);
}

}  // namespace Tarnivo
