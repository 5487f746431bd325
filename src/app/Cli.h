// The command line of the tarnivo program: play, scene NAME, scenes, and the headless runner.
#pragma once

namespace Tarnivo {

// Parses the arguments, runs what they ask and returns the process exit code (2 for bad input).
int RunCommandLine(int argc, char** argv);

}  // namespace Tarnivo
