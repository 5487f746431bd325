#include "platform/math/Vector3.h"

#include <charconv>

namespace Tarnivo {

float Vector3::Angle(const Vector3& a, const Vector3& b) {
    // atan2 of |a x b| and a . b stays accurate near 0 and 180 degrees, where acos of the
    // normalised dot product loses most of its digits.
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double dot = ax * bx + ay * by + az * bz;
    return static_cast<float>(std::atan2(cross, dot) * (180.0 / 3.14159265358979323846));
}

namespace {

void AppendFixed2(std::string& out, float value) {
    // The largest float takes 39 digits before the point, so 64 characters always suffice.
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2).ptr;
    std::string_view text(buf, static_cast<size_t>(end - buf));
    // A small negative value rounds to "-0.00"; in a log line that reads as noise.
    if (text == "-0.00") text = "0.00";
    out += text;
}

}  // namespace

std::string ToString(const Vector3& v) {
    std::string out = "(";
    AppendFixed2(out, v.x);
    out += ", ";
    AppendFixed2(out, v.y);
    out += ", ";
    AppendFixed2(out, v.z);
    out += ")";
    return out;
}

}  // namespace Tarnivo
