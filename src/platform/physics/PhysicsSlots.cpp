// Bodies joining, leaving and being built: one slot per Bullet collision object, shared by a
// Rigidbody and the collider that shapes it.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/log/Log.h"
#include "platform/physics/PhysicsWorldImpl.h"

namespace Tarnivo {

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
    const auto [head, fresh] = slotOf.try_emplace(s.transform, i);
    if (fresh) s.transform->AddFollower();
    if (!fresh) {
        s.nextOnObject = head->second;
        head->second = i;
    }
    // A body of an object from another scene (left behind by its moved object) is never on this
    // scene's moved list.
    if (&go.scene() != scene) foreign.push_back(i);
    return i;
}

void PhysicsWorld::Impl::FreeSlot(int i) {
    Slot& s = slots[i];
    if (s.rb && !s.pending) Leave(i);
    const auto head = slotOf.find(s.transform);
    if (head->second == i) {
        if (s.nextOnObject < 0) {
            slotOf.erase(head);
            s.transform->RemoveFollower();
        } else {
            head->second = s.nextOnObject;
        }
    } else {
        int k = head->second;
        while (slots[k].nextOnObject != i) k = slots[k].nextOnObject;
        slots[k].nextOnObject = s.nextOnObject;
    }
    Refollow(*s.transform);
    s = Slot{};
    shapes[i] = SlotShape{};
    std::erase(dynamics, i);
    std::erase(foreign, i);
    freeSlots.push_back(i);
    // A pair with a body that left starts afresh when it comes back.
    std::erase_if(previous, [i](std::uint64_t k) {
        return static_cast<int>(k >> 32) == i || static_cast<int>(k & 0xffffffffu) == i;
    });
    // The slot may be reused before the next step: its points must not turn up as another's.
    std::erase_if(touchPoints, [i](const TouchPoint& p) { return p.a == i || p.b == i; });
}

// A transform's own rotation matters to this world unless every body it shapes is a static
// sphere centred on it (SyncTree leaves those alone too).
void PhysicsWorld::Impl::Refollow(Transform& t) {
    bool follow = false;
    if (const auto head = slotOf.find(&t); head != slotOf.end()) {
        for (int i = head->second; i >= 0 && !follow; i = slots[i].nextOnObject) {
            follow = !(slots[i].turnsFreely && shapes[i].offset == Vector3::zero());
        }
    }
    t.SetTurnsFollowed(follow);
}

void PhysicsWorld::Impl::Unlink(Slot& s) {
    if (s.collider) {
        s.collider->world_ = nullptr;
        s.collider->handle_ = -1;
        --colliders;
    }
    if (s.body) {
        s.body->world_ = nullptr;
        s.body->handle_ = -1;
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
        if (!s.pending) Leave(i);
        s.rb.reset();
    }
    s.kind = !s.body ? Kind::Static : s.body->isKinematic() ? Kind::Kinematic : Kind::Dynamic;
    s.trigger = s.collider && s.collider->isTrigger;
    s.turnsFreely =
        s.kind == Kind::Static && dynamic_cast<const SphereCollider*>(s.collider) != nullptr;
    SlotShape& sh = shapes[i];
    sh.scale = LossyScale(*s.transform);
    s.shapeVersion = s.collider ? s.collider->shapeVersion_ : 0;
    sh.shape = BulletShape::Build(s.collider, sh.scale);
    sh.offset = s.collider ? Vector3::Scale(s.collider->center, sh.scale) : Vector3{};
    Refollow(*s.transform);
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
    if (!s.pending) {
        s.pending = true;
        pending.push_back(i);
    }
    sh.shape.shape->getAabb(info.m_startWorldTransform, sh.aabbMin, sh.aabbMax);
    sh.centre = CentreOf(*s.transform, sh.offset);
    if (s.kind == Kind::Dynamic) {
        s.rb->setGravity(s.body->useGravity() ? Bt(gravity) : btVector3(0, 0, 0));
        s.rb->setLinearVelocity(Bt(s.body->velocity_));
        s.rb->setAngularVelocity(Bt(s.body->angularVelocity_ * kDegToRad));
    }
    s.wasAwake = s.kind == Kind::Dynamic;
    s.version = s.transform->version();
    recheck.push_back(i);
}

namespace {

// A fixed sequence (splitmix64): the same scene always builds the same world.
std::uint64_t NextShuffle(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// Bodies join Bullet in one batch: a scene's start builds all of them before its first step.
// Bullet's broadphase tree takes each newcomer down to the box nearest it, so boxes added in the
// order they lie (a course's road, piece after piece) would grow it into one chain, every
// addition walking all of it: a long course would take minutes to start. Static objects join in
// a shuffled order, which keeps the tree shallow; bodies that move follow in the order they came.
void PhysicsWorld::Impl::Flush() {
    if (pending.empty()) return;
    std::vector<int> statics, movers;
    for (int i : pending) {
        Slot& s = slots[i];
        if (!s.live || !s.pending) continue;
        s.pending = false;
        (s.kind == Kind::Static ? statics : movers).push_back(i);
    }
    pending.clear();
    std::uint64_t state = statics.size();
    for (std::size_t k = statics.size(); k > 1; --k) {
        std::swap(statics[k - 1], statics[NextShuffle(state) % k]);
    }
    for (const std::vector<int>* batch : {&statics, &movers}) {
        for (int i : *batch) Join(i);
    }
}

void PhysicsWorld::Impl::Join(int i) {
    Slot& s = slots[i];
    btRigidBody& rb = *s.rb;
    const int group = GroupOf(s.kind, s.trigger), mask = MaskOf(s.kind, s.trigger);
    if (s.kind != Kind::Static) {
        world.addRigidBody(&rb, group, mask);
        return;
    }
    // What Bullet's addRigidBody does for a static body, but for the list.
    rb.setActivationState(ISLAND_SLEEPING);
    btVector3 lo, hi;
    rb.getCollisionShape()->getAabb(rb.getWorldTransform(), lo, hi);
    rb.setBroadphaseHandle(broadphase.createProxy(lo, hi, rb.getCollisionShape()->getShapeType(),
                                                  &rb, group, mask, &dispatcher));
}

void PhysicsWorld::Impl::Leave(int i) {
    Slot& s = slots[i];
    btRigidBody& rb = *s.rb;
    if (s.kind != Kind::Static) {
        world.removeRigidBody(&rb);
        return;
    }
    if (btBroadphaseProxy* proxy = rb.getBroadphaseHandle()) {
        // Its pairs' contact points go with it, as Bullet's own removal drops them.
        broadphase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &dispatcher);
        broadphase.destroyProxy(proxy, &dispatcher);
        rb.setBroadphaseHandle(nullptr);
    }
}

void PhysicsWorld::Add(Collider& c) {
    if (c.world_) return;
    Impl& m = *impl_;
    GameObject& go = c.gameObject();
    Rigidbody* rb = go.GetComponent<Rigidbody>();
    if (rb && rb->world_ == this) {
        if (Impl::IsMesh(c)) {
            Log::Warning("physics: MeshCollider on \"" + go.name +
                         "\" never moves with a Rigidbody; ignored");
            return;
        }
        auto& s = m.slots[rb->handle_];
        if (s.collider) {
            Log::Warning("physics: \"" + go.name +
                         "\" has more than one collider on its Rigidbody; only the first is used");
            return;
        }
        s.collider = &c;
        c.world_ = this;
        c.handle_ = rb->handle_;
        ++m.colliders;
        m.Place(rb->handle_);
        return;
    }
    const int i = m.NewSlot(go);
    m.slots[i].collider = &c;
    c.world_ = this;
    c.handle_ = i;
    ++m.colliders;
    m.Place(i);
}

void PhysicsWorld::Remove(Collider& c) {
    if (c.world_ != this) return;
    Impl& m = *impl_;
    const int i = c.handle_;
    c.world_ = nullptr;
    c.handle_ = -1;
    --m.colliders;
    auto& s = m.slots[i];
    s.collider = nullptr;
    if (!s.body) {
        m.FreeSlot(i);
        return;
    }
    // The body keeps going; another collider of its object may shape it now.
    GameObject& go = *s.object;
    if (!go.destroying() && go.activeInHierarchy()) {
        for (Collider* other : go.GetComponents<Collider>()) {
            if (other != &c && !other->world_ && !Impl::IsMesh(*other) &&
                other->isActiveAndEnabled()) {
                s.collider = other;
                other->world_ = this;
                other->handle_ = i;
                ++m.colliders;
                break;
            }
        }
    }
    m.Place(i);
}

void PhysicsWorld::Add(Rigidbody& b) {
    if (b.world_) return;
    Impl& m = *impl_;
    GameObject& go = b.gameObject();
    int slot = -1;
    // Static colliders of this object that joined first: the first becomes the body's shape, the
    // others leave (they come back as static ones if the body leaves).
    for (Collider* c : go.GetComponents<Collider>()) {
        if (c->world_ != this || m.slots[c->handle_].body) continue;
        if (slot < 0 && !Impl::IsMesh(*c)) {
            slot = c->handle_;
            continue;
        }
        Log::Warning(
            Impl::IsMesh(*c)
                ? "physics: MeshCollider on \"" + go.name +
                      "\" never moves with a Rigidbody; ignored"
                : "physics: \"" + go.name +
                      "\" has more than one collider on its Rigidbody; only the first is used");
        const int i = c->handle_;
        c->world_ = nullptr;
        c->handle_ = -1;
        --m.colliders;
        m.slots[i].collider = nullptr;
        m.FreeSlot(i);
    }
    if (slot < 0) slot = m.NewSlot(go);
    m.slots[slot].body = &b;
    b.world_ = this;
    b.handle_ = slot;
    m.Place(slot);
}

void PhysicsWorld::Remove(Rigidbody& b) {
    if (b.world_ != this) return;
    Impl& m = *impl_;
    const int i = b.handle_;
    auto& s = m.slots[i];
    b.world_ = nullptr;
    b.handle_ = -1;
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
        if (!c->world_ && c->isActiveAndEnabled()) Add(*c);
    }
}

void PhysicsWorld::Refresh(Rigidbody& b) {
    if (b.world_ != this) return;
    impl_->Place(b.handle_);
}

void PhysicsWorld::PushVelocity(Rigidbody& b) {
    if (b.world_ != this) return;
    auto& s = impl_->slots[b.handle_];
    // Kinematic bodies move only by their transform.
    if (s.kind != Impl::Kind::Dynamic) return;
    s.rb->setLinearVelocity(Impl::Bt(b.velocity_));
    s.rb->setAngularVelocity(Impl::Bt(b.angularVelocity_ * Impl::kDegToRad));
    s.rb->activate(true);
    s.wasAwake = true;
}

void PhysicsWorld::Reshape(Collider& c) {
    if (c.world_ == this) impl_->Place(c.handle_);
}

void PhysicsWorld::Forget(Collider& c) {
    if (c.world_ == this) impl_->Drop(c.handle_);
}

void PhysicsWorld::Forget(Rigidbody& b) {
    if (b.world_ == this) impl_->Drop(b.handle_);
}

void PhysicsWorld::ObjectLeft(GameObject& object) {
    Impl& m = *impl_;
    const auto head = m.slotOf.find(&object.transform());
    if (head == m.slotOf.end()) return;
    for (int i = head->second; i >= 0; i = m.slots[i].nextOnObject) {
        if (std::find(m.foreign.begin(), m.foreign.end(), i) == m.foreign.end()) {
            m.foreign.push_back(i);
        }
    }
}

}  // namespace Tarnivo
