// The window run in a browser. The page owns the loop there: the browser calls each frame back
// (requestAnimationFrame), and nothing may block inside one, so the game lives on the heap for as
// long as its frames come, and ends the way a desktop window's run ends when the engine does.
// main() returns as soon as the first frame is scheduled; the runtime stays alive for the frames.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <memory>

#include "app/Session.h"
#include "app/WindowRun.h"
#include "app/web/Page.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/log/Log.h"
#include "platform/scene/Engine.h"
#include "platform/time/Time.h"

namespace Tarnivo {

namespace {

struct BrowserRun {
    RunOptions options;
    std::unique_ptr<GameWindow> game;
};

void End(BrowserRun* run, int code) {
    emscripten_cancel_main_loop();
    // The engine's shutdown (the quit row, the trainer put at rest, the writes it waits for) runs
    // as the session goes, as at the end of a desktop window's run.
    run->game.reset();
    delete run;
    BluetoothLink::Shutdown();
    Log::Flush();
    tarnivo_page_ended(code);  // which also keeps what the end saved
}

void Frame(void* arg) {
    auto* run = static_cast<BrowserRun*>(arg);
    GameWindow& game = *run->game;
    Engine& engine = game.engine();
    if (game.ended()) return End(run, 0);
    if (run->options.frames > 0 && engine.time().frameCount() + 1 >= run->options.frames) {
        engine.Quit();
    }
    const double started = emscripten_get_now();
    game.StepFrame();
    tarnivo_page_frame_time(emscripten_get_now() - started);
    if (engine.time().frameCount() == 1) tarnivo_page_first_frame();
    if (game.ended()) End(run, 0);
}

}  // namespace

int RunWindowed(const RunOptions& options, const WindowOptions& windowOptions) {
    std::string error;
    // A ride script plays on its fixed frame time, as headless: frame N at game time N * dt,
    // whatever the browser's frame rate, so the page plays the frames a headless run plays.
    std::unique_ptr<Clock> clock;
    if (!options.ridePath.empty()) {
        clock = std::make_unique<FixedClock>(options.dt);
    } else {
        clock = std::make_unique<RealClock>();
    }
    auto run = std::make_unique<BrowserRun>();
    run->options = options;
    run->game = GameWindow::Create(options, windowOptions, false, std::move(clock), error);
    if (!run->game) {
        std::fprintf(stderr, "tarnivo: %s\n", error.c_str());
        Log::Flush();
        return 2;
    }
    // Whatever the writes saved (prefs, a ride) goes to IndexedDB as soon as they have landed: in
    // the frame after they were queued, or as the engine shuts down.
    run->game->engine().writer().SetOnWritesLanded([] { tarnivo_page_sync_storage(); });
    // 0 frames a second: at the browser's own pace (requestAnimationFrame); no simulated infinite
    // loop, which would unwind this stack with a JavaScript exception.
    emscripten_set_main_loop_arg(Frame, run.release(), 0, 0);
    return kStillRunning;
}

}  // namespace Tarnivo
