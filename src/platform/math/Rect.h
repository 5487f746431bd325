// Rect: an axis-aligned screen rectangle (x, y, width, height) of 32-bit floats, in pixels of the
// immediate-mode GUI, y growing downward from the top-left corner.
// Depends on nothing. Plain value type; it knows nothing of the GUI that uses it.
#pragma once

namespace Tarnivo {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}

    // Right edge, x + width.
    constexpr float xMax() const { return x + width; }
    // Bottom edge, y + height.
    constexpr float yMax() const { return y + height; }
    // True for points in [x, xMax) x [y, yMax): the left and top edges belong to the rectangle,
    // the right and bottom edges to its neighbours, so tiled rectangles never share a point.
    constexpr bool Contains(float px, float py) const {
        return px >= x && px < xMax() && py >= y && py < yMax();
    }
    // Exact componentwise comparison.
    constexpr bool operator==(const Rect&) const = default;
};

}  // namespace Tarnivo
