/*
 * Turns enable, disable and destroy requests into component steps and keeps the engine's step
 * lists in line with them. SetEnabled passes changes on a live, active object to Lifecycle, whose
 * flags ensure that OnEnable and OnDisable alternate. Each state change ends in Engine::Relist,
 * which works out list membership afresh from those flags, so flags must be set before it is
 * called.
 */
#include "platform/scene/Behaviour.h"

#include "platform/log/Log.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace Tarnivo {

Behaviour::~Behaviour() {
    // A scene freed without its destroyed steps (its engine going) still leaves no trace behind.
    if (listed_ || wakeAt_ >= 0) {
        // With no routines and destroying_ set, Relist wants no list for it and also ends any
        // sleep, so no engine pointer to it remains.
        routines_.clear();
        destroying_ = true;
        engine().Relist(*this);
    }
}

void Switchable::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    GameObject& go = gameObject();
    if (!go.scene().live() || !go.activeInHierarchy() || destroying_) return;
    if (on) {
        Lifecycle::Activate(*this);
    } else {
        Lifecycle::Deactivate(*this);
    }
}

bool Switchable::isActiveAndEnabled() const {
    return enabled_ && !destroying_ && !gameObject().destroying() &&
           gameObject().activeInHierarchy();
}

void Behaviour::RunAwake() {
    SafeStep(*this, "Awake", [this] { Awake(); });
}

void Behaviour::SleepUntil(std::int64_t frame) {
    // Asked in frame 10 for frame 12, it skips the Update of 11 and counts one missed; asked for
    // 11 or earlier, it does not sleep.
    engine().Sleep(*this, frame);
}

void Behaviour::StepsChanged() {
    engine().Relist(*this);
}

Engine& Behaviour::engine() const {
    return gameObject().scene().engine();
}
Scene& Behaviour::scene() const {
    return gameObject().scene();
}

void Behaviour::StartRoutine(Routine routine) {
    if (routine.done() || destroying_) return;
    auto& promise = routine.handle().promise();
    promise.runner = &gameObject().scene().engine();
    // Runs before the routine is stored, so one that ends or throws before its first wait never
    // reaches the engine's list.
    routine.handle().resume();
    if (promise.error) {
        try {
            std::rethrow_exception(promise.error);
        } catch (const std::exception& e) {
            Lifecycle::ReportError(*this, "routine", e.what());
        } catch (...) {
            Lifecycle::ReportError(*this, "routine", "unknown exception");
        }
        return;
    }
    if (routine.done()) return;
    routines_.push_back(std::move(routine));
    if (routines_.size() == 1) engine().Relist(*this);
}

void Behaviour::StopAllRoutines() {
    // A routine may stop its own behaviour's routines: its frame must outlive the resume.
    if (resuming_) {
        stopRequested_ = true;
        return;
    }
    routines_.clear();
    engine().Relist(*this);
}

void Lifecycle::Activate(Switchable& c) {
    if (c.destroying_) return;
    if (!c.awoken_) {
        // Set before the call, so a nested Activate from within Awake cannot run Awake again.
        c.awoken_ = true;
        c.RunAwake();
    }
    // Awake may have disabled the component or deactivated its object.
    if (c.enabled_ && !c.enabledDelivered_ && c.gameObject().activeInHierarchy()) {
        c.enabledDelivered_ = true;
        SafeStep(c, "OnEnable", [&] { c.OnEnable(); });
        c.StepsChanged();
    }
}

void Lifecycle::Deactivate(Switchable& c) {
    if (!c.enabledDelivered_) return;
    // Cleared first, so a nested Deactivate from OnDisable returns at once.
    c.enabledDelivered_ = false;
    c.StepsChanged();
    SafeStep(c, "OnDisable", [&] { c.OnDisable(); });
}

void Lifecycle::Destroy(Switchable& c) {
    Deactivate(c);
    // Set before OnDestroy, which therefore can neither re-enable the component nor start
    // routines.
    c.destroying_ = true;
    if (c.awoken_) {
        c.awoken_ = false;
        SafeStep(c, "OnDestroy", [&] { c.OnDestroy(); });
    }
    if (auto* b = dynamic_cast<Behaviour*>(&c)) b->routines_.clear();
    c.StepsChanged();
}

void Lifecycle::ReportError(Switchable& c, const char* step, const std::string& what) {
    Log::Error(c.gameObject().name + ": " + step + ": " + what);
}

}  // namespace Tarnivo
