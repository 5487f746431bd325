// Behaviour: a component with the steps the engine runs (creation, enabling, start, per frame,
// disabling, destruction, application quit, contacts, the immediate-mode GUI pass) and the
// routines it started. A step that throws is logged with its object's name; the frame goes on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Routine.h"

namespace Tarnivo {

class Collider;
class Engine;
class Scene;

class Behaviour : public Component {
  public:
    ~Behaviour() override;

    // Whether the behaviour takes steps while its object is active.
    bool enabled() const { return enabled_; }
    // Runs the enabled or disabled step at once when the object is active in a running scene.
    void SetEnabled(bool on);
    // Enabled, on an object active in the hierarchy, and not being destroyed.
    bool isActiveAndEnabled() const;

    // Steps the engine runs. Creation (`Awake`) and enabling run when an active object's scene
    // starts or when the behaviour is added to an active object of a running scene; `Start` runs
    // once, before the first `Update`; destroying runs `OnDisable` (if enabled) then `OnDestroy`.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // The engine stops calling a behaviour's Update or OnGUI once it found it does nothing: the
    // base versions mark that they ran.
    virtual void Update() { noUpdate_ = true; }
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}
    // After the physics step, once per contact start, with the other object's collider.
    virtual void OnTriggerEnter(Collider& other) { (void)other; }
    virtual void OnCollisionEnter(Collider& other) { (void)other; }
    // The immediate-mode GUI pass (engine().gui()).
    virtual void OnGUI() { noGUI_ = true; }

    Engine& engine() const;
    Scene& scene() const;

    // Runs `routine` until its first wait, then resumes it once per frame (after the per-frame
    // steps) until it ends or this behaviour is destroyed. Routines of an inactive object wait.
    void StartRoutine(Routine routine);
    void StopAllRoutines();
    std::size_t routineCount() const { return routines_.size(); }

  protected:
    Behaviour() = default;
    // A copy keeps the field values and the enabled flag; it has run no steps yet.
    Behaviour(const Behaviour& other) : Component(other), enabled_(other.enabled_) {}
    Behaviour& operator=(const Behaviour&) = delete;

  private:
    friend class GameObject;
    friend class Scene;
    friend class Engine;
    friend struct Lifecycle;

    bool enabled_ = true;
    bool awoken_ = false;
    bool enabledDelivered_ = false;  // OnEnable ran and OnDisable has not since
    bool started_ = false;
    bool destroying_ = false;
    bool resuming_ = false;
    bool noUpdate_ = false;
    bool noGUI_ = false;
    bool stopRequested_ = false;
    std::vector<Routine> routines_;
};

// Runs one step of a behaviour, logging what it throws at error level with the object's name.
template <class F>
void SafeStep(Behaviour& b, const char* step, F&& f);

}  // namespace Tarnivo

#include "platform/scene/Lifecycle.h"
