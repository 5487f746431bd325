// The course file as a user hands it over: any text. A course that parses holds only what the
// scene builder can place, within the limits that keep its building small.
#include <cmath>
#include <string>

#include "FuzzTargets.h"
#include "scenes/course/CourseFile.h"

namespace Tarnivo {

namespace {

// False for NaN as well as for either infinity, in one component or more.
bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The limit is inclusive and applies to both signs. NaN compares false with everything, so a
// vector holding one fails here too.
bool Within(const Vector3& v, double limit) {
    return std::fabs(v.x) <= limit && std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
}

}  // namespace

// Refusal is an accepted outcome as long as it carries a reason; the limits are checked only on a
// course that parsed.
int FuzzCourse(const std::uint8_t* data, std::size_t size) {
    // Built from pointer and length, so zero bytes inside the input reach the parser and no
    // terminator is needed.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<CourseSpec> course = ParseCourse(text, error);
    if (!course) {
        FuzzCheck(!error.empty(), "a refused course says why");
        return 0;
    }
    FuzzCheck(course->sections.size() <= kMaxCourseSections &&
                  course->road.size() <= kMaxCourseRoadPieces &&
                  course->items.size() <= kMaxCourseItems,
              "a course's counts are within their limits");
    FuzzCheck(course->speedfilter >= 0 && course->speedfilter <= kMaxSpeedfilter,
              "the speedfilter is within its limits");
    double length = 0;
    for (const CourseRoadPiece& piece : course->road) {
        // Runs before the range check so that a NaN or infinity is reported as such.
        FuzzCheck(Finite(piece.box.position) && Finite(piece.box.size),
                  "road pieces have finite positions and sizes");
        FuzzCheck(Within(piece.box.position, kMaxCourseReach) &&
                      Within(piece.box.size, kMaxCourseBoxSize),
                  "road pieces lie within the course's reach and sizes");
        // Only the z size counts towards the road: pieces of 10 and 15 add up to 25 wherever they
        // are placed.
        length += piece.box.size.z;
    }
    FuzzCheck(length <= kMaxCourseRoadLength, "the road is no longer than its limit");
    for (const CourseItem& item : course->items) {
        // Only the position is tested here; a NaN in the size is still caught by the range check
        // that follows.
        FuzzCheck(Finite(item.box.position), "items have finite positions");
        FuzzCheck(
            Within(item.box.position, kMaxCourseReach) && Within(item.box.size, kMaxCourseBoxSize),
            "items lie within the course's reach and sizes");
        FuzzCheck(CourseItemKindName(item.kind) != nullptr, "every item kind has a name");
    }
    return 0;
}

}  // namespace Tarnivo
