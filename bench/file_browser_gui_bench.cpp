// The file browser's GUI pass over a folder of 100,000 files: one Engine::Step of a scene whose
// only behaviour draws the browser (headless: layout and recording, which a window adds its drawing
// to), in each layout, scrolled to the top and to the middle. The goal: at most 2 ms a pass. The
// folder is made under $TMPDIR (else /tmp) once and removed at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filebrowser/FileBrowser.h"
#include "platform/log/Log.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100'000;

// The folder of kFiles empty files, made at the first use.
class BigFolder {
  public:
    static const fs::path& Path() {
        static BigFolder folder;
        return folder.path_;
    }
    ~BigFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }

  private:
    BigFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnivo-browser-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(path_ / ("ride-" + std::to_string(i) + ".json"));
    }
    fs::path path_;
};

class Drawer : public Cloneable<Drawer, Behaviour> {
  public:
    FileBrowser* browser = nullptr;
    void OnGUI() override { browser->draw(); }
};

void BrowserPass(benchmark::State& state) {
    Log::SetConsole(false);
    const int layout = int(state.range(0));
    const bool middle = state.range(1) != 0;
    Engine engine(std::make_unique<FixedClock>(1.0 / 60.0));
    FileBrowser browser(BigFolder::Path().string(), layout, Rect{0, 0, 1280, 720});
    engine.LoadSceneNow("bench", [&](Scene& s) {
        s.CreateGameObject("host").AddComponent<Drawer>().browser = &browser;
    });
    engine.Step();
    engine.Step();
    if (int(browser.fileList()->size()) != kFiles) {
        state.SkipWithError("the folder did not list whole");
        return;
    }
    if (middle) browser.fileScroll.y = float(kFiles / 2) * engine.gui().rowHeight();
    for (auto _ : state) engine.Step();
    state.counters["controls"] = double(engine.gui().lastPass().size());
}

BENCHMARK(BrowserPass)
    ->ArgNames({"layout", "middle"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
