#include "game/RiderBalance.h"

#include <cmath>

#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace Tarnivo {

void RiderBalance::Update() {
    auto* body = gameObject().GetComponent<Rigidbody>();
    PhysicsWorld* world = PhysicsWorld::Of(scene());
    if (!body || !world || body->isKinematic()) return;
    const auto* shape = gameObject().GetComponent<Collider>();
    // Standing on the road at the end of the last physics step: a touch of a surface that faces
    // up (not the side of a road piece it brushes).
    grounded_ = shape && world->TouchesGround(*shape, maxSlope);
    if (!grounded_) return;
    Transform& t = transform();
    // Tipped too far already: that is a fall, not a lean to correct.
    const float tilt = Vector3::Angle(t.up(), Vector3::up());
    if (tilt > 60.0f) return;
    const float yaw = std::atan2(t.forward().x, t.forward().z) * 57.29578f;
    t.SetRotation(Quaternion::Euler(0, yaw, 0));
    const Vector3 w = body->angularVelocity();
    body->SetAngularVelocity({0, w.y, 0});
    // On the road the rider goes where the game moves it: no sliding down slopes on its own.
    const Vector3 v = body->velocity();
    body->SetVelocity({0, v.y, 0});
}

}  // namespace Tarnivo
