// `tarnivo peers`: runs a peer server in the foreground until SIGINT or SIGTERM. The command line
// is parsed elsewhere; this takes its options already split. Depends on PeerServer and the
// virtual peer world; owns no command-line parsing and no ride-script parsing.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace Tarnivo {

class VirtualPeerWorld;

struct PeerServerCommandOptions {
    // "A.B.C.D" or "A.B.C.D:PORT" (port 0: any free port); loopback unless asked otherwise.
    std::string listen = "127.0.0.1:47800";
    // Real seconds a session may stay silent (PeerServerOptions::idleSeconds).
    double idleSeconds = 15.0;
    // The devices to serve; null: the standard set, made for this run.
    VirtualPeerWorld* world = nullptr;
    // Applies the ride script's devices to the world before serving; returns an error text, or
    // nullopt when all was applied. Optional.
    std::function<std::optional<std::string>(VirtualPeerWorld&)> configure;
    // Called once the server listens, with its "A.B.C.D:PORT" (on the calling thread).
    std::function<void(const std::string& address)> onListening;
    std::ostream* out = nullptr;  // the listening line; std::cout when null
    std::ostream* err = nullptr;  // errors; std::cerr when null
};

// Prints "peer server listening on A.B.C.D:PORT", serves until SIGINT or SIGTERM, and returns 0;
// returns 2 with a message on err when the address is bad, the port is taken or configure fails.
// Installs its own SIGINT/SIGTERM handlers while it runs and restores the old ones after.
int RunPeerServerCommand(const PeerServerCommandOptions& options);

}  // namespace Tarnivo
