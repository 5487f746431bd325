/*
 * Serves the virtual peers, first loading the optional ride script and passing its device setup on
 * as a callback that runs before serving starts.
 */
#include "app/PeersCommand.h"

#include <cstdio>

#include "app/PeerServerCommand.h"
#include "platform/bluetooth/AdapterScript.h"
#include "platform/script/RideScript.h"

namespace Tarnivo {

int RunPeersCommand(const std::string& listen, const std::string& ridePath) {
    PeerServerCommandOptions options;
    options.listen = listen;
    // Declared outside the if because the callback holds a reference to it and runs later, inside
    // RunPeerServerCommand.
    std::optional<RideScript> script;
    if (!ridePath.empty()) {
        std::string error;
        script = LoadRideScript(ridePath, error);
        if (!script) {
            std::fprintf(stderr, "tarnivo: %s\n", error.c_str());
            return 2;
        }
        options.configure = [&script,
                             ridePath](VirtualPeerWorld& world) -> std::optional<std::string> {
            // A peer server has no adapter of the player's: the radio section is read and unused.
            AdapterScript unused;
            if (auto problem = ApplyDeviceSections(*script, world, unused)) {
                // The path is added so the error names the script at fault.
                return ridePath + ": " + *problem;
            }
            return std::nullopt;
        };
    }
    return RunPeerServerCommand(options);
}

}  // namespace Tarnivo
