// Running a scene in a window: the real-clock loop a player plays (keyboard-pedalled virtual
// trainer, virtual phone, sound, F11 for full screen), and the headless rendered run that draws
// the same frames offscreen on a fixed clock (tests, the README's pictures). Both start from a
// Session; the game plays exactly as it does headless, only drawn.
#pragma once

#include <string>

#include "app/HeadlessRun.h"

namespace Tarnivo {

struct WindowOptions {
    int width = 1280, height = 720;
    bool fullscreen = false;
    std::string screenshotPath;  // a PNG of the last frame, written at the end; optional
    bool noGyro = false;         // the virtual phone stays upright
};

// Plays in a window until the game quits or the window is closed. Returns the exit code: 0, or 2
// (with a message on stderr) when no display or no OpenGL 3.3 context can be had, or the run
// cannot start.
int RunWindowed(const RunOptions& options, const WindowOptions& window);

// Runs headless on a fixed clock, rendering each frame offscreen; the last one can be saved.
// Exit codes as RunHeadless.
int RunHeadlessRendered(const RunOptions& options, const WindowOptions& window);

// The keys of the window, one line each (for --help and the README).
const char* WindowKeysHelp();

}  // namespace Tarnivo
