#include "scenes/RiderRig.h"

#include <cmath>

#include "game/GameController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

namespace {
float WrapDegrees(float d) {
    d = std::fmod(d + 180.0f, 360.0f);
    if (d < 0) d += 360.0f;
    return d - 180.0f;
}
}  // namespace

void RidingCamera::Update() {
    if (!target) return;
    const float targetYaw = target->transform().eulerAngles().y;
    float yaw = transform().eulerAngles().y;
    if (snap_) {
        // A run starts or resumes: look where the rider looks.
        yaw = targetYaw;
        snap_ = false;
    } else {
        yaw += WrapDegrees(targetYaw - lastTargetYaw_);
    }
    lastTargetYaw_ = targetYaw;
    const Quaternion heading = Quaternion::Euler(0, yaw, 0);
    transform().SetPositionAndRotation(target->transform().position() + heading * offset, heading);
}

void RiderBalance::Update() {
    auto* body = gameObject().GetComponent<Rigidbody>();
    PhysicsWorld* world = PhysicsWorld::Of(scene());
    if (!body || !world || body->isKinematic()) return;
    Transform& t = transform();
    // From the rider's centre, past its own shape, to a little below its feet.
    grounded_ = world->Raycast(t.position(), Vector3::down(), footDepth + reach, nullptr,
                               gameObject().GetComponent<Collider>()) != nullptr;
    if (!grounded_) return;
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

void MenuKeys::Update() {
    const Input& input = engine().input();
    auto press = [](const std::vector<GameObject*>& buttons) {
        for (GameObject* b : buttons) {
            if (b && ClickOn(*b)) return;
        }
    };
    if (input.GetKeyDown(Key::Return)) press(confirm);
    if (input.GetKeyDown(Key::Backspace)) press(cancel);
}

void ArrowKeySteering::Update() {
    if (!controller || !controller->game) return;
    const Input& input = engine().input();
    if (input.GetKey(Key::LeftArrow) || input.GetKey(Key::RightArrow) || input.GetKey(Key::UpArrow)) {
        controller->rotationInput();
    }
}

}  // namespace Tarnivo
