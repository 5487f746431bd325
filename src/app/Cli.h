// The command line of the tarnivo program: play, scene NAME, scenes, and the headless runner.
#pragma once

namespace Tarnivo {

// Parses the arguments, runs what they ask and returns the process exit code (2 for bad input),
// or kStillRunning (WindowRun.h) when a browser's frames go on after it returns.
int RunCommandLine(int argc, char** argv);

}  // namespace Tarnivo
