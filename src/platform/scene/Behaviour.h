// Behaviour: a switchable component with the steps the engine runs besides enabling, disabling and
// destruction (creation, start, per frame, application quit, contacts, the immediate-mode GUI
// pass) and the routines it started. A step that throws is logged with its object's name; the
// frame goes on. The engine lists a behaviour only while it has a step to take (Engine.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/scene/Routine.h"
#include "platform/scene/Switchable.h"

namespace Tarnivo {

class Collider;
class Engine;
class Scene;

class Behaviour : public Switchable {
  public:
    ~Behaviour() override;

    // Steps the engine runs. Creation (`Awake`) and enabling run when an active object's scene
    // starts or when the behaviour is added to an active object of a running scene; `Start` runs
    // once, before the first `Update`; destroying runs `OnDisable` (if enabled) then `OnDestroy`.
    virtual void Awake() {}
    void OnEnable() override {}
    virtual void Start() {}
    // The engine stops calling a behaviour's Update or OnGUI once it found it does nothing: the
    // base versions mark that they ran.
    virtual void Update() { noUpdate_ = true; }
    void OnDisable() override {}
    void OnDestroy() override {}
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
    // Takes no Update step before frame `frame` (Time::frameCount) comes, unless it is disabled,
    // deactivated or destroyed first: a behaviour that knows it has nothing to do until then
    // costs the frames between nothing. The steps it would have taken meanwhile are counted.
    void SleepUntil(std::int64_t frame);
    // The Update steps it was due while asleep and did not take, since it last asked (then 0).
    std::int64_t TakeMissedUpdates() { return std::exchange(missedUpdates_, 0); }

    Behaviour() = default;
    // A copy keeps the field values and the enabled flag; it has run no steps yet.
    Behaviour(const Behaviour& other) : Switchable(other) {}
    Behaviour& operator=(const Behaviour&) = delete;

  private:
    friend class GameObject;
    friend class Scene;
    friend class Engine;
    friend struct Lifecycle;

    void RunAwake() override;
    void StepsChanged() override;

    // Where the engine's lists put it: scenes first (the persistent one first), then the order
    // the behaviours were added; and when it was added (a count of the run).
    std::uint64_t order_ = 0;
    std::uint64_t added_ = 0;
    // The engine's lists it is in (Engine::List bits).
    std::uint8_t listed_ = 0;
    std::size_t sceneAt_ = 0;  // its index in its scene's list of behaviours
    bool started_ = false;
    bool resuming_ = false;
    bool noUpdate_ = false;
    bool noGUI_ = false;
    bool stopRequested_ = false;
    std::vector<Routine> routines_;
    // Asleep (SleepUntil): the frame it wakes in, and the one it fell asleep in; else -1.
    std::int64_t wakeAt_ = -1;
    std::int64_t sleptAt_ = -1;
    std::int64_t missedUpdates_ = 0;
};

}  // namespace Tarnivo
