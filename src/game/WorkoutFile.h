// The workout file: a named list of steps, each a name, a length in seconds and the trainer's
// friction level for it, read from JSON (docs/workout-format.md) into plain values. Reading checks
// every entry and names the file, the entry and the problem, as the course file's reading does.
// Knows nothing of scenes or the trainer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Tarnivo {

// The trainer's friction levels, 0 to this; a course section's, a workout step's, the keys'.
inline constexpr int kMaxFrictionLevel = 10;
// What a workout may hold: far above any session ridden (a day of one-second steps would be
// 86400), low enough that the run view's lookups stay trivial.
inline constexpr std::size_t kMaxWorkoutSteps = 1000;
inline constexpr int kMaxWorkoutStepSeconds = 24 * 60 * 60;
// Characters of a name the run view shows; longer names are refused rather than cut.
inline constexpr std::size_t kMaxWorkoutNameLength = 80;

struct WorkoutStep {
    std::string name;
    int seconds = 0;   // 1 to kMaxWorkoutStepSeconds
    int friction = 0;  // 0 to kMaxFrictionLevel
};

struct WorkoutSpec {
    std::string name;
    std::vector<WorkoutStep> steps;  // at least one

    // The seconds of every step added up.
    double TotalSeconds() const;
};

// `error` is "ENTRY: PROBLEM" for text, "FILE: ENTRY: PROBLEM" for a file.
std::optional<WorkoutSpec> ParseWorkout(const std::string& text, std::string& error);
std::optional<WorkoutSpec> LoadWorkout(const std::string& path, std::string& error);

}  // namespace Tarnivo
