// The Game scene's wiring: the behaviours that run the game (the trainer bridge, the run's
// controller, the menu manager) and how they meet the course and the layout: every reference they
// hold, the behaviours attached to the rider and the pages, and what each button and key does.
// Wiring only: the course and the layout are built before it, and it builds no object of theirs.
#pragma once

#include <optional>
#include <string>

#include "game/WorkoutFile.h"
#include "platform/scene/Engine.h"
#include "scenes/course/CourseFile.h"
#include "scenes/game/GameCourse.h"
#include "scenes/game/GameLayout.h"

namespace Tarnivo {

class BikeManager;
class GameController;
class MenuManager;

// The behaviours that run the game, each on an object of its own.
struct GameRun {
    BikeManager* bridge = nullptr;
    GameController* gc = nullptr;
    MenuManager* menu = nullptr;
};

// Adds the run's behaviours, before anything else of the scene: start steps and per-frame steps
// run in the order behaviours were added, the menu manager reads the controller when it starts,
// the controller reads the bridge's ride speed of the same frame, and the rider's rig follows
// what the controller did.
GameRun AddGameRun(Scene& s);

// The workout ridden over the course, and the file it was read from (none: empty).
struct GameWorkout {
    std::optional<WorkoutSpec> spec;
    std::string path;
};

// Connects the run, the course and the layout; `path` is the course file the scene was built from,
// `ridesFolder` where each run's ride is kept (empty: not recorded).
void WireGame(Scene& s, const GameRun& run, const GameCourse& course, const GameLayout& ui,
              const CourseSpec& spec, const std::string& path, const std::string& ridesFolder,
              const GameWorkout& workout = {});

}  // namespace Tarnivo
