// The scene "Game" and its settings: which course file it builds, the workout ridden over it, and
// where its rides are kept.
#pragma once

#include <string>

namespace Tarnivo {

// The course the next load of "Game" builds; empty: the shipped course.
void SetGameCoursePath(std::string path);
// The workout the next load of "Game" rides over its course; empty: none.
void SetGameWorkoutPath(std::string path);
// The folder where the Game scene keeps each run's ride; empty (as before the program sets it):
// runs are not recorded.
void SetGameRidesFolder(std::string folder);
// The folder where each saved ride is also written as ID.fit; empty: nowhere.
void SetGameExportFolder(std::string folder);

}  // namespace Tarnivo
