// `tarnivo rides`: lists the recorded rides, or writes one as a FIT or TCX file.
#pragma once

#include <string>

namespace Tarnivo {

struct RidesOptions {
    std::string folder;    // empty: the default rides folder
    std::string exportId;  // empty: list the rides
    std::string format;    // fit or tcx
    std::string out;
};

// Returns the exit code: 0, 1 when the ride cannot be read or the file written, 2 for bad options.
int RunRidesCommand(const RidesOptions& options);

}  // namespace Tarnivo
