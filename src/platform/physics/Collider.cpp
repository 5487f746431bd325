#include "platform/physics/Collider.h"

#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"

namespace Tarnivo {

Collider::~Collider() {
    if (world) world->Forget(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
    return gameObject().GetComponent<Rigidbody>();
}

void Collider::ShapeChanged() {
    ++shapeVersion;
    if (world) world->Reshape(*this);
}

void Collider::OnEnable() {
    if (auto* w = PhysicsWorld::Of(scene())) w->Add(*this);
}

void Collider::OnDisable() {
    if (world) world->Remove(*this);
}

}  // namespace Tarnivo
