#include "app/WindowRun.h"

#include <imgui.h>

#include <cstdio>
#include <memory>

#include "app/Session.h"
#include "app/VirtualPedals.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/input/sdl/SdlInput.h"
#include "platform/log/Log.h"
#include "platform/render/AudioPlayer.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/Window.h"

namespace Tarnivo {

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "tarnivo: %s\n", message.c_str());
    return 2;
}

// The keyboard pedals the virtual box unless a ride script or another radio supplies the speed.
bool PedalsTheVirtualTrainer(const RunOptions& options) {
    return options.ridePath.empty() && (options.trainer == "auto" || options.trainer == "sim");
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

WindowSettings SettingsOf(const WindowOptions& w, bool offscreen) {
    WindowSettings s;
    s.width = w.width;
    s.height = w.height;
    s.fullscreen = w.fullscreen && !offscreen;
    s.offscreen = offscreen;
    return s;
}

}  // namespace

const char* WindowKeysHelp() {
    return "Keys: hold Space to pedal the virtual trainer; A / D tilt the virtual phone (or drag "
           "with the right mouse button); Left / Right turn, Up rolls on at walking pace; click or "
           "tap the on-screen buttons (hold < and > to steer); F11 toggles full screen; Escape or "
           "Pause/Break quits (the trainer is put back to rest first).";
}

int RunWindowed(const RunOptions& options, const WindowOptions& windowOptions) {
    std::string error;
    auto window = Window::Open(SettingsOf(windowOptions, false), error);
    if (!window) return Fail(error);
    auto session = Session::Create(options, std::make_unique<RealClock>(), error);
    if (!session) return Fail(error);
    Engine& engine = session->engine();
    auto pipeline = RenderPipeline::Create(*window, error);
    if (!pipeline) return Fail(error);
    auto audio = AudioPlayer::Open();

    SdlInput input(engine);
    input.phone().SetLocked(windowOptions.noGyro);
    input.SetEventHook([&](const SDL_Event& e) {
        pipeline->imgui().ProcessEvent(e);
        if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_F11 && !e.key.repeat) {
            window->ToggleFullscreen();
        }
        return false;
    });
    input.SetPointerOwnedElsewhere([&] { return pipeline->imgui().WantsPointer(); });
    engine.SetInputSource(&input);
    pipeline->Attach(engine);

    const bool pedalled = PedalsTheVirtualTrainer(options);
    TrainerBox& box = BluetoothLink::VirtualPeers().Trainer();
    VirtualPedals pedals;
    if (pedalled) {
        pipeline->SetOverlay([&] {
            char line[128];
            std::snprintf(line, sizeof line, "Virtual trainer: %d (%.1f m/s)  -  hold Space to pedal",
                          pedals.reported(), double(pedals.speed()) / 8.0);
            const ImVec2 screen = ImGui::GetIO().DisplaySize;
            ImFont* font = pipeline->imgui().guiFont();
            const float size = std::max(14.0f, 20.0f * screen.y / 720.0f);
            ImGui::GetForegroundDrawList()->AddText(font, size, ImVec2(12, screen.y - size - 10),
                                                    IM_COL32(255, 255, 255, 230), line);
        });
    }
    const std::string& shot = windowOptions.screenshotPath;
    pipeline->SetCaptureWhen([&](Engine& e) { return !shot.empty() && e.quitRequested(); });

    while (!engine.ended()) {
        int w = 0, h = 0;
        window->WindowSize(w, h);
        engine.gui().SetScreenSize(w, h);
        if (options.frames > 0 && engine.time().frameCount() + 1 >= options.frames) engine.Quit();
        engine.Step();
        audio->Update(engine);
        if (pedalled && !engine.ended()) {
            pedals.Step(engine.time().deltaTime(), engine.input().GetKey(Key::Space));
            box.SetPedalledSpeed(pedals.reported());
        }
    }
    if (pedalled) box.SetPedalledSpeed(std::nullopt);
    engine.SetInputSource(nullptr);
    pipeline->Detach();
    return SaveScreenshot(shot, pipeline->lastCapture()) ? 0 : 2;
}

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

    while (!engine.ended() && (options.frames == 0 || engine.time().frameCount() < options.frames)) {
        if (!shot.empty() && options.frames > 0 && engine.time().frameCount() + 1 == options.frames) {
            pipeline->CaptureNextFrame();
        }
        engine.Step();
    }
    const long long frames = engine.time().frameCount();
    engine.Shutdown();
    pipeline->Detach();
    std::printf("Rendered run of scene \"%s\": %lld frames drawn at %d x %d on %s, %.3f s of game "
                "time.%s%s\n",
                options.scene.c_str(), frames, windowOptions.width, windowOptions.height,
                window->videoDriver().c_str(), engine.time().time(),
                shot.empty() ? "" : " Screenshot: ", shot.c_str());
    return SaveScreenshot(shot, pipeline->lastCapture()) ? 0 : 2;
}

}  // namespace Tarnivo
