// Running a scene: the options of one run of the program and the loop that runs it headless.
#pragma once

#include <string>
#include <vector>

namespace Tarnivo {

struct RunOptions {
    std::string scene;            // registered scene name
    bool headless = false;
    long long frames = 0;         // 0: until the application quits
    double dt = 1.0 / 60.0;       // frame time of a headless run, seconds
    std::string ridePath;         // ride script, optional
    std::string tracePath;        // trace output, optional
    std::string prefsPath;        // preferences file; empty: the user's data folder
    std::string logPath;          // log file, optional
    std::string coursePath;       // the Game scene's course file; empty: the shipped one
    std::string trainer = "auto"; // auto, sim or tcp:HOST[:PORT]
    int screenWidth = 1280;       // the immediate-mode GUI's screen, until a window says otherwise
    int screenHeight = 720;
    std::vector<std::string> deniedPermissions;
    std::vector<std::string> deniedForGood;
};

// Runs the scene without a window and prints a summary. Returns the exit code: 0, or 2 (with a
// message on stderr) when the run cannot start.
int RunHeadless(const RunOptions& options);

}  // namespace Tarnivo
