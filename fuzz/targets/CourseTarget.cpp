// The course file as a user hands it over: any text. A course that parses holds only what the
// scene builder can place.
#include <cmath>
#include <string>

#include "FuzzTargets.h"
#include "scenes/course/CourseFile.h"

namespace Tarnivo {

namespace {

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

int FuzzCourse(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<CourseSpec> course = ParseCourse(text, error);
    if (!course) {
        FuzzCheck(!error.empty(), "a refused course says why");
        return 0;
    }
    for (const CourseRoadPiece& piece : course->road) {
        FuzzCheck(Finite(piece.box.position) && Finite(piece.box.size),
                  "road pieces have finite positions and sizes");
    }
    for (const CourseItem& item : course->items) {
        FuzzCheck(Finite(item.box.position), "items have finite positions");
        FuzzCheck(CourseItemKindName(item.kind) != nullptr, "every item kind has a name");
    }
    return 0;
}

}  // namespace Tarnivo
