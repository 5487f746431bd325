/*
 * Checks that a rectangle built from x, y, width and height is half-open: points on its left and
 * top edges are inside, points at xMax or yMax are not.
 */
#include <gtest/gtest.h>

#include "platform/math/Rect.h"

namespace Tarnivo {
namespace {

struct PointCase {
    float px, py;
    bool inside;
};

TEST(Rect, ContainsIncludesLeftTopEdgesOnly) {
    const Rect r(10, 20, 100, 50);
    EXPECT_EQ(r.xMax(), 110.0f);
    EXPECT_EQ(r.yMax(), 70.0f);
    const PointCase cases[] = {
        {10, 20, true},  {50, 40, true},    {109.9f, 69.9f, true}, {110, 40, false},
        {50, 70, false}, {9.9f, 40, false}, {50, 19.9f, false},    {110, 70, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.Contains(c.px, c.py), c.inside) << c.px << ", " << c.py;
    }
}

TEST(Rect, TiledRectanglesClaimEachPointOnce) {
    // The two share the edge x = 50. EXPECT_NE fails if both or neither contain a point.
    const Rect left(0, 0, 50, 50), right(50, 0, 50, 50);
    for (float px : {49.5f, 50.0f, 50.5f}) {
        EXPECT_NE(left.Contains(px, 10), right.Contains(px, 10)) << px;
    }
}

TEST(Rect, EmptyRectangleContainsNothing) {
    EXPECT_FALSE(Rect(5, 5, 0, 10).Contains(5, 6));
    EXPECT_FALSE(Rect().Contains(0, 0));
}

}  // namespace
}  // namespace Tarnivo
