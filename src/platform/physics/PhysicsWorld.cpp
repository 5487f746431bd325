// The world's settings and its frame: sync in, Bullet's substeps, write back, contact events.
#include "platform/physics/PhysicsWorld.h"

#include <cmath>
#include <string>

#include "platform/log/Log.h"
#include "platform/physics/PhysicsWorldImpl.h"

namespace Tarnivo {

PhysicsWorld::PhysicsWorld(Scene& scene) : impl_(std::make_unique<Impl>(*this, scene)) {}

// Pending bodies were built but never added to Bullet's world, so Leave is only for the others.
// The bodies are released here while `shapes` and `world` still exist; left to the members'
// reverse destruction order, `shapes` would go before `slots`.
PhysicsWorld::~PhysicsWorld() {
    for (std::size_t i = 0; i < impl_->slots.size(); ++i) {
        auto& s = impl_->slots[i];
        if (!s.live) continue;
        impl_->Unlink(s);
        if (s.rb && !s.pending) impl_->Leave(static_cast<int>(i));
        s.rb.reset();
    }
}

PhysicsWorld* PhysicsWorld::Of(Scene& scene) {
    return dynamic_cast<PhysicsWorld*>(scene.system());
}

Vector3 PhysicsWorld::gravity() const {
    return impl_->gravity;
}

// Bullet's own setGravity skips sleeping bodies, so the loop sets each dynamic body that uses
// gravity and wakes it; otherwise one at rest would stay put under the new pull.
void PhysicsWorld::SetGravity(Vector3 g) {
    impl_->gravity = g;
    impl_->world.setGravity(Impl::Bt(g));
    for (int i : impl_->dynamics) {
        auto& s = impl_->slots[i];
        if (!s.body->useGravity()) continue;
        s.rb->setGravity(Impl::Bt(g));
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
    m.Flush();
    int substeps = 0;
    if (dt > 0 && std::isfinite(dt) && !paused_) {
        m.accumulator += dt;
        // The tolerance rescues a quotient just under a whole number: 1.999999 becomes 2.000009
        // and gives 2 substeps, not 1.
        const int due =
            static_cast<int>(std::floor(m.accumulator / m.fixedStep + Impl::kSubstepTolerance));
        // All due substeps are taken off, even those that will not run: 0.25 s at 1/120 makes 30
        // due, 12 run and 18 are dropped. The clamp catches the tiny negative remainder the
        // tolerance can leave.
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
            m.Gather(k + 1 == substeps);
            from = Clock::now();
        }
        m.world.EndFrame();
        m.bulletTime += Clock::now() - from;
    } else {
        m.world.BeginFrame(substeps, step);
        for (int k = 0; k < substeps; ++k) {
            m.world.Substep(step);
            m.Gather(k + 1 == substeps);
        }
        m.world.EndFrame();
    }
    // Poses and velocities go back before the events, so handlers see where the bodies ended up.
    m.WriteBack();
    m.Dispatch();
}

void PhysicsWorld::TimeBullet(bool on) {
    impl_->timingBullet = on;
}

std::chrono::nanoseconds PhysicsWorld::bulletTime() const {
    return impl_->bulletTime;
}

// Bullet keeps its own clock here; `accumulator` is neither read nor changed.
void PhysicsWorld::StepRaw(float dt) {
    impl_->Flush();
    impl_->world.stepSimulation(dt, impl_->maxSubsteps, static_cast<btScalar>(impl_->fixedStep));
}

}  // namespace Tarnivo
