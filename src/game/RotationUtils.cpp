#include "game/RotationUtils.h"

#include <cmath>

#include "platform/math/MathUtil.h"

namespace Tarnivo {

namespace {

// A back direction whose horizontal part is this small (unit vector) is taken as lying flat: the
// look rotation has no sideways axis to measure the wheel against.
constexpr float kFlatHorizontal = 1e-4f;

}  // namespace

const Quaternion RotationUtils::engineOffset = Quaternion::Euler(1.5707964f * kRad2Deg, 0.0f, 0.0f);

float RotationUtils::Modulo(float a, float b) {
    const float r = a - std::floor(a / b) * b;
    // The quotient can round across a whole number for an a just below 0 or just below b.
    if (b > 0.0f && r >= b) return 0.0f;
    return r;
}

float RotationUtils::GetWheelAxisFromAttitude(Quaternion attitude) {
    // Right-handed device frame into the engine's left-handed one.
    const Quaternion a{-attitude.x, -attitude.y, attitude.z, attitude.w};
    const Quaternion q = engineOffset * a;
    const Vector3 up = q * Vector3::up();
    const Vector3 fwd = q * Vector3::forward();

    const Vector3 f = fwd.Normalized();
    if (std::sqrt(f.x * f.x + f.z * f.z) <= kFlatHorizontal) return 0.0f;

    const Quaternion look = Quaternion::LookRotation(fwd, Vector3::up());
    const Vector3 p = Quaternion::Inverse(look) * up;
    const float angle = std::atan2(p.y, p.x) * 57.29578f - 270.0f;
    return Modulo(angle, 360.0f) * -divide90 + 2.0f;
}

}  // namespace Tarnivo
