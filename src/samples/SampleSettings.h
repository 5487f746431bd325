// Settings of the sample scenes that come from the command line: the Low-Energy server address
// the consoles hand the Bluetooth package, and the framing a serial sample installs on its link.
// Set once before a scene loads; read by the samples at start. Main thread only.
#pragma once

#include <string>

namespace Tarnivo {

struct SampleSettings {
    // "A.B.C.D[:PORT]" of a `tarnivo peers` server (--le-server); empty: the samples set no
    // server address and stay on the radio the package has.
    static inline std::string leServer;
    // The framer a serial sample installs on its link instead of its own framing (--framer):
    // "MyStreamManager", or empty for the sample's own.
    static inline std::string framer;
};

}  // namespace Tarnivo
