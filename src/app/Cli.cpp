#include "app/Cli.h"

namespace Tarnivo {
int RunCommandLine(int, char**) { return 0; }
}  // namespace Tarnivo
