// The table of every target body; only programs that run them all (test_fuzz) link it, so each
// libFuzzer program links the code of its own target alone.
#include "FuzzTargets.h"

namespace Tarnivo {

std::span<const FuzzTarget> FuzzTargets() {
    static constexpr FuzzTarget kTargets[] = {
        {"ride_script", FuzzRideScript},
        {"course", FuzzCourse},
        {"prefs", FuzzPrefs},
        {"peer_server", FuzzPeerServer},
        {"peer_client", FuzzPeerClient},
        {"framing_terminator", FuzzTerminatorFraming},
        {"framing_fixed_length", FuzzFixedLengthFraming},
        {"framing_length", FuzzLengthFraming},
        {"framing_custom", FuzzCustomFramer},
        {"trainer_values", FuzzTrainerValues},
        {"fitness_values", FuzzFitnessValues},
        {"ride_file", FuzzRideFile},
        {"sdp_answer", FuzzSdpAnswer},
        {"web_service_table", FuzzWebServiceTable},
    };
    return kTargets;
}

}  // namespace Tarnivo
