// Scalar helpers shared by the math types and the game: angle conversion, tolerant comparison,
// clamping and wrapping of 32-bit floats.
// Depends on the standard library only. Knows nothing of the engine or the game; no state.
#pragma once

#include <cmath>

namespace Tarnivo {

inline constexpr float kPi = 3.14159265358979323846f;
// Multiply degrees by this to get radians.
inline constexpr float kDeg2Rad = kPi / 180.0f;
// Multiply radians by this to get degrees.
inline constexpr float kRad2Deg = 180.0f / kPi;

// True when a and b differ by at most eps (absolute; pick eps for the unit at hand).
inline bool Approximately(float a, float b, float eps = 1e-5f) {
    return std::fabs(a - b) <= eps;
}

// value limited to [lo, hi] (lo <= hi expected).
constexpr float Clamp(float value, float lo, float hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}

// t wrapped into [0, length) for length > 0: Repeat(370, 360) == 10, Repeat(-10, 360) == 350.
inline float Repeat(float t, float length) {
    float r = t - std::floor(t / length) * length;
    // The quotient can round across a whole number (t just below length, or a tiny negative t),
    // which leaves r a hair outside the range.
    if (r < 0.0f) r += length;
    if (r >= length) r = 0.0f;
    return r;
}

}  // namespace Tarnivo
