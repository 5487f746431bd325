#include "platform/scene/Behaviour.h"

#include "platform/log/Log.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace Tarnivo {

Behaviour::~Behaviour() = default;

void Behaviour::SetEnabled(bool on) {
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

bool Behaviour::isActiveAndEnabled() const {
    return enabled_ && !destroying_ && !gameObject().destroying() &&
           gameObject().activeInHierarchy();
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
    if (!routine.done()) routines_.push_back(std::move(routine));
}

void Behaviour::StopAllRoutines() {
    // A routine may stop its own behaviour's routines: its frame must outlive the resume.
    if (resuming_) {
        stopRequested_ = true;
        return;
    }
    routines_.clear();
}

void Lifecycle::Activate(Behaviour& b) {
    if (b.destroying_) return;
    if (!b.awoken_) {
        b.awoken_ = true;
        SafeStep(b, "Awake", [&] { b.Awake(); });
    }
    // Awake may have disabled the behaviour or deactivated its object.
    if (b.enabled_ && !b.enabledDelivered_ && b.gameObject().activeInHierarchy()) {
        b.enabledDelivered_ = true;
        SafeStep(b, "OnEnable", [&] { b.OnEnable(); });
    }
}

void Lifecycle::Deactivate(Behaviour& b) {
    if (!b.enabledDelivered_) return;
    b.enabledDelivered_ = false;
    SafeStep(b, "OnDisable", [&] { b.OnDisable(); });
}

void Lifecycle::Destroy(Behaviour& b) {
    Deactivate(b);
    b.destroying_ = true;
    if (b.awoken_) {
        b.awoken_ = false;
        SafeStep(b, "OnDestroy", [&] { b.OnDestroy(); });
    }
    b.routines_.clear();
}

void Lifecycle::ReportError(Behaviour& b, const char* step, const std::string& what) {
    Log::Error(b.gameObject().name + ": " + step + ": " + what);
}

}  // namespace Tarnivo
