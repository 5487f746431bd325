// Contacts: the pairs Bullet keeps touching after each substep, the entry events of pairs that
// started touching in this step, raised on the behaviours of both objects, and the points of the
// solid pairs at the end of the step (ContactsOf, TouchesGround).
#include <cmath>

#include "platform/physics/PhysicsWorldImpl.h"

namespace Tarnivo {

void PhysicsWorld::Impl::Gather(bool record) {
    if (record) touchPoints.clear();
    const int count = dispatcher.getNumManifolds();
    for (int k = 0; k < count; ++k) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(k);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        const int a = m->getBody0()->getUserIndex();
        const int b = m->getBody1()->getUserIndex();
        if (a < 0 || b < 0 || a == b) continue;
        // A trigger counts any overlap Bullet keeps; solids must actually touch.
        const bool trigger = slots[a].trigger || slots[b].trigger;
        bool touch = trigger;
        for (int p = 0; !touch && p < points; ++p) touch = m->getContactPoint(p).getDistance() <= 0;
        if (touch) touching.push_back(PairKey(a, b));
        if (!record || trigger) continue;
        for (int p = 0; p < points; ++p) {
            const btManifoldPoint& pt = m->getContactPoint(p);
            touchPoints.push_back({a, b, FromBt(pt.getPositionWorldOnA()),
                                   FromBt(pt.getPositionWorldOnB()), FromBt(pt.m_normalWorldOnB),
                                   pt.getDistance()});
        }
    }
}

int PhysicsWorld::Impl::SlotOfCollider(const Collider& c) const {
    if (c.world_ != owner) return -1;
    const Rigidbody* body = c.attachedRigidbody();
    return body && body->world_ == owner ? body->handle_ : c.handle_;
}

void PhysicsWorld::ContactsOf(const Collider& c, std::vector<Contact>& out) const {
    out.clear();
    const Impl& m = *impl_;
    const int self = m.SlotOfCollider(c);
    if (self < 0) return;
    for (const Impl::TouchPoint& p : m.touchPoints) {
        if (p.a != self && p.b != self) continue;
        const bool first = p.a == self;
        Collider* other = m.slots[first ? p.b : p.a].collider;
        if (!other) continue;
        out.push_back(
            {other, first ? p.onB : p.onA, first ? p.normalOnB : -p.normalOnB, -p.distance});
    }
}

bool PhysicsWorld::TouchesGround(const Collider& c, float maxSlopeDegrees) const {
    const Impl& m = *impl_;
    const int self = m.SlotOfCollider(c);
    if (self < 0) return false;
    // The normal's upward part against the cosine of the steepest slope that still counts.
    const float least = std::cos(maxSlopeDegrees * Impl::kDegToRad);
    for (const Impl::TouchPoint& p : m.touchPoints) {
        if (p.a == self && p.normalOnB.y >= least) return true;
        if (p.b == self && -p.normalOnB.y >= least) return true;
    }
    return false;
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
    return c.world_ == owner && !go.destroying() && go.activeInHierarchy();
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

}  // namespace Tarnivo
