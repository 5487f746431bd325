// PhysicsWorld: the Bullet world of one scene. The scene builder installs it
// (scene.SetSystem(std::make_unique<PhysicsWorld>(scene))); colliders and rigid bodies of that
// scene join it while their object is active and enabled. Each engine frame Step: push the
// transforms behaviours wrote (the scene's moved list) into the bodies, step Bullet at a fixed
// substep, write dynamic poses back, then raise OnTriggerEnter / OnCollisionEnter on the behaviours
// of both objects, once per contact start, with the other object's collider, on the main thread.
// Owns every Bullet object.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math/Vector3.h"
#include "platform/scene/Scene.h"

namespace Tarnivo {

class Collider;
class Rigidbody;

class PhysicsWorld final : public SceneSystem {
  public:
    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The world of the scene, or null when the scene has none.
    static PhysicsWorld* Of(Scene& scene);

    // World units per second squared; (0, -9.81, 0) by default.
    Vector3 gravity() const;
    void SetGravity(Vector3 g);
    // Bullet's fixed substep in seconds (1/120 by default) and the most substeps in one Step (12 by
    // default; time beyond them is dropped). Ignored with a warning unless both are positive.
    void SetFixedStep(float seconds, int maxSubsteps);

    // One engine frame of `dt` seconds (see above).
    void Step(float dt) override;
    // While paused, frames pass no time in the world: nothing falls, moves or touches, and the
    // time of the frames is not made up afterwards. Colliders added or moved meanwhile are
    // still taken in.
    void SetPaused(bool on) { paused_ = on; }
    bool paused() const { return paused_; }
    // Only Bullet's own step of `dt`, without transform sync or contact events (benchmarks).
    void StepRaw(float dt);
    // While on, Step adds up the time spent inside Bullet's own substeps (not in the sync or the
    // contact gathering around them): the floor a frame of this world cannot go below
    // (benchmarks). Off by default: it costs two clock reads a substep.
    void TimeBullet(bool on);
    std::chrono::nanoseconds bulletTime() const;

    // The nearest collider hit by a ray from `origin` along `direction` within `maxDistance`
    // (triggers and `ignore`'s body ignored), or null; `hitPoint` receives the point.
    Collider* Raycast(Vector3 origin, Vector3 direction, float maxDistance,
                      Vector3* hitPoint = nullptr, const Collider* ignore = nullptr);

    // Where a body touched a solid at the end of the last step that ran (a trigger never counts, on
    // either side): the other's collider, the point on its surface, the surface normal there
    // pointing towards the body, and how far the two overlap (negative: a gap still within
    // Bullet's contact threshold, a few hundredths of a unit). Recorded from the pairs the step
    // walks anyway; asking costs no Bullet query.
    struct Contact {
        Collider* other = nullptr;
        Vector3 point{};
        Vector3 normal{};
        float depth = 0;
    };
    // The contacts of the body `c` shapes (or of `c` itself when static); `out` is cleared first.
    // None for a collider outside this world.
    void ContactsOf(const Collider& c, std::vector<Contact>& out) const;
    // Whether that body rests on something: one of its contacts has a normal within
    // `maxSlopeDegrees` of straight up (a wall or a ceiling it touches does not count).
    bool TouchesGround(const Collider& c, float maxSlopeDegrees) const;

    // Colliders in the world now (tests).
    int colliderCount() const;
    // Times a transform's move was written into its Bullet body since the world was made; a body
    // built afresh (joining, a new shape or scale, a switch) is not counted (tests, benchmarks).
    std::uint64_t posesWritten() const;

    // Collider and Rigidbody side: join and leave the world.
    void Add(Collider& c);
    void Remove(Collider& c);
    void Add(Rigidbody& b);
    void Remove(Rigidbody& b);
    // Collider side: its shape fields changed; rebuilt at once.
    void Reshape(Collider& c);
    // Rigidbody side: the body's switches changed (rebuilt at once), or its velocities were set.
    void Refresh(Rigidbody& b);
    void PushVelocity(Rigidbody& b);
    // Component destructors: drop the component's entry (and any body or shape sharing it)
    // without looking at the object's other components.
    void Forget(Collider& c);
    void Forget(Rigidbody& b);
    // Scene side: the bodies of an object that moved to another scene stay here and are looked
    // at every step from now on.
    void ObjectLeft(GameObject& object) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool paused_ = false;
};

}  // namespace Tarnivo
