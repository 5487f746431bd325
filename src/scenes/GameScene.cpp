// The scene "Game", built from its course file in four steps: the behaviours that run the game
// (first, for the order of their steps), the course (scenes/game/GameCourse), the layout of the
// rider, cameras and pages (scenes/game/GameLayout), and the wiring that connects them
// (scenes/game/GameWiring).
#include "scenes/GameScene.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "game/RunRecording.h"
#include "game/WorkoutFile.h"
#include "platform/assets/Assets.h"
#include "platform/physics/PhysicsWorld.h"
#include "samples/SampleEscape.h"
#include "scenes/course/CourseFile.h"
#include "scenes/game/GameCourse.h"
#include "scenes/game/GameLayout.h"
#include "scenes/game/GameWiring.h"
#include "trainer/BLEServices.h"

namespace Tarnivo {

namespace {

std::string& CoursePathSetting() {
    static std::string path;
    return path;
}

std::string& WorkoutPathSetting() {
    static std::string path;
    return path;
}

std::string& RidesFolderSetting() {
    static std::string folder;
    return folder;
}

std::string& ExportFolderSetting() {
    static std::string folder;
    return folder;
}

// The run's behaviours come first (see AddGameRun), then the course, the layout, and the wiring
// that connects them.
void BuildGame(Scene& s) {
    std::string error;
    const std::string path =
        CoursePathSetting().empty() ? AssetPath("courses/lakeside.json") : CoursePathSetting();
    auto loaded = LoadCourse(path, error);
    if (!loaded) throw std::runtime_error(error);
    const CourseSpec& spec = *loaded;
    std::optional<WorkoutSpec> workout;
    if (!WorkoutPathSetting().empty()) {
        workout = LoadWorkout(WorkoutPathSetting(), error);
        if (!workout) throw std::runtime_error(error);
    }
    s.SetSystem(std::make_unique<PhysicsWorld>(s));

    const GameRun run = AddGameRun(s);
    const GameCourse course = BuildGameCourse(s, spec, path);
    const GameLayout layout = BuildGameLayout(s, spec);
    WireGame(s, run, course, layout, spec, path, RidesFolderSetting(),
             {workout, WorkoutPathSetting()});
    if (GameObject* recording = s.Find("RideRecording")) {
        if (auto* rides = recording->GetComponent<RunRecording>()) {
            rides->exportFolder = ExportFolderSetting();
        }
    }
    // Opened from the scene picker, Escape goes back to it, as in the sample scenes.
    BLEServices::Instance().leaveTo =
        SampleEscape::openedFromPicker ? SampleEscape::kPickerScene : "";
}

}  // namespace

void SetGameCoursePath(std::string path) {
    CoursePathSetting() = std::move(path);
}

void SetGameWorkoutPath(std::string path) {
    WorkoutPathSetting() = std::move(path);
}

void SetGameRidesFolder(std::string folder) {
    RidesFolderSetting() = std::move(folder);
}

void SetGameExportFolder(std::string folder) {
    ExportFolderSetting() = std::move(folder);
}

TARNIVO_SCENE("Game", "The riding game on the trainer", BuildGame);

}  // namespace Tarnivo
