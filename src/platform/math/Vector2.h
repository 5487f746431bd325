// Vector2: a 2D vector of 32-bit floats (scroll positions, sizes in GUI pixels).
// Depends on nothing. Plain value type.
#pragma once

namespace Tarnivo {

struct Vector2 {
    float x = 0, y = 0;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    // Exact componentwise comparison.
    constexpr bool operator==(const Vector2&) const = default;
};

}  // namespace Tarnivo
