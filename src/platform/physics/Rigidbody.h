// Rigidbody: makes its object's collider move under physics: gravity, collisions, velocity. The
// transform is the source of truth: a position or rotation that a behaviour writes reaches the
// body before the next step (a teleport; the velocity is kept), and a dynamic body writes its
// pose back after the step. Kinematic bodies are moved only by their transform and push dynamic
// ones. One collider shapes the body (the first enabled one that is not a MeshCollider); further
// colliders on the same object are left out of the world with a warning. No Bullet in this header.
#pragma once

#include "platform/math/Vector3.h"
#include "platform/scene/Switchable.h"

namespace Tarnivo {

class PhysicsWorld;

class Rigidbody : public Cloneable<Rigidbody, Switchable> {
  public:
    Rigidbody() = default;
    // A copy has the same settings, is at rest and is in no world.
    Rigidbody(const Rigidbody& other);
    // Leaves its world if it is still in one.
    ~Rigidbody() override;

    // kg; > 0. Mass and drags are read when the body joins the world and at each switch below.
    float mass = 1.0f;
    // Linear and angular damping, 0 to 1 (per second fraction of speed lost).
    float drag = 0.0f;
    float angularDrag = 0.05f;

    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool on);
    bool isKinematic() const { return isKinematic_; }
    // Switching kinematic on stops the body (velocities 0); switching it off starts it at rest.
    void SetIsKinematic(bool on);

    // World units per second; degrees per second for the angular one (world axes).
    Vector3 velocity() const { return velocity_; }
    void SetVelocity(Vector3 v);
    Vector3 angularVelocity() const { return angularVelocity_; }
    void SetAngularVelocity(Vector3 degreesPerSecond);

    void OnEnable() override;
    void OnDisable() override;

  private:
    // The world keeps these in step with Bullet.
    friend class PhysicsWorld;
    PhysicsWorld* world_ = nullptr;  // the world the body joined, or null
    int handle_ = -1;                // its slot there
    Vector3 velocity_{};
    Vector3 angularVelocity_{};
    bool useGravity_ = true;
    bool isKinematic_ = false;
};

}  // namespace Tarnivo
