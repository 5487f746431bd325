// The engine: owns the frame loop, the scenes, time, input, the GUI, the permission service and the
// preferences store, and runs one frame in one fixed order (Step). Behaviours reach it through
// their object; class-level code (records, registries) through Engine::Current(). One engine at a
// time per process, on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/BackgroundWriter.h"
#include "platform/gui/Gui.h"
#include "platform/input/Input.h"
#include "platform/perms/Permissions.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Routine.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneManager.h"
#include "platform/scene/UiEventRouter.h"
#include "platform/time/Time.h"

namespace Tarnivo {

// Watches frames from outside the scene (the trace, the headless summary, the renderer).
class FrameObserver {
  public:
    virtual ~FrameObserver() = default;
    // After each frame, before end-of-frame destruction and scene loads.
    virtual void OnFrame(Engine& engine) { (void)engine; }
    // After the application-quit steps and the destruction of every object.
    virtual void OnQuit(Engine& engine) { (void)engine; }
};

class Engine final : public RoutineRunner {
  public:
    explicit Engine(std::unique_ptr<Clock> clock);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of this process, or null when none exists.
    static Engine* Current();

    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Input& input() { return input_; }
    Gui& gui() { return gui_; }
    Permissions& permissions() { return permissions_; }
    SceneManager& sceneManager() { return sceneManager_; }
    // The preferences store; an in-memory store until SetPrefs. Its SaveLater goes to writer().
    Prefs& prefs() { return *prefs_; }
    void SetPrefs(std::unique_ptr<Prefs> prefs);
    // Where saves go that no frame waits for; their outcomes are delivered at the start of each
    // frame, and Shutdown waits for what is left. Until SetWriter, one that writes at once.
    BackgroundWriter& writer() { return *writer_; }
    void SetWriter(std::unique_ptr<BackgroundWriter> writer);

    // Objects kept across scene loads live here.
    Scene& persistentScene() { return *persistent_; }
    // The scene loaded last, or null before the first load.
    Scene* activeScene() { return active_.get(); }
    // Builds and starts a registered scene now, replacing the active one (startup, tests). False,
    // with an error logged, when no such scene is registered.
    bool LoadSceneNow(std::string_view name);
    // Builds and starts a scene from a builder function (tests).
    Scene& LoadSceneNow(std::string name, const SceneBuilder& build);
    // The first object with this name in the persistent or the active scene.
    GameObject* Find(std::string_view name);

    // Where each frame's keys, attitude and UI events come from (not owned); none: nothing held.
    void SetInputSource(InputSource* source) { inputSource_ = source; }
    // Where pointer events and clicks on named objects go (not owned; it outlives the engine).
    // The retained UI toolkit installs its own when one of this engine's objects gets a button or
    // pointer entries; none: no object takes them.
    void SetUiRouter(UiEventRouter* router) { uiRouter_ = router; }
    UiEventRouter* uiRouter() const { return uiRouter_; }
    void AddObserver(FrameObserver* observer) { observers_.push_back(observer); }
    void RemoveObserver(FrameObserver* observer);
    // Runs once per frame after input and before the behaviours' steps (the Bluetooth package's
    // dispatch); receives the game time.
    void SetDeviceDispatch(std::function<void(double)> dispatch) {
        deviceDispatch_ = std::move(dispatch);
    }
    // Runs after the GUI pass (drawing, in a window).
    void SetRenderer(std::function<void(Engine&)> render) { render_ = std::move(render); }
    // Whether frames are drawn (a renderer is set). What only shows on screen (a figure's pose, a
    // shadow's place) need not be kept up to date in a run that draws nothing.
    bool drawsFrames() const { return bool(render_); }

    // Runs one frame. Does nothing once the application has ended.
    void Step();
    // Asks the application to quit at the end of this frame.
    void Quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    // Headless runs make frames as fast as they can, unrelated to the wall clock: there a behaviour
    // that hands work to a thread waits for it within the frame, so that runs repeat exactly. In a
    // window (frames in real time) the work runs beside the frames.
    void SetAwaitsBackgroundWork(bool on) { awaitsBackgroundWork_ = on; }
    bool awaitsBackgroundWork() const { return awaitsBackgroundWork_; }
    // True while the active scene's objects are destroyed to make way for another scene (their
    // OnDestroy can tell a scene change from the end of the application).
    bool replacingScene() const { return replacingScene_; }
    // The quit steps have run; no more frames.
    bool ended() const { return ended_; }
    // Ends the application now: quit step of every behaviour, then every object disabled and
    // destroyed. Runs once; Step calls it when Quit was asked.
    void Shutdown();

    // How many behaviours each of the frame's lists holds: those still to start, those whose Update
    // runs, those whose OnGUI runs, those with routines.
    struct StepCounts {
        std::size_t toStart = 0, update = 0, gui = 0, routines = 0;
    };
    StepCounts stepCounts() const {
        return {toStartList_.size(), updateList_.size(), guiList_.size(), routineList_.size()};
    }

    // RoutineRunner
    double RoutineTime() const override { return time_.time(); }
    long long RoutineFrame() const override { return time_.frameCount(); }

  private:
    friend class Behaviour;
    friend class Scene;
    friend struct Lifecycle;

    // Behaviours in list order (Behaviour::order_), walked in that order. A walk goes on over what
    // the steps change meanwhile: a behaviour taken out is not visited, one put in after the
    // behaviour being visited is.
    class StepList {
      public:
        void Insert(Behaviour& b);
        void Erase(Behaviour& b);
        template <class F>
        void Walk(F&& visit);
        std::size_t size() const { return items_.size(); }
        // The behaviour being visited in a walk, or null.
        const Behaviour* current() const {
            return walking_ && cursor_ >= 0 && cursor_ < std::ptrdiff_t(items_.size())
                       ? items_[std::size_t(cursor_)]
                       : nullptr;
        }
        bool walking() const { return walking_; }

      private:
        std::vector<Behaviour*> items_;
        std::ptrdiff_t cursor_ = 0;  // the one being visited
        bool walking_ = false;
    };
    enum List : std::uint8_t { kToStart = 1, kUpdate = 2, kGui = 4, kRoutines = 8 };

    // A behaviour added to `scene` (or moved there): its place in the lists.
    void Enlist(Behaviour& b, const Scene& scene);
    // Puts the behaviour in the lists its state calls for and takes it out of the others.
    void Relist(Behaviour& b);
    // Behaviour::SleepUntil; Wake ends a sleep, counting the Update steps it missed.
    void Sleep(Behaviour& b, std::int64_t frame);
    void Wake(Behaviour& b);
    // Whether this frame's per-frame steps have gone past `b`'s place.
    bool UpdatePassed(const Behaviour& b) const;
    void DeliverUiEvents();
    void ResumeRoutines();
    void EndOfFrame();

    std::unique_ptr<Clock> clock_;
    Time time_;
    Input input_;
    InputFrame inputFrame_;
    Gui gui_;
    Permissions permissions_;
    SceneManager sceneManager_;
    std::unique_ptr<BackgroundWriter> writer_;  // before prefs_: it outlives the store
    std::unique_ptr<Prefs> prefs_;
    // Asleep behaviours by the frame they wake in; before the scenes, which it outlives.
    std::multimap<std::int64_t, Behaviour*> sleepers_;
    long long updatesWalked_ = -1;  // the frame whose per-frame steps were last begun
    std::unique_ptr<Scene> persistent_;
    std::unique_ptr<Scene> active_;
    InputSource* inputSource_ = nullptr;
    UiEventRouter* uiRouter_ = nullptr;
    std::vector<FrameObserver*> observers_;
    std::function<void(double)> deviceDispatch_;
    std::function<void(Engine&)> render_;
    // Enabled behaviours of active objects that have not started; started ones with an Update,
    // with an OnGUI; behaviours with routines (which wait while their object is inactive).
    StepList toStartList_, updateList_, guiList_, routineList_;
    std::uint64_t lastAdded_ = 0;
    bool quitRequested_ = false;
    bool replacingScene_ = false;
    bool awaitsBackgroundWork_ = false;
    bool ended_ = false;
};

}  // namespace Tarnivo
