// Running a scene in a window: the real-clock loop a player plays (keyboard-pedalled virtual
// trainer, virtual phone, sound, F11 for full screen), and the headless rendered run that draws
// the same frames offscreen on a fixed clock (tests, the README's pictures). Both start from a
// Session; the game plays exactly as it does headless, only drawn.
#pragma once

#include <memory>
#include <string>

#include "app/HeadlessRun.h"
#include "app/VirtualPedals.h"
#include "platform/time/Time.h"

namespace Tarnivo {

class AttitudeSource;
class AudioPlayer;
class Engine;
class InputSource;
class PermissionPrompt;
class RenderPipeline;
class SdlInput;
class Session;
class Window;

struct WindowOptions {
    int width = 1280, height = 720;
    bool fullscreen = false;
    std::string screenshotPath;  // a PNG of the last frame, written at the end; optional
    bool noGyro = false;         // the virtual phone stays upright
    // Frames a second at most in a window: kDisplayFps for the display's refresh rate (60 when it
    // is unknown), 0 for no cap (and no vsync).
    static constexpr int kDisplayFps = -1;
    int fps = kDisplayFps;
};

// One game in a window, wired as a player gets it: the session's engine drawn by the render
// pipeline, SDL input with the virtual phone, sound, F11, and the keyboard pedals on the virtual
// trainer. The window run loops over StepFrame; tests drive it frame by frame offscreen.
class GameWindow {
  public:
    // Null, with `error` set (a message for the user), when no window or no run can be had.
    // `offscreen`: SDL's offscreen driver, nothing shown, no sound.
    static std::unique_ptr<GameWindow> Create(const RunOptions& options,
                                              const WindowOptions& window, bool offscreen,
                                              std::unique_ptr<Clock> clock, std::string& error);
    ~GameWindow();

    // One frame: input, the engine's step (drawn), sound, then the pedals for the next frame.
    void StepFrame();
    bool ended() const;

    Engine& engine();
    Window& window() { return *window_; }
    RenderPipeline& pipeline() { return *pipeline_; }
    SdlInput& input() { return *input_; }
    // The "Allow NAME?" prompt that answers the window's permission questions.
    PermissionPrompt& permissionPrompt() { return *prompt_; }
    const VirtualPedals& pedals() const { return pedals_; }
    // The keyboard pedals the virtual trainer in this run.
    bool pedalled() const { return pedalled_; }

  private:
    GameWindow() = default;
    std::unique_ptr<Window> window_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<RenderPipeline> pipeline_;
    std::unique_ptr<AudioPlayer> audio_;
    std::unique_ptr<SdlInput> input_;
    std::unique_ptr<AttitudeSource> tilt_;  // the device's own tilt, where the platform has one
    std::unique_ptr<InputSource> scriptedInput_;  // a ride script's, in front of input_
    std::unique_ptr<PermissionPrompt> prompt_;
    VirtualPedals pedals_;
    bool pedalled_ = false;
};

// Plays in a window until the game quits or the window is closed, at most `window.fps` frames a
// second (vsync keeps the cap where it works, else the loop sleeps). With a ride script its input
// is the game's, on the fixed frame time paced to the wall clock, so the window plays the frames a
// headless run plays; Escape, Pause/Break and closing the window still quit. Returns the exit
// code: 0, or 2
// (with a message on stderr) when no display or no OpenGL 3.3 context can be had, or the run
// cannot start.
// In a browser the page's frames are called back: RunWindowed returns kStillRunning once the first
// is scheduled, and the run ends on its own later.
int RunWindowed(const RunOptions& options, const WindowOptions& window);
inline constexpr int kStillRunning = -1;

// Runs headless on a fixed clock, rendering each frame offscreen; the last one can be saved.
// Exit codes as RunHeadless.
int RunHeadlessRendered(const RunOptions& options, const WindowOptions& window);

// The keys of the window, one line each (for --help and the README).
const char* WindowKeysHelp();
// The gamepad's controls, a paragraph (for --help and the README).
const char* GamepadHelp();

}  // namespace Tarnivo
