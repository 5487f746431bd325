#include "game/RiderFigure.h"

#include <cmath>

#include "game/GameController.h"
#include "platform/media/Renderer.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"

namespace Tarnivo {

namespace {

constexpr float kDegrees = 57.29578f;

// The figure in the rider's own units (its object is scaled): the ground at y = -1, forward +z.
constexpr float kHipY = 0.02f;
constexpr float kHipX = 0.12f;
constexpr float kShoulderY = 0.6f;
constexpr float kShoulderX = 0.26f;
constexpr float kPedalY = -0.74f;      // the middle of the pedals' ellipse
constexpr float kPedalRise = 0.07f;    // half its height
constexpr float kPedalReach = 0.2f;    // half its length
constexpr float kArmSwing = 22.0f;     // degrees either way
constexpr float kArmForward = -40.0f;  // the arms' rest, reaching for the handles
constexpr float kLegWidth = 0.17f;

const Color kFrame{0.22f, 0.24f, 0.28f};
const Color kShirt{0.95f, 0.45f, 0.1f};
const Color kShorts{0.15f, 0.2f, 0.45f};
const Color kSkin{0.93f, 0.72f, 0.56f};

GameObject& Part(Scene& s, const char* name, Transform& parent, MeshShape shape, Vector3 at,
                 Vector3 size, Color color, Vector3 euler = {}) {
    GameObject& go = s.CreateGameObject(name, &parent);
    go.transform().SetLocalPosition(at);
    go.transform().SetLocalRotation(Quaternion::Euler(euler));
    go.transform().SetLocalScale(size);
    auto& mesh = go.AddComponent<MeshRenderer>();
    mesh.shape = shape;
    mesh.material.color = color;
    return go;
}

// An empty joint: its children turn about it.
Transform& Joint(Scene& s, const char* name, Transform& parent, Vector3 at) {
    GameObject& go = s.CreateGameObject(name, &parent);
    go.transform().SetLocalPosition(at);
    return go.transform();
}

}  // namespace

RiderFigure& RiderFigure::Build(Scene& s, GameObject& rider) {
    if (auto* own = rider.GetComponent<MeshRenderer>()) own->visible = false;
    Transform& root = rider.transform();
    auto& figure = rider.AddComponent<RiderFigure>();

    // The elliptical: a base on the ground, the column at the front with its console.
    Part(s, "trainer base", root, MeshShape::Box, {0, -0.93f, 0.1f}, {0.46f, 0.12f, 1.3f}, kFrame);
    Part(s, "trainer column", root, MeshShape::Box, {0, -0.3f, 0.68f}, {0.12f, 1.2f, 0.12f}, kFrame,
         {-14, 0, 0});
    Part(s, "trainer console", root, MeshShape::Box, {0, 0.3f, 0.56f}, {0.34f, 0.16f, 0.1f},
         Color{0.1f, 0.1f, 0.12f}, {-30, 0, 0});
    // The person: torso, head, and for each side a pedal, a leg and an arm.
    Part(s, "rider torso", root, MeshShape::Box, {0, 0.34f, 0.02f}, {0.44f, 0.62f, 0.26f}, kShirt,
         {8, 0, 0});
    Part(s, "rider hips", root, MeshShape::Box, {0, 0.05f, 0}, {0.38f, 0.16f, 0.24f}, kShorts);
    Part(s, "rider head", root, MeshShape::Sphere, {0, 0.86f, 0.07f}, {0.3f, 0.32f, 0.3f}, kSkin);
    Part(s, "rider helmet", root, MeshShape::Sphere, {0, 0.93f, 0.05f}, {0.33f, 0.2f, 0.34f},
         Color{0.9f, 0.1f, 0.15f});
    for (int i = 0; i < 2; ++i) {
        const float side = i == 0 ? -1.0f : 1.0f;
        figure.pedals_[i] = &Part(s, "trainer pedal", root, MeshShape::Box,
                                  {side * kHipX, kPedalY, 0}, {0.16f, 0.05f, 0.42f}, kFrame)
                                 .transform();
        Transform& hip = Joint(s, "rider hip", root, {side * kHipX, kHipY, 0});
        Part(s, "rider leg", hip, MeshShape::Capsule, {0, -0.5f, 0}, {kLegWidth, 0.5f, kLegWidth},
             kShorts);
        figure.legs_[i] = &hip;
        Transform& shoulder = Joint(s, "rider shoulder", root, {side * kShoulderX, kShoulderY, 0});
        Part(s, "rider arm", shoulder, MeshShape::Capsule, {0, -0.3f, 0}, {0.12f, 0.3f, 0.12f},
             kSkin);
        figure.arms_[i] = &shoulder;
    }

    // The shadow: a dark disc on the ground, not a child (it stays level when the rider tips).
    GameObject& shadow = s.CreateGameObject("rider shadow");
    shadow.transform().SetPosition(root.position());
    shadow.transform().SetLocalScale({1.5f, 1, 2.1f});
    auto& disc = shadow.AddComponent<MeshRenderer>();
    disc.shape = MeshShape::Plane;
    disc.material.color = Color{0.02f, 0.02f, 0.05f, 0.5f};
    disc.material.surface = Surface::Shadow;
    figure.shadow_ = &shadow;
    figure.Pose();
    return figure;
}

void RiderFigure::Update() {
    const GameController* controller = GameController::gameC;
    // A paused run's rider stands still on the pedals.
    const float speed = controller && !controller->paused ? std::fabs(controller->speed) : 0.0f;
    if (speed > 0 && metresPerStride > 0) {
        phase_ += 2 * kPi * speed * engine().time().deltaTime() / metresPerStride;
        phase_ = std::fmod(phase_, 2 * kPi);
    }
    if (engine().drawsFrames()) Pose();
}

void RiderFigure::PlaceShadow() {
    // The shadow on whatever solid is below the rider; none over nothing.
    if (!shadow_) return;
    auto* disc = shadow_->GetComponent<MeshRenderer>();
    PhysicsWorld* world = PhysicsWorld::Of(scene());
    const Vector3 from = transform().position();
    Vector3 hit;
    if (!world || !world->Raycast(from, Vector3::down(), 40.0f, &hit,
                                  gameObject().GetComponent<Collider>())) {
        disc->visible = false;
        return;
    }
    disc->visible = true;
    const float yaw = std::atan2(transform().forward().x, transform().forward().z) * kDegrees;
    // A little above the ground, so that the ground never shows through it.
    shadow_->transform().SetPositionAndRotation(hit + Vector3{0, 0.04f, 0},
                                                Quaternion::Euler(0, yaw, 0));
}

void RiderFigure::Pose() {
    PlaceShadow();
    for (int i = 0; i < 2; ++i) {
        if (!legs_[i]) return;
        // The two pedals half a turn apart; forward at the bottom of the ellipse's front.
        const float a = phase_ + float(i) * kPi;
        const Vector3 pedal{legs_[i]->localPosition().x, kPedalY + kPedalRise * std::sin(a),
                            kPedalReach * std::cos(a)};
        pedals_[i]->SetLocalPosition(pedal);
        // The leg reaches from the hip to the top of the pedal: turned about x toward it and
        // stretched to its length.
        const Vector3 hip = legs_[i]->localPosition();
        const float dy = hip.y - (pedal.y + 0.03f), dz = pedal.z - hip.z;
        const float length = std::sqrt(dy * dy + dz * dz);
        legs_[i]->SetLocalRotation(Quaternion::Euler(-std::atan2(dz, dy) * kDegrees, 0, 0));
        legs_[i]->SetLocalScale({1, length, 1});
        // The arm of the same side goes back as the leg goes forward, as on the trainer's handles.
        arms_[i]->SetLocalRotation(Quaternion::Euler(kArmForward - kArmSwing * std::cos(a), 0, 0));
    }
}

}  // namespace Tarnivo
