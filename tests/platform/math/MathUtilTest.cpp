/*
 * Checks the scalar float helpers for angle conversion, wrapping, clamping and tolerant
 * comparison, mostly at the edges where float rounding or sign could give a wrong result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/math/MathUtil.h"

namespace Tarnivo {
namespace {

TEST(MathUtil, DegreesAndRadiansConvertBothWays) {
    EXPECT_FLOAT_EQ(180.0f * kDeg2Rad, kPi);
    EXPECT_FLOAT_EQ(kPi * kRad2Deg, 180.0f);
    EXPECT_FLOAT_EQ(1.5707964f * kRad2Deg, 90.0f);
}

struct RepeatCase {
    float t, length, expected;
};

// Negative input wraps upward, unlike std::fmod, which keeps the sign: -10 becomes 350, not -10.
TEST(MathUtil, RepeatWrapsIntoHalfOpenRange) {
    const RepeatCase cases[] = {
        {370, 360, 10}, {-10, 360, 350},       {720, 360, 0},      {-360, 360, 0},
        {0, 360, 0},    {359.5f, 360, 359.5f}, {-0.25f, 1, 0.75f}, {5.5f, 2, 1.5f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Repeat(c.t, c.length), c.expected, 1e-4f) << c.t << " mod " << c.length;
    }
}

TEST(MathUtil, RepeatNeverReturnsLengthItself) {
    // Values a hair below 0 or below a multiple of length round onto length in float.
    const float ts[] = {-1e-6f, -1e-30f, std::nextafter(360.0f, 0.0f), 720.0f - 1e-5f,
                        -std::nextafter(360.0f, 0.0f)};
    // Floats just below 360 lie about 3e-5 apart, so -1e-6 + 360 rounds to 360 itself, which the
    // half-open range excludes.
    for (float t : ts) {
        const float r = Repeat(t, 360.0f);
        EXPECT_GE(r, 0.0f) << t;
        EXPECT_LT(r, 360.0f) << t;
    }
}

TEST(MathUtil, ClampKeepsValueInsideBounds) {
    EXPECT_EQ(Clamp(-2.0f, -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(Clamp(2.0f, -1.0f, 1.0f), 1.0f);
    EXPECT_EQ(Clamp(0.25f, -1.0f, 1.0f), 0.25f);
    EXPECT_EQ(Clamp(1.0f, -1.0f, 1.0f), 1.0f);
    // Compiles only while Clamp stays constexpr.
    static_assert(Clamp(5.0f, 0.0f, 1.0f) == 1.0f);
}

TEST(MathUtil, ApproximatelyUsesAbsoluteTolerance) {
    EXPECT_TRUE(Approximately(1.0f, 1.0f + 5e-6f));
    EXPECT_FALSE(Approximately(1.0f, 1.0f + 5e-5f));
    EXPECT_TRUE(Approximately(350.0f, 350.01f, 0.05f));
    // Comparisons with NaN are false, so testing for "not greater than the tolerance" would
    // wrongly accept it.
    EXPECT_FALSE(Approximately(0.0f, NAN));
}

}  // namespace
}  // namespace Tarnivo
