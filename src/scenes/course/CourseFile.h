// The course file: road pieces, course sections with their start and end markers, and the items
// placed along the road, read from JSON (docs/course-format.md) into plain values. Reading checks
// every entry and names the file, the entry and the problem. Knows nothing of scenes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Vector3.h"

namespace Tarnivo {

struct CoursePose {
    Vector3 position{};
    Vector3 rotation{};  // Euler angles, degrees
};

struct CourseBox {
    Vector3 position{};
    Vector3 rotation{};
    Vector3 size{1, 1, 1};
};

// The highest friction level a course section may ask of the trainer.
inline constexpr int kMaxSectionFriction = 10;

struct CourseSection {
    std::string name;
    CoursePose start, end;
    std::optional<CourseBox> entry;  // trigger marking the section's entry
    std::optional<int> friction;     // the trainer's friction level in it (0 to the maximum)
};

struct CourseRoadPiece {
    CourseBox box;
    std::string section;
};

enum class CourseItemKind {
    Diamond,
    Checkpoint,
    VibrationOn,
    VibrationOff,
    FrictionZone,
    FallZone,
    End,
    Finish,
    FinishApproach,
    ReplayReveal,
    CoinSpawner,
    Decoration,
    Particles
};

struct CourseItem {
    CourseItemKind kind;
    CourseBox box;        // position always; rotation and size where the kind has them
    std::string section;  // optional: parent section
    int period = 20;      // coin_spawner
    int maxLive = 8;      // coin_spawner: untaken copies at most, 1 or more
    int level = 0;        // friction_zone
    Color color = Color::white();
    Vector3 spin{};             // decoration: degrees per frame
    std::string shape = "box";  // decoration: box, sphere, cylinder, capsule
    std::string name;           // decoration: the object's name (the scene looks some up)
};

struct CourseSpec {
    std::string name;
    double speedfilter = 0;  // metres of score per second of run time
    Color roadColor{0.35f, 0.35f, 0.38f, 1};
    std::vector<CourseSection> sections;
    std::vector<CourseRoadPiece> road;
    std::vector<CourseItem> items;
};

// `error` is "ENTRY: PROBLEM" for text, "FILE: ENTRY: PROBLEM" for a file.
std::optional<CourseSpec> ParseCourse(const std::string& text, std::string& error);
std::optional<CourseSpec> LoadCourse(const std::string& path, std::string& error);

// The kind's name in the file ("diamond", "checkpoint", ...).
const char* CourseItemKindName(CourseItemKind kind);

}  // namespace Tarnivo
