// FuzzCheck and the table of targets.
#include <cstdio>
#include <cstdlib>

#include "FuzzTargets.h"

namespace Tarnivo {

void FuzzCheck(bool ok, std::string_view what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace Tarnivo
