// Draws the GUI's icons (assets/icons: file, folder, back, drive; 32 x 32 RGBA PNGs) from a few
// shapes, 4 x 4 samples a pixel for smooth edges. Not part of the build; remake the icons with
//   c++ -std=c++20 -O2 -I/usr/include/stb scripts/make-icons.cpp -lstb -o make-icons
//   ./make-icons assets/icons
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Shape coordinates use these same units, so one unit is one pixel. A different size would crop
// the drawings or leave an empty margin, not scale them.
constexpr int kSize = 32;
constexpr int kSamples = 4;  // per axis

struct Rgb {
    float r, g, b;
};

// One filled shape: `inside` answers for a point in icon units (0..32, y down).
struct Layer {
    std::function<bool(float, float)> inside;
    Rgb colour;
};

// Clamps the point into the rectangle shrunk by r on each side and accepts it within r of the
// result, which rounds the corners only. With (2, 8, 30, 25, 3.5), the point (2.5, 8.5) clamps to
// (5.5, 11.5); the squared distance 18 exceeds 12.25, so it is outside. r may be at most half the
// shorter side, because std::clamp needs its low bound no higher than its high one.
std::function<bool(float, float)> RoundedRect(float x0, float y0, float x1, float y1, float r) {
    return [=](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}

std::function<bool(float, float)> Circle(float cx, float cy, float r) {
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// A polygon by the even-odd rule.
std::function<bool(float, float)> Polygon(std::vector<std::array<float, 2>> p) {
    return [p = std::move(p)](float x, float y) {
        bool in = false;
        // j trails i and starts at the last corner, so the outline closes itself without repeating
        // the first point.
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const auto [xi, yi] = p[i];
            const auto [xj, yj] = p[j];
            // An edge counts only when its ends lie on different sides of y, so a horizontal edge
            // never reaches the division. For the triangle (2.5, 14.5), (11, 3), (19.5, 14.5) and
            // the point (11, 10), the edges cross at x of about 5.8 and 16.2; only the second is
            // to the right, so one flip leaves the point inside.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
}

// A stroke of the given width from (x0, y0) to (x1, y1), with round ends.
std::function<bool(float, float)> Segment(float x0, float y0, float x1, float y1, float width) {
    return [=](float x, float y) {
        const float dx = x1 - x0, dy = y1 - y0;
        // t is the nearest place on the line, 0 at the start and 1 at the end; the clamp gives the
        // round ends. The ends must differ, as the squared length is the divisor. For (11, 23) to
        // (27, 23), width 5, the point (29, 23) has t = 1.125, clamped to 1; it lies 2 from the
        // end, within 2.5.
        const float t =
            std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        const float ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
        return ex * ex + ey * ey <= width * width / 4;
    };
}

bool Write(const std::string& path, const std::vector<Layer>& layers) {
    // Starts all zero, so a pixel that no shape touches stays fully transparent.
    std::vector<unsigned char> rgba(kSize * kSize * 4);
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            // Premultiplied sums over the samples; each sample shows the topmost layer over it.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 4 x 4 grid, at offsets 0.125, 0.375, 0.625
                    // and 0.875.
                    const float x = px + (sx + 0.5f) / kSamples, y = py + (sy + 0.5f) / kSamples;
                    // Layers are listed bottom first, so the search runs backwards and stops at
                    // the first hit; a sample adds at most 1 to a.
                    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
                        if (!it->inside(x, y)) continue;
                        r += it->colour.r;
                        g += it->colour.g;
                        b += it->colour.b;
                        a += 1;
                        break;
                    }
                }
            }
            unsigned char* out = &rgba[std::size_t(py * kSize + px) * 4];
            // PNG stores colour not multiplied by alpha, so the sums are divided by the covered
            // samples alone. With 4 of 16 samples in ink, red is 255 * 0.88 / 4, rounded to 56,
            // and alpha is 255 * 4 / 16, rounded to 64.
            if (a > 0) {
                out[0] = static_cast<unsigned char>(std::lround(255 * r / a));
                out[1] = static_cast<unsigned char>(std::lround(255 * g / a));
                out[2] = static_cast<unsigned char>(std::lround(255 * b / a));
            }
            out[3] = static_cast<unsigned char>(std::lround(255 * a / (kSamples * kSamples)));
        }
    }
    if (!stbi_write_png(path.c_str(), kSize, kSize, 4, rgba.data(), kSize * 4)) {
        std::fprintf(stderr, "make-icons: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "assets/icons";
    const Rgb ink{0.22f, 0.24f, 0.28f};

    const Rgb amberEdge{0.58f, 0.40f, 0.08f}, amberBack{0.86f, 0.60f, 0.16f},
        amber{0.99f, 0.79f, 0.32f};
    // Each edge shape is followed by a fill inset by one unit, which leaves the outline; the front
    // panel comes last to cover the back.
    const std::vector<Layer> folder = {
        {RoundedRect(2, 5, 16, 14, 2.5f), amberEdge},  {RoundedRect(3, 6, 15, 13, 1.5f), amberBack},
        {RoundedRect(2, 8, 30, 27, 2.5f), amberEdge},  {RoundedRect(3, 9, 29, 26, 1.5f), amberBack},
        {RoundedRect(2, 12, 30, 27, 2.5f), amberEdge}, {RoundedRect(3, 13, 29, 26, 1.5f), amber},
    };

    const Rgb paper{0.98f, 0.98f, 0.97f}, fold{0.78f, 0.80f, 0.84f}, lines{0.45f, 0.55f, 0.72f};
    const std::vector<Layer> file = {
        {Polygon({{6, 2}, {20.5f, 2}, {27, 8.5f}, {27, 30}, {6, 30}}), ink},
        {Polygon({{7.2f, 3.2f}, {20, 3.2f}, {25.8f, 9}, {25.8f, 28.8f}, {7.2f, 28.8f}}), paper},
        {Polygon({{19.4f, 2.6f}, {19.4f, 9.6f}, {26.4f, 9.6f}}), ink},
        {Polygon({{20.4f, 4.4f}, {20.4f, 8.6f}, {24.6f, 8.6f}}), fold},
        {RoundedRect(10, 13, 23, 14.6f, 0.6f), lines},
        {RoundedRect(10, 17.5f, 23, 19.1f, 0.6f), lines},
        {RoundedRect(10, 22, 19, 23.6f, 0.6f), lines},
    };

    // Up to the parent folder: an arrow pointing up, its stem bending off to the right.
    const Rgb blueEdge{0.10f, 0.26f, 0.55f}, blue{0.30f, 0.60f, 0.98f};
    // Both edge shapes of the stem and the head's edge come before any fill, so the joints show no
    // outline across them. Widths 8 and 5 leave a border of 1.5 on each side.
    const std::vector<Layer> back = {
        {Polygon({{2.5f, 14.5f}, {11, 3}, {19.5f, 14.5f}}), blueEdge},
        {Segment(11, 12, 11, 23, 8), blueEdge},
        {Segment(11, 23, 27, 23, 8), blueEdge},
        {Polygon({{5.2f, 13.3f}, {11, 5.4f}, {16.8f, 13.3f}}), blue},
        {Segment(11, 12, 11, 23, 5), blue},
        {Segment(11, 23, 27, 23, 5), blue},
    };

    const Rgb metal{0.72f, 0.74f, 0.78f}, metalDark{0.50f, 0.52f, 0.57f}, led{0.30f, 0.92f, 0.38f};
    // The strip with radius 0 fills in the rounded upper corners of the dark panel where it meets
    // the lighter metal.
    const std::vector<Layer> drive = {
        {RoundedRect(2, 8, 30, 25, 3.5f), ink},
        {RoundedRect(3.2f, 9.2f, 28.8f, 23.8f, 2.5f), metal},
        {RoundedRect(3.2f, 17.5f, 28.8f, 23.8f, 2.5f), metalDark},
        {RoundedRect(3.2f, 17.5f, 28.8f, 19, 0), metalDark},
        {RoundedRect(6, 12, 21, 14, 1), ink},
        {Circle(24.5f, 20.7f, 1.9f), led},
    };

    // The &= below still calls Write after a failure, so the remaining icons are attempted and one
    // failure is enough for exit code 1.
    bool ok = true;
    ok &= Write(dir + "/folder.png", folder);
    ok &= Write(dir + "/file.png", file);
    ok &= Write(dir + "/back.png", back);
    ok &= Write(dir + "/drive.png", drive);
    return ok ? 0 : 1;
}
