#include "platform/physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/physics/BulletShape.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"

namespace Tarnivo {

namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;
// A frame time that is a whole number of substeps up to float rounding still runs all of them.
constexpr double kSubstepTolerance = 1e-5;

// Broadphase groups: which pairs Bullet looks at decides which pairs can raise events. Bullet's
// own defaults drop kinematic-static pairs, so a kinematic body would never enter a static
// trigger; these masks keep exactly the pairs that can matter:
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

int GroupOf(Kind kind, bool trigger) {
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

int MaskOf(Kind kind, bool trigger) {
    constexpr int dynamic = kDynamicSolid | kDynamicTrigger;
    switch (kind) {
        case Kind::Dynamic:
            return kAllGroups;
        case Kind::Kinematic:
            return trigger ? kAllGroups : dynamic | kStaticTrigger | kKinematicTrigger;
        case Kind::Static:
            break;
    }
    return trigger ? dynamic | kKinematicSolid | kKinematicTrigger : dynamic | kKinematicTrigger;
}

btVector3 Bt(Vector3 v) {
    return {v.x, v.y, v.z};
}
Vector3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}

btTransform PoseOf(const Transform& t) {
    const Vector3 p = t.position();
    const Quaternion q = t.rotation();
    btTransform pose;
    pose.setOrigin(Bt(p));
    pose.setRotation(btQuaternion(q.x, q.y, q.z, q.w));
    return pose;
}

std::uint64_t PairKey(int a, int b) {
    const auto lo = static_cast<std::uint64_t>(std::min(a, b));
    const auto hi = static_cast<std::uint64_t>(std::max(a, b));
    return (lo << 32) | hi;
}

// One Bullet collision object: a static collider, or a body with its shape (or none).
struct Slot {
    bool live = false;
    Kind kind = Kind::Static;
    bool trigger = false;
    bool wasAwake = false;  // moved in the previous step: its last pose still has to be written
    GameObject* object = nullptr;
    Transform* transform = nullptr;
    Collider* collider = nullptr;
    Rigidbody* body = nullptr;
    std::uint64_t version = 0;  // transform version the body was placed at or last wrote
    unsigned shapeVersion = 0;
    std::unique_ptr<btRigidBody> rb;
};

// What a slot needs only when it is built or placed, kept apart so the per-frame passes over
// the slots touch little memory.
struct SlotShape {
    Vector3 scale{1, 1, 1};
    btVector3 aabbMin{0, 0, 0}, aabbMax{0, 0, 0};  // a static shape's box where it was last placed
    BulletShape shape;
};

struct ContactEvent {
    Collider* a;
    Collider* b;
    bool trigger;
};

// Rays stop only at solids.
struct SolidRay final : btCollisionWorld::ClosestRayResultCallback {
    SolidRay(const btVector3& from, const btVector3& to, int ignore)
        : ClosestRayResultCallback(from, to), ignoreIndex(ignore) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (ignoreIndex >= 0 && object->getUserIndex() == ignoreIndex) return false;
        return (object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) == 0;
    }
    int ignoreIndex;
};

bool IsMesh(const Collider& c) {
    return dynamic_cast<const MeshCollider*>(&c) != nullptr;
}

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

}  // namespace

struct PhysicsWorld::Impl {
    Impl(PhysicsWorld& w, Scene& s) : owner(&w), scene(&s) {
        world.setGravity(Bt(gravity));
        // Static objects only move when their transform does; their boxes are refreshed then.
        world.setForceUpdateAllAabbs(false);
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

    std::vector<Slot> slots;
    std::vector<SlotShape> shapes;  // by slot, as `slots`
    std::vector<int> dynamics;      // slots of dynamic bodies, ascending
    std::vector<int> freeSlots;
    // Slots built since the last step: fields set right after AddComponent (isTrigger, sizes)
    // come after the collider joined, so they are looked at once more.
    std::vector<int> recheck, rechecking;
    int colliders = 0;
    // Sorted pair keys: touching in this step, in the previous one, and new in this one.
    std::vector<std::uint64_t> touching, previous, started;
    std::vector<ContactEvent> events;

    int NewSlot(GameObject& go);
    void FreeSlot(int i);
    void Place(int i);
    void SyncIn();
    void Gather();
    void WriteBack();
    void Dispatch();
    bool InPlay(const Collider& c) const;
    void Deliver(Collider& self, Collider& other, bool trigger);
    void Unlink(Slot& s);
    // Unlinks the slot's components and frees it.
    void Drop(int i);
};

int PhysicsWorld::Impl::NewSlot(GameObject& go) {
    int i;
    if (!freeSlots.empty()) {
        i = freeSlots.back();
        freeSlots.pop_back();
    } else {
        i = static_cast<int>(slots.size());
        slots.emplace_back();
        shapes.emplace_back();
    }
    Slot& s = slots[i];
    s.live = true;
    s.object = &go;
    s.transform = &go.transform();
    return i;
}

void PhysicsWorld::Impl::FreeSlot(int i) {
    Slot& s = slots[i];
    if (s.rb) world.removeRigidBody(s.rb.get());
    s = Slot{};
    shapes[i] = SlotShape{};
    std::erase(dynamics, i);
    freeSlots.push_back(i);
    // A pair with a body that left starts afresh when it comes back.
    std::erase_if(previous, [i](std::uint64_t k) {
        return static_cast<int>(k >> 32) == i || static_cast<int>(k & 0xffffffffu) == i;
    });
}

void PhysicsWorld::Impl::Unlink(Slot& s) {
    if (s.collider) {
        s.collider->world = nullptr;
        s.collider->handle = -1;
        --colliders;
    }
    if (s.body) {
        s.body->world = nullptr;
        s.body->handle = -1;
    }
}

void PhysicsWorld::Impl::Drop(int i) {
    Unlink(slots[i]);
    FreeSlot(i);
}

// Builds the slot's Bullet body afresh from its components, at its transform. Pairs it was in
// stay known, so a rebuild (a switch, a new shape) raises no entry of its own.
void PhysicsWorld::Impl::Place(int i) {
    Slot& s = slots[i];
    if (s.rb) {
        world.removeRigidBody(s.rb.get());
        s.rb.reset();
    }
    s.kind = !s.body ? Kind::Static : s.body->isKinematic() ? Kind::Kinematic : Kind::Dynamic;
    s.trigger = s.collider && s.collider->isTrigger;
    SlotShape& sh = shapes[i];
    sh.scale = LossyScale(*s.transform);
    s.shapeVersion = s.collider ? s.collider->shapeVersion : 0;
    sh.shape = BulletShape::Build(s.collider, sh.scale);
    const auto at = std::lower_bound(dynamics.begin(), dynamics.end(), i);
    const bool listed = at != dynamics.end() && *at == i;
    if (s.kind == Kind::Dynamic && !listed) dynamics.insert(at, i);
    if (s.kind != Kind::Dynamic && listed) dynamics.erase(at);

    float mass = 0;
    btVector3 inertia(0, 0, 0);
    if (s.kind == Kind::Dynamic) {
        mass = s.body->mass;
        if (!(mass > 0) || !std::isfinite(mass)) {
            // A massless body would silently turn static in Bullet.
            Log::Warning("physics: Rigidbody on \"" + s.object->name + "\" has mass " +
                         std::to_string(mass) + "; using 1 kg");
            mass = 1;
        }
        sh.shape.shape->calculateLocalInertia(mass, inertia);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, sh.shape.shape.get(), inertia);
    info.m_startWorldTransform = PoseOf(*s.transform);
    s.rb = std::make_unique<btRigidBody>(info);
    s.rb->setUserIndex(i);
    if (s.collider) s.rb->setFriction(std::max(0.0f, s.collider->friction));
    int flags = s.rb->getCollisionFlags();
    if (s.kind == Kind::Kinematic) {
        flags =
            (flags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT;
        // A sleeping kinematic body would stop seeing the triggers it enters.
        s.rb->setActivationState(DISABLE_DEACTIVATION);
    }
    if (s.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    s.rb->setCollisionFlags(flags);
    if (s.kind == Kind::Dynamic) {
        // Gravity is per body here; Bullet's world-wide setting skips sleeping bodies.
        s.rb->setFlags(s.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        s.rb->setDamping(std::clamp(s.body->drag, 0.0f, 1.0f),
                         std::clamp(s.body->angularDrag, 0.0f, 1.0f));
    }
    world.addRigidBody(s.rb.get(), GroupOf(s.kind, s.trigger), MaskOf(s.kind, s.trigger));
    sh.shape.shape->getAabb(info.m_startWorldTransform, sh.aabbMin, sh.aabbMax);
    if (s.kind == Kind::Dynamic) {
        s.rb->setGravity(s.body->useGravity() ? Bt(gravity) : btVector3(0, 0, 0));
        s.rb->setLinearVelocity(Bt(s.body->velocity_));
        s.rb->setAngularVelocity(Bt(s.body->angularVelocity_ * kDegToRad));
    }
    if (s.body) s.body->velocityWritten_ = false;
    s.wasAwake = s.kind == Kind::Dynamic;
    s.version = s.transform->version();
    recheck.push_back(i);
}

// Transforms written since the world last placed or wrote them reach their bodies.
void PhysicsWorld::Impl::SyncIn() {
    rechecking.swap(recheck);
    for (int i : rechecking) {
        const Slot& s = slots[i];
        if (s.live && s.collider &&
            (s.collider->shapeVersion != s.shapeVersion || s.collider->isTrigger != s.trigger)) {
            Place(i);
        }
    }
    rechecking.clear();
    const int n = static_cast<int>(slots.size());
    for (int i = 0; i < n; ++i) {
        Slot& s = slots[i];
        if (!s.live) continue;
        const std::uint64_t v = s.transform->version();
        if (v == s.version) continue;
        s.version = v;
        SlotShape& sh = shapes[i];
        if (LossyScale(*s.transform) != sh.scale) {
            Place(i);
            continue;
        }
        const btTransform pose = PoseOf(*s.transform);
        btRigidBody& rb = *s.rb;
        switch (s.kind) {
            case Kind::Static: {
                rb.setWorldTransform(pose);
                rb.setInterpolationWorldTransform(pose);
                // Moving a static proxy in the broadphase is dear; a turning sphere needs none.
                btVector3 lo, hi;
                sh.shape.shape->getAabb(pose, lo, hi);
                if (lo != sh.aabbMin || hi != sh.aabbMax) {
                    sh.aabbMin = lo;
                    sh.aabbMax = hi;
                    world.updateSingleAabb(&rb);
                }
                break;
            }
            case Kind::Dynamic:
                // A teleport: the velocity stays.
                rb.setWorldTransform(pose);
                rb.setInterpolationWorldTransform(pose);
                rb.activate(true);
                s.wasAwake = true;
                break;
            case Kind::Kinematic:
                // At its new place from the first substep, with the velocity of the way from
                // the old one (Bullet works it out at the frame's start), so what it hits is
                // pushed. A far jump (a respawn) passes no trigger on the way.
                rb.setWorldTransform(pose);
                break;
        }
    }
}

void PhysicsWorld::Impl::Gather() {
    const int count = dispatcher.getNumManifolds();
    for (int k = 0; k < count; ++k) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(k);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        const int a = m->getBody0()->getUserIndex();
        const int b = m->getBody1()->getUserIndex();
        if (a < 0 || b < 0 || a == b) continue;
        // A trigger counts any overlap Bullet keeps; solids must actually touch.
        bool touch = slots[a].trigger || slots[b].trigger;
        for (int p = 0; !touch && p < points; ++p) touch = m->getContactPoint(p).getDistance() <= 0;
        if (touch) touching.push_back(PairKey(a, b));
    }
}

void PhysicsWorld::Impl::WriteBack() {
    for (int i : dynamics) {
        Slot& s = slots[i];
        const bool awake = s.rb->isActive();
        if (awake || s.wasAwake) {
            const btTransform& x = s.rb->getWorldTransform();
            const btQuaternion q = x.getRotation();
            s.transform->SetPositionAndRotation(FromBt(x.getOrigin()),
                                                Quaternion(q.x(), q.y(), q.z(), q.w()));
            s.version = s.transform->version();
            s.body->velocity_ = FromBt(s.rb->getLinearVelocity());
            s.body->angularVelocity_ = FromBt(s.rb->getAngularVelocity()) * kRadToDeg;
        }
        s.wasAwake = awake;
    }
}

void PhysicsWorld::Impl::Deliver(Collider& self, Collider& other, bool trigger) {
    // Nobody hears of an object an earlier callback of this step took out.
    if (!InPlay(other)) return;
    GameObject& go = self.gameObject();
    // By index: a callback may add components to its object.
    for (std::size_t i = 0; i < go.components().size(); ++i) {
        if (go.destroying() || !go.activeInHierarchy()) return;
        auto* b = dynamic_cast<Behaviour*>(go.components()[i].get());
        if (!b || !b->isActiveAndEnabled()) continue;
        if (trigger) {
            SafeStep(*b, "OnTriggerEnter", [&] { b->OnTriggerEnter(other); });
        } else {
            SafeStep(*b, "OnCollisionEnter", [&] { b->OnCollisionEnter(other); });
        }
    }
}

bool PhysicsWorld::Impl::InPlay(const Collider& c) const {
    const GameObject& go = c.gameObject();
    return c.world == owner && !go.destroying() && go.activeInHierarchy();
}

void PhysicsWorld::Impl::Dispatch() {
    std::sort(touching.begin(), touching.end());
    touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
    started.clear();
    std::set_difference(touching.begin(), touching.end(), previous.begin(), previous.end(),
                        std::back_inserter(started));
    previous.swap(touching);
    touching.clear();
    if (started.empty()) return;

    // Callbacks add, remove and rebuild slots: take what they need first.
    events.clear();
    for (std::uint64_t k : started) {
        const Slot& a = slots[static_cast<int>(k >> 32)];
        const Slot& b = slots[static_cast<int>(k & 0xffffffffu)];
        if (a.collider && b.collider)
            events.push_back({a.collider, b.collider, a.trigger || b.trigger});
    }
    for (std::size_t e = 0; e < events.size(); ++e) {
        const ContactEvent ev = events[e];
        // An earlier callback of this step may have taken either side out.
        if (!InPlay(*ev.a) || !InPlay(*ev.b)) continue;
        Deliver(*ev.a, *ev.b, ev.trigger);
        Deliver(*ev.b, *ev.a, ev.trigger);
    }
    events.clear();
}

PhysicsWorld::PhysicsWorld(Scene& scene) : impl_(std::make_unique<Impl>(*this, scene)) {}

PhysicsWorld::~PhysicsWorld() {
    for (Slot& s : impl_->slots) {
        if (!s.live) continue;
        impl_->Unlink(s);
        impl_->world.removeRigidBody(s.rb.get());
        s.rb.reset();
    }
}

PhysicsWorld* PhysicsWorld::Of(Scene& scene) {
    return dynamic_cast<PhysicsWorld*>(scene.system());
}

Vector3 PhysicsWorld::gravity() const {
    return impl_->gravity;
}

void PhysicsWorld::SetGravity(Vector3 g) {
    impl_->gravity = g;
    impl_->world.setGravity(Bt(g));
    for (int i : impl_->dynamics) {
        Slot& s = impl_->slots[i];
        if (!s.body->useGravity()) continue;
        s.rb->setGravity(Bt(g));
        s.rb->activate(true);
    }
}

void PhysicsWorld::SetFixedStep(float seconds, int maxSubsteps) {
    if (!(seconds > 0) || !std::isfinite(seconds) || maxSubsteps < 1) {
        Log::Warning("physics: fixed step " + std::to_string(seconds) + " s with " +
                     std::to_string(maxSubsteps) + " substeps ignored");
        return;
    }
    impl_->fixedStep = seconds;
    impl_->maxSubsteps = maxSubsteps;
}

void PhysicsWorld::Step(float dt) {
    Impl& m = *impl_;
    m.SyncIn();
    int substeps = 0;
    if (dt > 0 && std::isfinite(dt)) {
        m.accumulator += dt;
        const int due =
            static_cast<int>(std::floor(m.accumulator / m.fixedStep + kSubstepTolerance));
        m.accumulator = std::max(0.0, m.accumulator - due * m.fixedStep);
        substeps = std::min(due, m.maxSubsteps);
    }
    if (substeps == 0) return;
    const auto step = static_cast<btScalar>(m.fixedStep);
    if (m.timingBullet) {
        // The same calls, with the time spent in Bullet's own ones added up.
        using Clock = std::chrono::steady_clock;
        Clock::time_point from = Clock::now();
        m.world.BeginFrame(substeps, step);
        for (int k = 0; k < substeps; ++k) {
            m.world.Substep(step);
            m.bulletTime += Clock::now() - from;
            m.Gather();
            from = Clock::now();
        }
        m.world.EndFrame();
        m.bulletTime += Clock::now() - from;
    } else {
        m.world.BeginFrame(substeps, step);
        for (int k = 0; k < substeps; ++k) {
            m.world.Substep(step);
            m.Gather();
        }
        m.world.EndFrame();
    }
    m.WriteBack();
    m.Dispatch();
}

void PhysicsWorld::TimeBullet(bool on) {
    impl_->timingBullet = on;
}

std::chrono::nanoseconds PhysicsWorld::bulletTime() const {
    return impl_->bulletTime;
}

void PhysicsWorld::StepRaw(float dt) {
    impl_->world.stepSimulation(dt, impl_->maxSubsteps, static_cast<btScalar>(impl_->fixedStep));
}

Collider* PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float maxDistance,
                                Vector3* hitPoint, const Collider* ignore) {
    const Vector3 d = direction.Normalized();
    if (d == Vector3::zero() || !(maxDistance > 0)) return nullptr;
    const btVector3 from = Bt(origin);
    const btVector3 to = Bt(origin + d * maxDistance);
    // A body's slot is its Rigidbody's handle; a static collider's, its own.
    int ignoreIndex = -1;
    if (ignore && ignore->world == this) {
        const Rigidbody* body = ignore->attachedRigidbody();
        ignoreIndex = body && body->world == this ? body->handle : ignore->handle;
    }
    SolidRay ray(from, to, ignoreIndex);
    impl_->world.rayTest(from, to, ray);
    if (!ray.hasHit()) return nullptr;
    const int i = ray.m_collisionObject->getUserIndex();
    if (i < 0) return nullptr;
    if (hitPoint) *hitPoint = FromBt(ray.m_hitPointWorld);
    return impl_->slots[i].collider;
}

int PhysicsWorld::colliderCount() const {
    return impl_->colliders;
}

void PhysicsWorld::Add(Collider& c) {
    if (c.world) return;
    Impl& m = *impl_;
    GameObject& go = c.gameObject();
    Rigidbody* rb = go.GetComponent<Rigidbody>();
    if (rb && rb->world == this) {
        if (IsMesh(c)) {
            Log::Warning("physics: MeshCollider on \"" + go.name +
                         "\" never moves with a Rigidbody; ignored");
            return;
        }
        Slot& s = m.slots[rb->handle];
        if (s.collider) {
            Log::Warning("physics: \"" + go.name +
                         "\" has more than one collider on its Rigidbody; only the first is used");
            return;
        }
        s.collider = &c;
        c.world = this;
        c.handle = rb->handle;
        ++m.colliders;
        m.Place(rb->handle);
        return;
    }
    const int i = m.NewSlot(go);
    m.slots[i].collider = &c;
    c.world = this;
    c.handle = i;
    ++m.colliders;
    m.Place(i);
}

void PhysicsWorld::Remove(Collider& c) {
    if (c.world != this) return;
    Impl& m = *impl_;
    const int i = c.handle;
    c.world = nullptr;
    c.handle = -1;
    --m.colliders;
    Slot& s = m.slots[i];
    s.collider = nullptr;
    if (!s.body) {
        m.FreeSlot(i);
        return;
    }
    // The body keeps going; another collider of its object may shape it now.
    GameObject& go = *s.object;
    if (!go.destroying() && go.activeInHierarchy()) {
        for (Collider* other : go.GetComponents<Collider>()) {
            if (other != &c && !other->world && !IsMesh(*other) && other->isActiveAndEnabled()) {
                s.collider = other;
                other->world = this;
                other->handle = i;
                ++m.colliders;
                break;
            }
        }
    }
    m.Place(i);
}

void PhysicsWorld::Add(Rigidbody& b) {
    if (b.world) return;
    Impl& m = *impl_;
    GameObject& go = b.gameObject();
    int slot = -1;
    // Static colliders of this object that joined first: the first becomes the body's shape, the
    // others leave (they come back as static ones if the body leaves).
    for (Collider* c : go.GetComponents<Collider>()) {
        if (c->world != this || m.slots[c->handle].body) continue;
        if (slot < 0 && !IsMesh(*c)) {
            slot = c->handle;
            continue;
        }
        Log::Warning(
            IsMesh(*c)
                ? "physics: MeshCollider on \"" + go.name +
                      "\" never moves with a Rigidbody; ignored"
                : "physics: \"" + go.name +
                      "\" has more than one collider on its Rigidbody; only the first is used");
        const int i = c->handle;
        c->world = nullptr;
        c->handle = -1;
        --m.colliders;
        m.slots[i].collider = nullptr;
        m.FreeSlot(i);
    }
    if (slot < 0) slot = m.NewSlot(go);
    m.slots[slot].body = &b;
    b.world = this;
    b.handle = slot;
    m.Place(slot);
}

void PhysicsWorld::Remove(Rigidbody& b) {
    if (b.world != this) return;
    Impl& m = *impl_;
    const int i = b.handle;
    Slot& s = m.slots[i];
    b.world = nullptr;
    b.handle = -1;
    s.body = nullptr;
    GameObject& go = *s.object;
    const bool stays = !go.destroying() && go.activeInHierarchy();
    if (s.collider && stays && s.collider->isActiveAndEnabled()) {
        m.Place(i);  // a static collider from now on
    } else {
        m.Drop(i);
    }
    if (!stays) return;
    // Colliders the body had no use for are static ones now.
    for (Collider* c : go.GetComponents<Collider>()) {
        if (!c->world && c->isActiveAndEnabled()) Add(*c);
    }
}

void PhysicsWorld::Refresh(Rigidbody& b) {
    if (b.world != this) return;
    impl_->Place(b.handle);
}

void PhysicsWorld::PushVelocity(Rigidbody& b) {
    if (b.world != this) return;
    Slot& s = impl_->slots[b.handle];
    b.velocityWritten_ = false;
    // Kinematic bodies move only by their transform.
    if (s.kind != Kind::Dynamic) return;
    s.rb->setLinearVelocity(Bt(b.velocity_));
    s.rb->setAngularVelocity(Bt(b.angularVelocity_ * kDegToRad));
    s.rb->activate(true);
    s.wasAwake = true;
}

void PhysicsWorld::Reshape(Collider& c) {
    if (c.world == this) impl_->Place(c.handle);
}

void PhysicsWorld::Forget(Collider& c) {
    if (c.world == this) impl_->Drop(c.handle);
}

void PhysicsWorld::Forget(Rigidbody& b) {
    if (b.world == this) impl_->Drop(b.handle);
}

}  // namespace Tarnivo
