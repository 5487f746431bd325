// The scene picker ("Scenes"): every other registered scene as an immediate-mode button with its
// one-line description beside it, laid out to the screen and paged when the list is longer than
// the screen holds. A click opens the scene and marks it as opened from here, so the samples'
// Escape comes back; Escape here quits. Reads the scene registry; owns no state beyond its page.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/media/Renderer.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneManager.h"
#include "samples/SampleEscape.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

namespace {

// A TracedSample with nothing of its own to report, so the trace's "gui" lists its buttons.
class ScenePicker : public Cloneable<ScenePicker, Behaviour>, public TracedSample {
  public:
    // Page shown, from 0.
    int page = 0;

    void Start() override {
        for (const SceneRegistry::Entry* e : SceneRegistry::All()) {
            if (e->name != SampleEscape::kPickerScene) entries_.push_back(e);
        }
    }

    void Update() override {
        const Input& input = engine().input();
        if (input.GetKeyDown(Key::Escape) || input.GetKeyDown(Key::Pause)) engine().Quit();
    }

    void OnGUI() override {
        Gui& gui = engine().gui();
        const int w = gui.width(), h = gui.height();
        // Rows keep a readable height however small the window; the list pages instead.
        const int margin = std::max(8, w / 40);
        const int top = std::max(48, h / 8);
        const int row = std::max(40, h / 14);
        const int footer = std::max(48, h / 9);
        const int perPage = std::max(1, (h - top - footer) / row);
        const int count = static_cast<int>(entries_.size());
        const int pages = std::max(1, (count + perPage - 1) / perPage);
        page = std::clamp(page, 0, pages - 1);

        gui.Label(Rect{float(margin), float(top / 3), float(w - 2 * margin), float(top / 2)},
                  "Choose a scene (Escape quits)");
        const int buttonWidth = std::max(120, w / 4);
        const int textX = margin + buttonWidth + margin;
        const int first = page * perPage;
        for (int i = first; i < std::min(count, first + perPage); ++i) {
            const int y = top + (i - first) * row;
            const SceneRegistry::Entry& e = *entries_[static_cast<std::size_t>(i)];
            if (gui.Button(Rect{float(margin), float(y), float(buttonWidth), float(row - 8)},
                           e.name)) {
                Open(e.name);
            }
            gui.Label(Rect{float(textX), float(y + 4), float(std::max(1, w - textX - margin)),
                           float(row - 8)},
                      e.description);
        }
        if (pages == 1) return;
        const int y = h - footer + (footer - (row - 8)) / 2;
        const int pagerWidth = std::max(100, w / 6);
        if (page > 0 && gui.Button(Rect{float(margin), float(y), float(pagerWidth), float(row - 8)},
                                   "Previous page")) {
            --page;
        }
        gui.Label(Rect{float(margin + pagerWidth + margin), float(y + 4), float(pagerWidth),
                       float(row - 8)},
                  "Page " + std::to_string(page + 1) + " of " + std::to_string(pages));
        if (page + 1 < pages && gui.Button(Rect{float(w - margin - pagerWidth), float(y),
                                                float(pagerWidth), float(row - 8)},
                                           "Next page")) {
            ++page;
        }
    }

  private:
    void Open(const std::string& name) {
        SampleEscape::openedFromPicker = true;
        Log::Info("scene picker: opening \"" + name + "\"");
        engine().sceneManager().LoadScene(name);
    }

    std::vector<const SceneRegistry::Entry*> entries_;
};

void BuildScenePicker(Scene& scene) {
    // A dark backdrop, so the GUI's light captions read well.
    scene.CreateGameObject("Main Camera").AddComponent<Camera>().background =
        Color{0.12f, 0.14f, 0.18f};
    scene.CreateGameObject("ScenePicker").AddComponent<ScenePicker>();
}

}  // namespace

TARNIVO_SCENE(SampleEscape::kPickerScene,
              "The scene picker: every other scene as a button with its description",
              BuildScenePicker);

}  // namespace Tarnivo
