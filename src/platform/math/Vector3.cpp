#include "platform/math/Vector3.h"

#include "platform/math/NumberText.h"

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
    const size_t at = out.size();
    AppendFixed(out, value, 2);
    // A small negative value rounds to "-0.00"; in a log line that reads as noise.
    if (out.compare(at, std::string::npos, "-0.00") == 0) out.erase(at, 1);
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
