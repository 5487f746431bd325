// Queries on the world between steps: rays, and counts for tests and benchmarks.
#include "platform/physics/PhysicsWorldImpl.h"

namespace Tarnivo {

namespace {

// Rays stop only at solids.
struct SolidRay final : btCollisionWorld::ClosestRayResultCallback {
    SolidRay(const btVector3& from, const btVector3& to, int ignore)
        : ClosestRayResultCallback(from, to), ignoreIndex(ignore) {}
    // Replaces Bullet's own group and mask test, so what a ray meets depends only on the slot to
    // ignore and the trigger flag that Place sets.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        // User indices are slot numbers from 0 up, so -1 ignores nothing.
        if (ignoreIndex >= 0 && object->getUserIndex() == ignoreIndex) return false;
        return (object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) == 0;
    }
    int ignoreIndex;
};

}  // namespace

Collider* PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float maxDistance,
                                Vector3* hitPoint, const Collider* ignore) {
    const Vector3 d = direction.Normalized();
    // Written as a negation so that a NaN distance also returns null.
    if (d == Vector3::zero() || !(maxDistance > 0)) return nullptr;
    const btVector3 from = Impl::Bt(origin);
    // From (0, 1, 0) along (0, -2, 0) with maxDistance 5, the ray ends at (0, -4, 0): the
    // direction's length doesn't matter.
    const btVector3 to = Impl::Bt(origin + d * maxDistance);
    // A body's slot is its Rigidbody's handle; a static collider's, its own.
    int ignoreIndex = -1;
    if (ignore && ignore->world_ == this) {
        const Rigidbody* body = ignore->attachedRigidbody();
        ignoreIndex = body && body->world_ == this ? body->handle_ : ignore->handle_;
    }
    SolidRay ray(from, to, ignoreIndex);
    // Bodies placed since the last flush are not in the broadphase yet; without this the ray would
    // miss them.
    impl_->Flush();
    impl_->world.rayTest(from, to, ray);
    if (!ray.hasHit()) return nullptr;
    const int i = ray.m_collisionObject->getUserIndex();
    if (i < 0) return nullptr;
    // Written only on a hit; a miss leaves the caller's value as it was.
    if (hitPoint) *hitPoint = Impl::FromBt(ray.m_hitPointWorld);
    return impl_->slots[i].collider;
}

// Counts colliders joined to this world, so a Rigidbody without one adds nothing.
int PhysicsWorld::colliderCount() const {
    return impl_->colliders;
}

std::uint64_t PhysicsWorld::posesWritten() const {
    return impl_->posesWritten;
}

}  // namespace Tarnivo
