// What the process's own adapter does by game time: the ride script's "radio" section. The package
// applies it to every radio it holds once per frame; a peer server, which has no adapter of the
// player's, reads it and leaves it unused. Plain data.
#pragma once

#include <utility>
#include <vector>

#include "platform/bluetooth/peers/Timeline.h"

namespace Tarnivo {

struct AdapterScript {
    // At each time (seconds, never decreasing) the adapter is switched on or off, as a player
    // would; between switches the program may switch it itself (EnableBluetooth).
    std::vector<std::pair<double, bool>> switches;
    // While true, scans refuse to start (Scan returns false).
    Timeline<bool> scanRefused{false};
};

}  // namespace Tarnivo
