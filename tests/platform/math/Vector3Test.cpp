/*
 * Checks Vector3 partly at compile time, through static_asserts on the named directions and
 * operators, and partly at run time, through tables of cases run in a loop. Results that must come
 * out exact are compared with ==, the others within a tolerance. Failure messages print the inputs
 * with ToString, whose format has its own test at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/math/Vector3.h"

namespace Tarnivo {
namespace {

// The named directions and the operators are usable in constant expressions.
static_assert(Vector3::right() + Vector3::up() == Vector3(1, 1, 0));
// Forward is +z and back is -z, so z is 2 * 1 - (-1) = 3.
static_assert(2.0f * Vector3::forward() - Vector3::back() == Vector3(0, 0, 3));
static_assert(-Vector3::left() == Vector3::right());
static_assert(Vector3::Dot(Vector3::one(), Vector3(1, 2, 3)) == 6.0f);

struct CrossCase {
    Vector3 a, b, expected;
};

TEST(Vector3, CrossFollowsLeftHandedAxes) {
    // In a left-handed frame with these axes, up x forward points right.
    const CrossCase cases[] = {
        {Vector3::up(), Vector3::forward(), Vector3::right()},
        {Vector3::forward(), Vector3::right(), Vector3::up()},
        {Vector3::right(), Vector3::up(), Vector3::forward()},
        {Vector3::forward(), Vector3::up(), Vector3::left()},
        {Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(-3, 6, -3)},
    };
    // The last case fixes the component formula: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
    for (const auto& c : cases) {
        EXPECT_EQ(Vector3::Cross(c.a, c.b), c.expected) << ToString(c.a) << " x " << ToString(c.b);
    }
}

TEST(Vector3, MagnitudeSurvivesHugeAndTinyComponents) {
    EXPECT_FLOAT_EQ(Vector3(3, 4, 0).Magnitude(), 5.0f);
    // Their squares leave float's range, the lengths do not.
    EXPECT_FLOAT_EQ(Vector3(3e30f, 4e30f, 0).Magnitude(), 5e30f);
    EXPECT_FLOAT_EQ(Vector3(3e-30f, 0, 4e-30f).Magnitude(), 5e-30f);
    EXPECT_FLOAT_EQ(Vector3::Distance(Vector3(1, 1, 1), Vector3(1, 4, 5)), 5.0f);
}

TEST(Vector3, NormalizedIsUnitOrZero) {
    EXPECT_EQ(Vector3::zero().Normalized(), Vector3::zero());
    // The last input is so small that 1 / length would overflow a float, so multiplying by the
    // reciprocal would not give a unit vector.
    const Vector3 inputs[] = {Vector3(0, 0, 7), Vector3(1, -2, 3), Vector3(3e30f, 4e30f, 0),
                              Vector3(1e-30f, 0, 0), Vector3(0, -1e-44f, 0)};
    for (const auto& v : inputs) {
        const Vector3 n = v.Normalized();
        EXPECT_NEAR(n.Magnitude(), 1.0f, 1e-6f) << ToString(v);
        // Length alone would accept a flipped vector; a positive dot product rules that out.
        EXPECT_GT(Vector3::Dot(n, v), 0.0f) << ToString(v);
    }
}

struct LerpCase {
    float t;
    Vector3 expected;
};

TEST(Vector3, LerpClampsAndHitsBothEndsExactly) {
    // With values like these, a + (b - a) * 1 can miss b by a rounding step, so the exact
    // comparison at t = 1 is a real demand.
    const Vector3 a(0.1f, -3.3f, 7.7f), b(1.3f, 2.9f, -0.7f);
    const LerpCase cases[] = {{-1, a}, {0, a}, {1, b}, {2, b}};
    for (const auto& c : cases) {
        EXPECT_EQ(Vector3::Lerp(a, b, c.t), c.expected) << c.t;
    }
    EXPECT_TRUE(ApproxEqual(Vector3::Lerp(Vector3::zero(), Vector3(4, 8, -2), 0.25f),
                            Vector3(1, 2, -0.5f)));
}

struct AngleCase {
    Vector3 a, b;
    float degrees, eps;
};

TEST(Vector3, AngleInDegrees) {
    const AngleCase cases[] = {
        {Vector3::forward(), Vector3::right(), 90, 1e-5f},
        {Vector3(0, 0, 5), Vector3(0, 0, 0.1f), 0, 1e-5f},
        {Vector3(1, 1, 0), Vector3(-2, -2, 0), 180, 1e-5f},
        {Vector3(1, 0, 0), Vector3(1, 1, 0), 45, 1e-5f},
        // Where acos of the dot product would read 0.
        {Vector3(1, 0, 0), Vector3(1, 1e-5f, 0), 5.7295779e-4f, 1e-8f},
        {Vector3::zero(), Vector3::up(), 0, 0},
    };
    for (const auto& c : cases) {
        // The tolerance is per case. For the tiny angle, 1e-5 radians is 5.7295779e-4 degrees, and
        // 1e-5f would be too coarse to show much error there. The zero vector has eps 0, so its
        // angle must be exactly 0.
        EXPECT_NEAR(Vector3::Angle(c.a, c.b), c.degrees, c.eps)
            << ToString(c.a) << " to " << ToString(c.b);
    }
}

struct TextCase {
    Vector3 v;
    const char* text;
};

TEST(Vector3, ToStringTwoDecimals) {
    const TextCase cases[] = {
        {Vector3(1, 2.5f, -3), "(1.00, 2.50, -3.00)"},
        {Vector3::zero(), "(0.00, 0.00, 0.00)"},
        {Vector3(12345.678f, -0.126f, 0.999f), "(12345.68, -0.13, 1.00)"},
        // Rounding to nothing drops the sign rather than printing "-0.00".
        {Vector3(-0.001f, -0.0f, 0.004f), "(0.00, 0.00, 0.00)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToString(c.v), c.text);
}

}  // namespace
}  // namespace Tarnivo
