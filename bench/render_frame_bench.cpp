// Frames per second of the rendered Game at 1280 x 720 and 1920 x 1080 on the offscreen driver
// (Mesa's llvmpipe with LP_NUM_THREADS=2 unless set: the CI machine's two cores): a whole riding
// frame (the engine's step, the scene, the UI, ImGui), beside the same renderer drawing only the
// bare course. Each frame is finished (glFinish) so its time is the real work. Goals: 120 frames a
// second or more at 1280 x 720 and 60 at 1920 x 1080 on two cores; the process's peak memory (goal:
// 80 MB at most) is the peak_MB counter, the CPU time of a frame on all the process's threads
// (steadier than the frame rate on a busy machine) the cpu_ms counter. The arguments are the
// window's width and height.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/WindowRun.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/render/Gl.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/Window.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {
namespace {

// CPU seconds of every thread of the process so far (the renderer's threads included).
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void Push(SDL_Window* window, Uint32 type, int x, int y, SDL_Scancode key = SDL_SCANCODE_UNKNOWN) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_KEYDOWN || type == SDL_KEYUP) {
        e.key.windowID = SDL_GetWindowID(window);
        e.key.keysym.scancode = key;
    } else {
        e.button.windowID = SDL_GetWindowID(window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

// The Game in a window of the benchmark's size, its run started from the menu's play button and
// pedalled.
std::unique_ptr<GameWindow> RidingGame(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    BluetoothLink::ResetForTesting();
    RunOptions options;
    options.scene = "Game";
    options.prefsPath =
        (std::filesystem::temp_directory_path() / "tarnivo-render-bench.json").string();
    options.trainer = "sim";
    std::string error;
    WindowOptions wo;
    wo.width = int(state.range(0));
    wo.height = int(state.range(1));
    auto game =
        GameWindow::Create(options, wo, true, std::make_unique<FixedClock>(1.0 / 60), error);
    if (!game) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    Engine& engine = game->engine();
    for (int i = 0; i < 900 && !engine.Find("playButton")->activeInHierarchy(); ++i)
        game->StepFrame();
    for (int i = 0; i < 45; ++i) game->StepFrame();
    // The centre of the play button, from the layout, in window pixels.
    const Rect play = engine.Find("playButton")->GetComponent<Button>()->layout.rect;
    const int px = int((play.x + play.width / 2) * float(wo.width) / 1280);
    const int py = int((play.y + play.height / 2) * float(wo.height) / 720);
    Push(game->window().sdl(), SDL_MOUSEBUTTONDOWN, px, py);
    game->StepFrame();
    Push(game->window().sdl(), SDL_MOUSEBUTTONUP, px, py);
    Push(game->window().sdl(), SDL_KEYDOWN, 0, 0, SDL_SCANCODE_SPACE);
    for (int i = 0; i < 120; ++i) game->StepFrame();
    if (!engine.Find("game_m")->activeSelf()) state.SkipWithError("the run did not start");
    return game;
}

void BM_RidingFrame(benchmark::State& state) {
    auto game = RidingGame(state);
    if (!game) return;
    const double cpu = CpuSeconds();
    for (auto _ : state) {
        game->StepFrame();
        glFinish();
    }
    state.counters["cpu_ms"] = (CpuSeconds() - cpu) * 1000.0 / double(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["meshes"] = game->pipeline().scene().drawnLastFrame();
    state.counters["culled"] = game->pipeline().scene().culledLastFrame();
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_RidingFrame)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

void BM_BareCourse(benchmark::State& state) {
    auto game = RidingGame(state);
    if (!game) return;
    SceneRenderer& renderer = game->pipeline().scene();
    const double cpu = CpuSeconds();
    for (auto _ : state) {
        renderer.Draw(game->engine(), int(state.range(0)), int(state.range(1)), 0.0f);
        glFinish();
    }
    state.counters["cpu_ms"] = (CpuSeconds() - cpu) * 1000.0 / double(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["meshes"] = renderer.drawnLastFrame();
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_BareCourse)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
