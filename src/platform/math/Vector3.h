// Vector3: a 3D vector of 32-bit floats, for positions (world units, shown as metres), directions
// and Euler angles (degrees). The world is left-handed, y up, z forward, x right.
// Depends on MathUtil only. Plain value type: no allocation, no state beyond its three components.
#pragma once

#include <cmath>
#include <string>

#include "platform/math/MathUtil.h"

namespace Tarnivo {

struct Vector3 {
    float x = 0, y = 0, z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 down() { return {0, -1, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
    static constexpr Vector3 back() { return {0, 0, -1}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 left() { return {-1, 0, 0}; }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    constexpr Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    constexpr Vector3& operator*=(float s) { return *this = *this * s; }
    constexpr Vector3& operator/=(float s) { return *this = *this / s; }
    // Exact componentwise comparison; use ApproxEqual for computed values.
    constexpr bool operator==(const Vector3&) const = default;

    // Length; summed in double so neither tiny nor huge components underflow or overflow.
    float Magnitude() const {
        return static_cast<float>(std::sqrt(double(x) * x + double(y) * y + double(z) * z));
    }
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    // Unit vector in the same direction; the zero vector stays zero.
    Vector3 Normalized() const {
        const double m = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        if (m == 0.0) return zero();
        return {static_cast<float>(x / m), static_cast<float>(y / m), static_cast<float>(z / m)};
    }

    static constexpr float Dot(const Vector3& a, const Vector3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    // Cross(up, forward) == right, as the left-handed axes are laid out.
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
    // a at t = 0, b at t = 1 (both exact); t is clamped to [0, 1].
    static constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
        t = Clamp(t, 0.0f, 1.0f);
        return a * (1.0f - t) + b * t;
    }
    // Unsigned angle between a and b in degrees, [0, 180]; 0 when either is zero.
    static float Angle(const Vector3& a, const Vector3& b);
    // Componentwise product.
    static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) {
        return {a.x * b.x, a.y * b.y, a.z * b.z};
    }
};

constexpr Vector3 operator*(float s, const Vector3& v) {
    return v * s;
}

// True when every component of a and b differs by at most eps.
inline bool ApproxEqual(const Vector3& a, const Vector3& b, float eps = 1e-5f) {
    return Approximately(a.x, b.x, eps) && Approximately(a.y, b.y, eps) &&
           Approximately(a.z, b.z, eps);
}

// "(x, y, z)" with two decimals each, e.g. "(1.00, 2.50, -3.00)"; independent of the C locale.
std::string ToString(const Vector3& v);

}  // namespace Tarnivo
