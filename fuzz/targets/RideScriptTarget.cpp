// The ride script as a user hands it over: any text. A script that parses must also configure a
// fresh peer world and adapter and play as the input source without trouble.
#include <cmath>
#include <string>

#include "FuzzTargets.h"
#include "platform/bluetooth/AdapterScript.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/script/RideScript.h"

namespace Tarnivo {

int FuzzRideScript(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<RideScript> script = ParseRideScript(text, error);
    if (!script) {
        FuzzCheck(!error.empty(), "a refused ride script says why");
        return 0;
    }
    VirtualPeerWorld world;
    AdapterScript adapter;
    FuzzCheck(!ApplyDeviceSections(*script, world, adapter).has_value(),
              "the device sections of a parsed script configure a fresh world and adapter");

    // A few frames across the script's times, as a headless run polls them.
    double last = 0;
    for (const auto& k : script->keys) last = std::fmax(last, k.to);
    for (const auto& c : script->click) last = std::fmax(last, c.t);
    for (const auto& p : script->pointer) last = std::fmax(last, p.to);
    ScriptedInput input(std::move(*script));
    InputFrame frame;
    const double times[] = {0, 0.5, 1, last / 2, last, last + 1};
    for (double t : times) {
        if (std::isfinite(t)) input.Poll(t, frame);
    }
    return 0;
}

}  // namespace Tarnivo
