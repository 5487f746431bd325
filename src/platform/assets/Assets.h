// Where the program's own files (courses, sounds, fonts) are: $TARNIVO_ASSETS when set, else an
// assets folder beside the executable or up to three folders above it (a build tree), else the
// source tree the program was built from.
#pragma once

#include <string>

namespace Tarnivo {

// The full path of `relative` (e.g. "courses/lakeside.json") in the first assets folder that
// has it; the path in the first candidate folder when none has it (so errors name a real place).
std::string AssetPath(const std::string& relative);

}  // namespace Tarnivo
