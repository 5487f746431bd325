// The scene "Game" and its one setting: which course file it builds.
#pragma once

#include <string>

namespace Tarnivo {

// The course the next load of "Game" builds; empty: the shipped course.
void SetGameCoursePath(std::string path);

}  // namespace Tarnivo
