// Switchable: a component that can be switched on and off. It gets enabled and disabled steps when
// its object becomes active or inactive in a running scene (or it is enabled or disabled there),
// and a destroyed step, in the order rules of Lifecycle.h, but no per-frame steps: the engine
// never lists it. Colliders, rigidbodies and sound sources are switchable; Behaviour adds the
// frame's steps on top.
#pragma once

#include "platform/scene/Component.h"

namespace Tarnivo {

class Scene;

class Switchable : public Component {
  public:
    // Whether the component is on while its object is active.
    bool enabled() const { return enabled_; }
    // Runs the enabled or disabled step at once when the object is active in a running scene.
    void SetEnabled(bool on);
    // Enabled, on an object active in the hierarchy, and not being destroyed.
    bool isActiveAndEnabled() const;

    // The enabled step runs when the object becomes active in a running scene (its scene
    // starting, the component added to an active object of a running scene, the component
    // enabled); the disabled step when that ends; destroying runs OnDisable (if enabled) then
    // OnDestroy.
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

  protected:
    Switchable() = default;
    // A copy keeps the enabled flag; it has run no steps yet.
    Switchable(const Switchable& other) : Component(other), enabled_(other.enabled_) {}
    Switchable& operator=(const Switchable&) = delete;

  private:
    friend class GameObject;
    friend class Scene;
    friend class Engine;
    friend class Behaviour;
    friend struct Lifecycle;

    // Behaviour's creation step, run once before the first enabled step.
    virtual void RunAwake() {}
    // The enabled, started or destroyed state changed (Behaviour: the engine's lists follow).
    virtual void StepsChanged() {}

    bool enabled_ = true;
    bool awoken_ = false;            // became active once (and was not destroyed since)
    bool enabledDelivered_ = false;  // OnEnable ran and OnDisable has not since
    bool destroying_ = false;
};

// Runs one step of a component, logging what it throws at error level with the object's name.
template <class F>
void SafeStep(Switchable& c, const char* step, F&& f);

}  // namespace Tarnivo

#include "platform/scene/Lifecycle.h"
