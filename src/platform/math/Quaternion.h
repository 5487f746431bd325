// Quaternion: a rotation as (x, y, z, w) of 32-bit floats with the Hamilton product, read in the
// left-handed world (y up, z forward): a positive angle about y turns forward toward right.
// Euler angles are degrees, applied z first, then x, then y. Depends on Vector3 and MathUtil.
// Plain value type; nothing here may return NaN for finite input, degenerate cases included.
#pragma once

#include <cstdint>

#include "platform/math/Vector3.h"

namespace Tarnivo {

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

    // Hamilton product: (a * b) rotates by b first, then by a.
    constexpr Quaternion operator*(const Quaternion& b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
                w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
    }
    // v rotated by this quaternion (q v q^-1); a non-unit quaternion rotates without scaling and
    // the zero quaternion leaves v as it is.
    Vector3 operator*(const Vector3& v) const {
        const float n = x * x + y * y + z * z + w * w;
        if (n == 0.0f) return v;
        // q v q^-1 expanded: v + w t + u x t with u = (x, y, z) and t = (2 / |q|^2) (u x v).
        const Vector3 u(x, y, z);
        const Vector3 t = Vector3::Cross(u, v) * (2.0f / n);
        return v + t * w + Vector3::Cross(u, t);
    }
    // Exact componentwise comparison; use ApproxEqual for computed rotations.
    constexpr bool operator==(const Quaternion&) const = default;

    // Rotation by Euler angles in degrees: about z, then x, then y (q = qy * qx * qz).
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(const Vector3& degrees) {
        return Euler(degrees.x, degrees.y, degrees.z);
    }
    // Rotation of angleDegrees about axis (any length); identity for a zero axis.
    static Quaternion AngleAxis(float angleDegrees, const Vector3& axis);
    // Conjugate over squared norm; identity for the zero quaternion, which has no inverse.
    static Quaternion Inverse(const Quaternion& q);
    // Rotation whose z axis is forward, x axis normalise(up x forward) and y axis z x x.
    // A zero forward gives identity; forward parallel to up (or a zero up) gives the shortest
    // rotation from (0, 0, 1) to forward.
    static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::up());
    // Shortest rotation turning the direction of from onto the direction of to; identity when
    // either is zero. Opposite directions turn half a circle, about up where it is perpendicular.
    static Quaternion FromToRotation(const Vector3& from, const Vector3& to);

    // Euler angles in degrees, each in [0, 360), such that Euler(eulerAngles()) is this rotation.
    // At the poles (x at 90 or 270) only y - z or y + z is defined, and z reads 0.
    Vector3 eulerAngles() const;
    // Unit quaternion of the same rotation; identity for the zero quaternion.
    Quaternion Normalized() const;
    // The rotation q applied n times (n >= 0), worked out at once about its axis, in double
    // precision: q itself for n = 1, identity for n = 0.
    static Quaternion Power(const Quaternion& q, std::int64_t n);

    static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    // Angle in degrees, [0, 180], of the rotation that takes a to b.
    static float Angle(const Quaternion& a, const Quaternion& b);
    // Spherical interpolation along the shorter arc, a at t = 0, b at t = 1; t is clamped to
    // [0, 1] and the result is a unit quaternion.
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
};

// True when a and b match componentwise within eps; q and -q are the same rotation and match.
bool ApproxEqual(const Quaternion& a, const Quaternion& b, float eps = 1e-5f);

}  // namespace Tarnivo
