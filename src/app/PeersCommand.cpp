#include "app/PeersCommand.h"

#include <cstdio>

#include "app/PeerServerCommand.h"
#include "platform/bluetooth/AdapterScript.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/script/RideScript.h"

namespace Tarnivo {

int RunPeersCommand(const std::string& listen, const std::string& ridePath, double idleSeconds) {
    PeerServerCommandOptions options;
    options.listen = listen;
    options.idleSeconds = idleSeconds;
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
                return ridePath + ": " + *problem;
            }
            // Devices the sim radio hosts in any number must still fit the protocol's messages.
            std::vector<VirtualPeer*> peers;
            for (const auto& p : world.Peers()) peers.push_back(p.get());
            if (auto problem = PeerServer::DevicesProblem(peers)) {
                return ridePath + ": " + *problem;
            }
            return std::nullopt;
        };
    }
    return RunPeerServerCommand(options);
}

}  // namespace Tarnivo
