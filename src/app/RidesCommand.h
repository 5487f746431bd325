// `tarnivo rides`: lists the recorded rides, or writes one as a FIT or TCX file.
#pragma once

#include <string>

namespace Tarnivo {

struct RidesOptions {
    std::string folder;    // empty: the default rides folder
    std::string exportId;  // empty: list the rides
    std::string format;    // fit or tcx
    std::string out;       // a new name, or a file replaced only with `force`
    bool force = false;
};

// Returns the exit code: 0, 1 when the ride cannot be read or the file written (--out names a
// folder, a pipe, a device, a file of the rides folder, or a file without `force`), 2 for bad
// options.
int RunRidesCommand(const RidesOptions& options);

}  // namespace Tarnivo
