#include "app/WindowRun.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "app/Session.h"
#include "app/VirtualPedals.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/Radio.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/render/SdlInput.h"
#ifdef __EMSCRIPTEN__
#include "platform/input/web/WebDeviceTilt.h"
#endif
#include "platform/log/Log.h"
#include "platform/render/AudioPlayer.h"
#include "platform/render/PermissionPrompt.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/Window.h"
#include "platform/script/RideScript.h"
#include "platform/time/FrameLoop.h"
#include "trainer/BLEServices.h"
#include "trainer/SpeedPipeline.h"

namespace Tarnivo {

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "tarnivo: %s\n", message.c_str());
    return 2;
}

// The keyboard pedals the virtual box unless a ride script or another radio (the one the session
// installed: `auto` may have found a real adapter) supplies the speed.
bool PedalsTheVirtualTrainer(const RunOptions& options) {
    return options.ridePath.empty() && BluetoothLink::LocalRadio().Kind() == "sim";
}

bool SaveScreenshot(const std::string& path, const PixelImage& image) {
    if (path.empty()) return true;
    std::string error;
    if (!WritePng(path, image, error)) {
        std::fprintf(stderr, "tarnivo: screenshot: %s\n", error.c_str());
        return false;
    }
    Log::Info("screenshot written to " + path);
    return true;
}

// A ride script played in a window: its input is the frame's, as in a headless run, and the window
// adds only what lets the person watching stop it: Escape and Pause/Break (the window's close
// quits in SdlInput itself). The window's events are still drained every frame (ImGui, F11).
class ScriptedWindowInput final : public InputSource {
  public:
    ScriptedWindowInput(SdlInput& window, InputSource& script) : window_(window), script_(script) {}
    void Poll(double time, InputFrame& frame) override {
        window_.Poll(time, windowFrame_);
        windowFrame_.ui.clear();
        script_.Poll(time, frame);
        for (Key key : {Key::Escape, Key::Pause}) {
            const auto i = static_cast<std::size_t>(key);
            if (windowFrame_.held[i]) frame.held.set(i);
        }
    }

  private:
    SdlInput& window_;
    InputSource& script_;
    InputFrame windowFrame_;
};

WindowSettings SettingsOf(const WindowOptions& w, bool offscreen) {
    WindowSettings s;
    s.width = w.width;
    s.height = w.height;
    s.fullscreen = w.fullscreen && !offscreen;
    s.offscreen = offscreen;
    s.vsync = w.fps != 0;
    return s;
}

#ifndef __EMSCRIPTEN__
// A ride script's frames in a window: each at its fixed frame time of the wall clock, as a paced
// headless run has them.
class PacedFrameLoop final : public FrameLoop {
  public:
    explicit PacedFrameLoop(double dt) : pacer_(dt) {}
    void Run(const std::function<bool()>& frame) override {
        for (long long n = 1;; ++n) {
            pacer_.AwaitFrame(n);
            if (!frame()) return;
        }
    }

  private:
    FramePacer pacer_;
};

// The player's window: at most `fps` frames a second (WindowOptions::fps), vsync keeping them
// where it works. The log says what keeps the cap.
std::unique_ptr<CappedFrameLoop> MakeCappedLoop(const Window& window, int fps) {
    const double refresh = window.refreshRate();
    const double displayFps = refresh > 0 ? refresh : 60;
    const double cap = fps == WindowOptions::kDisplayFps ? displayFps : fps;
    auto loop = std::make_unique<CappedFrameLoop>(cap, window.vsync() ? displayFps : 0);
    char line[160];
    if (cap <= 0) {
        std::snprintf(line, sizeof line, "window: frames not capped (--fps 0), no vsync");
    } else {
        const char* why = fps != WindowOptions::kDisplayFps ? "--fps"
                          : refresh > 0                     ? "the display's refresh rate"
                                        : "the display's refresh rate is unknown";
        std::snprintf(line, sizeof line, "window: frames capped at %.0f fps (%s), kept by %s", cap,
                      why, loop->leftToVsync() ? "vsync" : "sleeping to each frame's time");
    }
    Log::Info(line);
    loop->OnVsyncFailed([cap](double seen) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "window: vsync does not hold the frames (%.0f fps); the cap of %.0f fps "
                      "sleeps to each frame's time instead",
                      seen, cap);
        Log::Info(text);
    });
    return loop;
}

#endif

}  // namespace

const char* WindowKeysHelp() {
    return "Keys: Enter plays (and on the game-over page replays from the last checkpoint); "
           "Backspace goes back to the menu; hold Space to pedal the virtual trainer; A / D tilt "
           "the virtual phone gently, 24 degrees a second up to 12 (or drag with the right mouse "
           "button); Left / Right turn, Up rolls on at walking pace; click or tap the on-screen "
           "buttons (hold < and > to steer); P pauses a run and resumes it; + / - (or the "
           "keypad's) "
           "raise and lower the trainer's friction level; F11 toggles full screen; Escape or "
           "Pause/Break quits "
           "(the trainer is put back to rest first).";
}

const char* GamepadHelp() {
    return "Gamepad: the left stick tilts the virtual phone; a controller with a gyroscope steers "
           "by tilting it like the phone (Y recentres it: hold it level and press Y); the right "
           "trigger pedals the virtual trainer, as hard as it is pressed; A is Enter, B is "
           "Backspace, Start is Escape, Back is P (pause), the right and left shoulders are + and "
           "-. Controllers can be plugged in and out while the game "
           "runs.";
}

std::unique_ptr<GameWindow> GameWindow::Create(const RunOptions& options,
                                               const WindowOptions& windowOptions, bool offscreen,
                                               std::unique_ptr<Clock> clock, std::string& error) {
    std::unique_ptr<GameWindow> g(new GameWindow());
    g->window_ = Window::Open(SettingsOf(windowOptions, offscreen), error);
    if (!g->window_) return nullptr;
    g->prompt_ = std::make_unique<PermissionPrompt>();
    // A ride script answers for the person, as headless: the prompt asks nothing then.
    const bool scripted = !options.ridePath.empty();
    g->session_ =
        Session::Create(options, std::move(clock), error, scripted ? nullptr : g->prompt_.get());
    if (!g->session_) return nullptr;
    Engine& engine = g->session_->engine();
    g->pipeline_ = RenderPipeline::Create(*g->window_, error);
    if (!g->pipeline_) return nullptr;
    if (!offscreen) g->audio_ = AudioPlayer::Open();

    g->input_ = std::make_unique<SdlInput>(engine);
    g->input_->phone().SetLocked(windowOptions.noGyro);
#ifdef __EMSCRIPTEN__
    // A phone or tablet steers by its own tilt once the browser reports it.
    g->tilt_ = std::make_unique<WebDeviceTilt>(g->input_->phone());
    g->input_->SetAttitudeSource(g->tilt_.get());
#endif
    GameWindow* self = g.get();
    g->input_->SetEventHook([self](const SDL_Event& e) {
        self->pipeline_->imgui().ProcessEvent(e);
        if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_F11 && !e.key.repeat) {
            self->window_->ToggleFullscreen();
        }
        return false;
    });
    // A press on a framed panel of the immediate-mode GUI (a file browser over the menu) stays
    // there, also where no control of it is under the pointer.
    g->input_->SetPointerOwnedElsewhere([self](float x, float y) {
        return self->pipeline_->imgui().WantsPointer() || self->engine().gui().Covers(x, y);
    });
    if (ScriptedInput* script = g->session_->scriptedInput()) {
        g->scriptedInput_ = std::make_unique<ScriptedWindowInput>(*g->input_, *script);
        engine.SetInputSource(g->scriptedInput_.get());
    } else {
        engine.SetInputSource(g->input_.get());
    }
    g->pipeline_->Attach(engine);
    g->pipeline_->SetModal(
        [self] { self->prompt_->Draw(self->engine().permissions(), self->pipeline_->imgui()); });

    g->pedalled_ = PedalsTheVirtualTrainer(options);
    if (g->pedalled_) {
        g->pipeline_->SetOverlay([self] {
            // Only where the trainer link runs: the picker and the samples have no use for it.
            if (!BLEServices::Registered()) return;
            // What the virtual box sends, and the pace the rider comes up to on it (the run
            // view's km/h is the rider's own, reached gradually).
            char line[160];
            std::snprintf(line, sizeof line,
                          "Virtual trainer sends %d (a pace of %.0f km/h)  -  hold Space to pedal",
                          self->pedals_.reported(),
                          double(self->pedals_.speed()) / kRideSpeedDivisor * 3.6);
            const ImVec2 screen = ImGui::GetIO().DisplaySize;
            const float size = std::max(14.0f, 20.0f * screen.y / 720.0f);
            ImDrawList* draw = ImGui::GetForegroundDrawList();
            ImFont* font = self->pipeline_->imgui().guiFont();
            const ImVec2 at(12, screen.y - size - 10);
            // A shadow keeps it readable over the road's white line and the bright sky alike.
            draw->AddText(font, size, ImVec2(at.x + 1.5f, at.y + 1.5f), IM_COL32(0, 0, 0, 200),
                          line);
            draw->AddText(font, size, at, IM_COL32(255, 255, 255, 255), line);
        });
    }
    return g;
}

GameWindow::~GameWindow() {
    if (pedalled_) SimWorld().Trainer().SetPedalledSpeed(std::nullopt);
    if (session_) session_->engine().SetInputSource(nullptr);
    if (session_ && prompt_) session_->engine().permissions().RemoveAnswerer(prompt_.get());
    if (pipeline_) pipeline_->Detach();
    // The GL objects go before the window's context, the engine after the pipeline lets go.
    pipeline_.reset();
    scriptedInput_.reset();
    input_.reset();
    session_.reset();
    audio_.reset();
    window_.reset();
}

Engine& GameWindow::engine() {
    return session_->engine();
}
bool GameWindow::ended() const {
    return session_->engine().ended();
}

void GameWindow::StepFrame() {
    Engine& e = engine();
    if (e.ended()) return;
    int w = 0, h = 0;
    window_->WindowSize(w, h);
    e.gui().SetScreenSize(w, h);
    e.Step();
    if (audio_) audio_->Update(e);
    if (pedalled_ && !e.ended()) {
        // Space pedals at full effort, a gamepad's trigger as deep as it is pressed.
        const float trigger = e.input().modal() ? 0.0f : input_->trigger();
        pedals_.Pedal(e.time().deltaTime(),
                      std::max(e.input().GetKey(Key::Space) ? 1.0f : 0.0f, trigger));
        SimWorld().Trainer().SetPedalledSpeed(pedals_.reported());
    }
}

#ifndef __EMSCRIPTEN__
// The browser's run is in web/BrowserRun.cpp: its frames are called back.
int RunWindowed(const RunOptions& options, const WindowOptions& windowOptions) {
    std::string error;
    // A ride script plays on its fixed frame time, as headless, paced to the wall clock so that it
    // can be watched: frame N at game time N * dt, whatever the drawing takes, so it plays the
    // frames a headless run plays.
    const bool scripted = !options.ridePath.empty();
    std::unique_ptr<Clock> clock;
    if (scripted) {
        clock = std::make_unique<FixedClock>(options.dt);
    } else {
        clock = std::make_unique<RealClock>();
    }
    auto game = GameWindow::Create(options, windowOptions, false, std::move(clock), error);
    if (!game) return Fail(error);
    Engine& engine = game->engine();
    std::unique_ptr<FrameLoop> loop;
    CappedFrameLoop* capped = nullptr;
    if (scripted) {
        loop = std::make_unique<PacedFrameLoop>(options.dt);
        // Work handed to a thread is awaited in its frame, as in an unpaced headless run, unless
        // the radio answers in real time (then headless is paced and awaits nothing either).
        if (!RunsInRealTime(BluetoothLink::LocalRadio().Kind())) {
            engine.SetAwaitsBackgroundWork(true);
        }
    } else {
        auto own = MakeCappedLoop(game->window(), windowOptions.fps);
        capped = own.get();
        loop = std::move(own);
    }
    const std::string& shot = windowOptions.screenshotPath;
    game->pipeline().SetCaptureWhen([&](Engine& e) { return !shot.empty() && e.quitRequested(); });
    loop->Run([&] {
        if (game->ended()) return false;
        if (options.frames > 0 && engine.time().frameCount() + 1 >= options.frames) engine.Quit();
        game->StepFrame();
        return true;
    });
    if (capped) {
        char line[96];
        std::snprintf(line, sizeof line, "window: %lld frames in %.2f s (%.1f fps)",
                      capped->frames(), capped->seconds(),
                      capped->seconds() > 0 ? double(capped->frames()) / capped->seconds() : 0.0);
        Log::Info(line);
    }
    Log::Flush();
    return SaveScreenshot(shot, game->pipeline().lastCapture()) ? 0 : 2;
}

#endif

int RunHeadlessRendered(const RunOptions& options, const WindowOptions& windowOptions) {
    std::string error;
    auto window = Window::Open(SettingsOf(windowOptions, true), error);
    if (!window) return Fail(error);
    auto session = Session::Create(options, std::make_unique<FixedClock>(options.dt), error);
    if (!session) return Fail(error);
    Engine& engine = session->engine();
    auto pipeline = RenderPipeline::Create(*window, error);
    if (!pipeline) return Fail(error);
    pipeline->Attach(engine);
    pipeline->SetPresent(false);
    const std::string& shot = windowOptions.screenshotPath;
    pipeline->SetCaptureWhen([&](Engine& e) { return !shot.empty() && e.quitRequested(); });
    engine.gui().SetScreenSize(windowOptions.width, windowOptions.height);

    while (!engine.ended() &&
           (options.frames == 0 || engine.time().frameCount() < options.frames)) {
        if (!shot.empty() && options.frames > 0 &&
            engine.time().frameCount() + 1 == options.frames) {
            pipeline->CaptureNextFrame();
        }
        engine.Step();
    }
    const long long frames = engine.time().frameCount();
    engine.Shutdown();
    Log::Flush();
    pipeline->Detach();
    std::printf(
        "Rendered run of scene \"%s\": %lld frames drawn at %d x %d on %s, %.3f s of game "
        "time.%s%s\n",
        options.scene.c_str(), frames, windowOptions.width, windowOptions.height,
        window->videoDriver().c_str(), engine.time().time(),
        shot.empty() ? "" : " Screenshot: ", shot.c_str());
    return SaveScreenshot(shot, pipeline->lastCapture()) ? 0 : 2;
}

}  // namespace Tarnivo
