// Private to the physics layer: the inside of PhysicsWorld, shared by its files (PhysicsWorld.cpp:
// settings and the frame; PhysicsSlots.cpp: bodies joining, leaving and being built;
// PhysicsSync.cpp: transforms into bodies and back; PhysicsContacts.cpp: contact events;
// PhysicsQueries.cpp: rays and counts). Depends on Bullet; never included outside physics/.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/physics/BulletShape.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"

namespace Tarnivo {

struct PhysicsWorld::Impl {
    static constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
    static constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;
    // A frame time that is a whole number of substeps up to float rounding still runs all of them.
    static constexpr double kSubstepTolerance = 1e-5;

    // Broadphase groups: which pairs Bullet looks at decides which pairs can raise events.
    // Bullet's own defaults drop kinematic-static pairs, so a kinematic body would never enter a
    // static trigger; these masks keep exactly the pairs that can matter:
    //   a dynamic body meets everything;
    //   a kinematic or static solid meets a static or kinematic one only through a trigger;
    //   two static objects never meet.
    enum Group : int {
        kDynamicSolid = 1,  // Bullet's DefaultFilter, which queries use
        kStaticSolid = 2,
        kKinematicSolid = 4,
        kDynamicTrigger = 8,
        kStaticTrigger = 16,
        kKinematicTrigger = 32,
        kAllGroups = 63,
    };

    enum class Kind : std::uint8_t { Static, Dynamic, Kinematic };

    static int GroupOf(Kind kind, bool trigger) {
        switch (kind) {
            case Kind::Dynamic:
                return trigger ? kDynamicTrigger : kDynamicSolid;
            case Kind::Kinematic:
                return trigger ? kKinematicTrigger : kKinematicSolid;
            case Kind::Static:
                break;
        }
        return trigger ? kStaticTrigger : kStaticSolid;
    }

    static int MaskOf(Kind kind, bool trigger) {
        constexpr int dynamic = kDynamicSolid | kDynamicTrigger;
        switch (kind) {
            case Kind::Dynamic:
                return kAllGroups;
            case Kind::Kinematic:
                return trigger ? kAllGroups : dynamic | kStaticTrigger | kKinematicTrigger;
            case Kind::Static:
                break;
        }
        return trigger ? dynamic | kKinematicSolid | kKinematicTrigger
                       : dynamic | kKinematicTrigger;
    }

    static btVector3 Bt(Vector3 v) { return {v.x, v.y, v.z}; }
    static Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

    static btTransform PoseOf(const Transform& t) {
        const Vector3 p = t.position();
        const Quaternion q = t.rotation();
        btTransform pose;
        pose.setOrigin(Bt(p));
        pose.setRotation(btQuaternion(q.x, q.y, q.z, q.w));
        return pose;
    }

    // The world point at `offset` in `t`'s axes, reading no more of `t` than it needs.
    static Vector3 CentreOf(const Transform& t, Vector3 offset) {
        return offset == Vector3::zero() ? t.position() : t.position() + t.rotation() * offset;
    }

    static std::uint64_t PairKey(int a, int b) {
        const auto lo = static_cast<std::uint64_t>(std::min(a, b));
        const auto hi = static_cast<std::uint64_t>(std::max(a, b));
        return (lo << 32) | hi;
    }

    static bool IsMesh(const Collider& c) {
        return dynamic_cast<const MeshCollider*>(&c) != nullptr;
    }

    // One Bullet collision object: a static collider, or a body with its shape (or none).
    struct Slot {
        bool live = false;
        Kind kind = Kind::Static;
        bool trigger = false;
        bool wasAwake = false;  // moved in the previous step: its last pose still has to be written
        bool pending = false;   // built, not yet in Bullet's world: the next Flush adds it
        // A static sphere: turning it about its centre changes nothing Bullet sees.
        bool turnsFreely = false;
        GameObject* object = nullptr;
        Transform* transform = nullptr;
        Collider* collider = nullptr;
        Rigidbody* body = nullptr;
        std::uint64_t version = 0;  // transform version the body was placed at or last wrote
        unsigned shapeVersion = 0;
        int nextOnObject = -1;  // the next slot of the same transform (see slotOf), or -1
        std::unique_ptr<btRigidBody> rb;
    };

    // What a slot needs only when it is built or placed, kept apart so the per-frame passes over
    // the slots touch little memory.
    struct SlotShape {
        Vector3 scale{1, 1, 1};
        // A static shape's box where it was last placed.
        btVector3 aabbMin{0, 0, 0}, aabbMax{0, 0, 0};
        Vector3 offset{};  // the shape's centre in the body's axes
        Vector3 centre{};  // a freely turning shape's centre in the world where it was last placed
        BulletShape shape;
    };

    // One point of a solid pair at the end of the last step: slots `a` and `b` as Bullet put them
    // in the manifold, with its points on both surfaces and its normal on b (pointing towards a).
    struct TouchPoint {
        int a, b;
        Vector3 onA, onB, normalOnB;
        float distance;
    };

    struct ContactEvent {
        Collider* a;
        Collider* b;
        bool trigger;
    };

    // Bullet's world with the frame split into substeps here: stepSimulation keeps its own float
    // clock, which now and then rounds a whole substep into the next frame.
    class SubstepWorld final : public btDiscreteDynamicsWorld {
      public:
        using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

        // Kinematic velocities over the whole frame of `substeps` x `h`, and this frame's gravity.
        void BeginFrame(int substeps, btScalar h) {
            saveKinematicState(h * substeps);
            applyGravity();
        }
        void Substep(btScalar h) { internalSingleStepSimulation(h); }
        void EndFrame() { clearForces(); }
    };

    Impl(PhysicsWorld& w, Scene& s) : owner(&w), scene(&s) {
        world.setGravity(Bt(gravity));
        // Static objects only move when their transform does; their boxes are refreshed then.
        world.setForceUpdateAllAabbs(false);
        // Each time a box joins the static part of the broadphase tree (a spawned pick-up, a
        // moved static), Bullet rebalances that tree a hundredth of its leaves a step until it
        // has gone over all of them: a long course's road paid that for a hundred steps. One
        // leaf a step keeps the tree as good for what stays put, at a cost that does not grow.
        broadphase.m_fupdates = 0;
    }

    PhysicsWorld* owner;
    Scene* scene;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    SubstepWorld world{&dispatcher, &broadphase, &solver, &config};

    Vector3 gravity{0, -9.81f, 0};
    double fixedStep = 1.0 / 120.0;
    int maxSubsteps = 12;
    double accumulator = 0;
    bool timingBullet = false;
    std::chrono::nanoseconds bulletTime{0};
    std::uint64_t posesWritten = 0;

    std::vector<Slot> slots;
    std::vector<SlotShape> shapes;  // by slot, as `slots`
    std::vector<int> dynamics;      // slots of dynamic bodies, ascending
    std::vector<int> freeSlots;
    // The first slot of each transform that has one; further slots of the same transform (static
    // colliders side by side) follow through Slot::nextOnObject.
    std::unordered_map<const Transform*, int> slotOf;
    // Slots whose object moved to another scene: its writes reach that scene's moved list, so
    // these are looked at every step.
    std::vector<int> foreign;
    // The scene's moved list while a step goes through it.
    std::vector<Transform*> moved;
    // Slots built since the last step: fields set right after AddComponent (isTrigger, sizes)
    // come after the collider joined, so they are looked at once more.
    std::vector<int> recheck, rechecking;
    // Slots built since the last Flush, in the order they were built (a slot freed since, or
    // listed twice, is no longer pending where it is listed).
    std::vector<int> pending;
    int colliders = 0;
    // Sorted pair keys: touching in this step, in the previous one, and new in this one.
    std::vector<std::uint64_t> touching, previous, started;
    std::vector<ContactEvent> events;
    // The solid pairs' points after the last substep of the last step (ContactsOf).
    std::vector<TouchPoint> touchPoints;

    // Slots (PhysicsSlots.cpp).
    int NewSlot(GameObject& go);
    void FreeSlot(int i);
    void Place(int i);
    // Adds the pending slots' bodies to Bullet's world, before anything asks Bullet about them.
    void Flush();
    // Puts slot `i`'s body into Bullet's world, or takes it out. A static one is only in the
    // broadphase, never in Bullet's list of collision objects: every substep walks that list
    // (activation, boxes, islands, kinematic state), so a course's road and scenery, however
    // long, would cost every frame. Pairs, contacts and queries all come through the broadphase.
    void Join(int i);
    void Leave(int i);
    // Tells `t` whether its own rotation matters to a body here (Transform::turnsFollowed).
    void Refollow(Transform& t);
    void Unlink(Slot& s);
    // Unlinks the slot's components and frees it.
    void Drop(int i);
    // Sync (PhysicsSync.cpp).
    void SyncIn();
    // `listed`: `t` came from the moved list itself, not as a descendant of a listed one.
    void SyncTree(const Transform& t, bool listed);
    void SyncSlot(int i);
    void WriteBack();
    // Contacts (PhysicsContacts.cpp). `record`: also keep the solid pairs' points (the last
    // substep of a step).
    void Gather(bool record);
    // The slot of the body `c` shapes, or of `c` when static; -1 outside this world.
    int SlotOfCollider(const Collider& c) const;
    void Dispatch();
    bool InPlay(const Collider& c) const;
    void Deliver(Collider& self, Collider& other, bool trigger);
};

}  // namespace Tarnivo
