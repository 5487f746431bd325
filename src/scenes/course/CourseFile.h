// The course file: road pieces, course sections with their start and end markers, and the items
// placed along the road, read from JSON (docs/course-format.md) into plain values. Reading checks
// every entry and names the file, the entry and the problem. Knows nothing of scenes.
#pragma once

#include <cstddef>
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

// What a course may ask. Far above any course meant to be ridden (the Lakeside course: 4 sections,
// 125 road pieces, 162 items, 1 km of road within 900 m of the start), low enough that the largest
// course allowed builds in seconds and in little memory: every object a course makes, the distance
// posts along its road included, is counted by these.
inline constexpr std::size_t kMaxCourseSections = 1000;
inline constexpr std::size_t kMaxCourseRoadPieces = 50000;
inline constexpr std::size_t kMaxCourseItems = 50000;
// Metres from the origin along each axis that every position keeps within.
inline constexpr double kMaxCourseReach = 100000;
// Metres a box may measure along each of its axes: a zone may still span the whole course.
inline constexpr double kMaxCourseBoxSize = 250000;
// Metres of road, the lengths of the road pieces added up (a distance post stands every 100 m).
inline constexpr double kMaxCourseRoadLength = 500000;
// Metres per second a run's distance may grow by: at the most, a run would need eleven days to
// reach the largest record the menu keeps (DataSave).
inline constexpr double kMaxSpeedfilter = 1000;
// Untaken copies a coin spawner may keep.
inline constexpr int kMaxCoinCopies = 1000;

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
