// `tarnivo peers`: serves the virtual peers over TCP for the tcp radio of other tarnivo runs.
#pragma once

#include <string>

namespace Tarnivo {

// Serves until SIGINT or SIGTERM; `ridePath` (optional) configures the devices from a ride script's
// trainer and peers sections, and is refused when its devices do not fit the protocol's messages.
// A session silent for `idleSeconds` is closed. Returns the exit code (2 with a message for bad
// input).
int RunPeersCommand(const std::string& listen, const std::string& ridePath, double idleSeconds);

}  // namespace Tarnivo
