// Transforms into bodies before a step and dynamic bodies back into their transforms after it.
// Only what moved is looked at: the scene's moved list, with everything under each listed
// transform (a child moves with its parent), and the bodies of objects that left the scene.
#include "platform/physics/PhysicsWorldImpl.h"

namespace Tarnivo {

void PhysicsWorld::Impl::SyncIn() {
    rechecking.swap(recheck);
    for (int i : rechecking) {
        const Slot& s = slots[i];
        if (s.live && s.collider &&
            (s.collider->shapeVersion_ != s.shapeVersion || s.collider->isTrigger != s.trigger)) {
            Place(i);
        }
    }
    rechecking.clear();
    scene->TakeMovedTransforms(moved);
    for (const Transform* t : moved) {
        if (t->followedInTree()) SyncTree(*t, true);
    }
    moved.clear();
    for (int i : foreign) SyncSlot(i);
}

// Only subtrees that hold a body (of this world or another) are walked.
void PhysicsWorld::Impl::SyncTree(const Transform& t, bool listed) {
    const auto head = t.followed() ? slotOf.find(&t) : slotOf.end();
    if (head != slotOf.end()) {
        for (int i = head->second; i >= 0; i = slots[i].nextOnObject) {
            // Turned in place, a sphere centred on its object is where it was, at the scale it
            // had (the spinning pick-ups, every frame): nothing to work out. Reached from a
            // listed ancestor it may have moved with it.
            if (listed && t.onlyTurned() && slots[i].turnsFreely &&
                shapes[i].offset == Vector3::zero())
                continue;
            SyncSlot(i);
        }
    }
    for (const Transform* child : t.children()) {
        if (child->followedInTree()) SyncTree(*child, false);
    }
}

// A transform written since the world last placed the slot or wrote it reaches its body (a slot
// left alone above keeps an older version, and its next visit compares its pose). A
// transform on the list twice, or under a listed one, or written back by the world itself, is
// at the version its slot already has.
void PhysicsWorld::Impl::SyncSlot(int i) {
    Slot& s = slots[i];
    const std::uint64_t v = s.transform->version();
    if (v == s.version) return;
    s.version = v;
    SlotShape& sh = shapes[i];
    if (LossyScale(*s.transform) != sh.scale) {
        Place(i);
        return;
    }
    if (s.turnsFreely) {
        // A sphere turned about its centre is the same sphere: Bullet keeps the pose it has (a
        // spinning pickup costs next to nothing here).
        const Vector3 centre = CentreOf(*s.transform, sh.offset);
        if (centre == sh.centre) return;
        sh.centre = centre;
    }
    const btTransform pose = PoseOf(*s.transform);
    btRigidBody& rb = *s.rb;
    switch (s.kind) {
        case Kind::Static: {
            rb.setWorldTransform(pose);
            rb.setInterpolationWorldTransform(pose);
            ++posesWritten;
            // Moving a static proxy in the broadphase is dear; only a new box needs it.
            btVector3 lo, hi;
            sh.shape.shape->getAabb(pose, lo, hi);
            if (lo != sh.aabbMin || hi != sh.aabbMax) {
                sh.aabbMin = lo;
                sh.aabbMax = hi;
                // A body still pending gets its box from its pose when it joins.
                if (!s.pending) world.updateSingleAabb(&rb);
            }
            break;
        }
        case Kind::Dynamic:
            // A teleport: the velocity stays.
            rb.setWorldTransform(pose);
            rb.setInterpolationWorldTransform(pose);
            rb.activate(true);
            s.wasAwake = true;
            ++posesWritten;
            break;
        case Kind::Kinematic:
            // At its new place from the first substep, with the velocity of the way from
            // the old one (Bullet works it out at the frame's start), so what it hits is
            // pushed. A far jump (a respawn) passes no trigger on the way.
            rb.setWorldTransform(pose);
            ++posesWritten;
            break;
    }
}

void PhysicsWorld::Impl::WriteBack() {
    for (int i : dynamics) {
        Slot& s = slots[i];
        const bool awake = s.rb->isActive();
        if (awake || s.wasAwake) {
            const btTransform& x = s.rb->getWorldTransform();
            const btQuaternion q = x.getRotation();
            // This puts the transform on the moved list; its version tells the next sync that
            // the body is already there, while its children still follow it.
            s.transform->SetPositionAndRotation(FromBt(x.getOrigin()),
                                                Quaternion(q.x(), q.y(), q.z(), q.w()));
            s.version = s.transform->version();
            s.body->velocity_ = FromBt(s.rb->getLinearVelocity());
            s.body->angularVelocity_ = FromBt(s.rb->getAngularVelocity()) * kRadToDeg;
        }
        s.wasAwake = awake;
    }
}

}  // namespace Tarnivo
