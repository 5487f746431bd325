// The demo scene: a few behaviours and a routine that show the frame loop at work, headless or in
// a window. It quits by itself after five seconds of game time.
#include "platform/log/Log.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "samples/SampleEscape.h"

namespace Tarnivo {

namespace {

// Turns its object about y at a steady rate.
class Spin : public Cloneable<Spin, Behaviour> {
  public:
    float degreesPerSecond = 90;
    void Update() override {
        transform().Rotate(0, degreesPerSecond * engine().time().deltaTime(), 0);
    }
};

// Logs a tick every second and quits after `ticks` of them.
class Ticker : public Cloneable<Ticker, Behaviour> {
  public:
    int ticks = 5;
    void Start() override { StartRoutine(Run()); }

  private:
    Routine Run() {
        for (int i = 1; i <= ticks; ++i) {
            co_await WaitForSeconds{1.0f};
            Log::Info("tick " + std::to_string(i));
        }
        Log::Info("demo done");
        engine().Quit();
    }
};

// Escape or Pause/Break quits, or goes back to the scene picker when the demo was opened from it.
class QuitKeys : public Cloneable<QuitKeys, Behaviour> {
  public:
    void Update() override {
        auto& input = engine().input();
        if (input.GetKeyDown(Key::Escape) || input.GetKeyDown(Key::Pause)) {
            Log::Info("quit key");
            if (SampleEscape::openedFromPicker &&
                engine().sceneManager().LoadScene(SampleEscape::kPickerScene)) {
                return;
            }
            engine().Quit();
        }
    }
};

// An immediate-mode panel: a button, a label and a text field.
class Panel : public Cloneable<Panel, Behaviour> {
  public:
    std::string name = "rider";
    void OnGUI() override {
        Gui& gui = engine().gui();
        int w = gui.width(), h = gui.height();
        if (gui.Button(Rect{float(w / 2 - w / 10), float(h / 10), float(w / 5), float(h / 10)},
                       "Hello")) {
            Log::Info("hello, " + name);
        }
        std::string typed = gui.TextField(
            Rect{float(w / 4), float(h / 5 + 10), float(w / 2), float(h / 10 - 10)}, name);
        if (typed != name) {
            name = typed;
            Log::Info("name is now " + name);
        }
        gui.Label(Rect{float(w / 4), float(h / 3), float(w / 2), float(h / 10)},
                  "t = " + std::to_string(static_cast<int>(engine().time().time())));
    }
};

void BuildDemo(Scene& scene) {
    scene.CreateGameObject("Spinner").AddComponent<Spin>();
    scene.CreateGameObject("Clock").AddComponent<Ticker>();
    scene.CreateGameObject("Keys").AddComponent<QuitKeys>();
    scene.CreateGameObject("Panel").AddComponent<Panel>();
    GameObject& ping = scene.CreateGameObject("ping");
    ping.AddComponent<Button>().onClick.Add([] { Log::Info("pong"); });
    ping.AddComponent<Text>().text = "Ping";
}

}  // namespace

TARNIVO_SCENE("Demo", "The frame loop at work: a spinner, a ticking routine, a button and a panel",
              BuildDemo);

}  // namespace Tarnivo
