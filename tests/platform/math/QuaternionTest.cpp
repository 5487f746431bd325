#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "platform/math/Quaternion.h"

namespace Tarnivo {

// Readable failure messages for the tables below.
std::ostream& operator<<(std::ostream& os, const Quaternion& q) {
    return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
std::ostream& operator<<(std::ostream& os, const Vector3& v) {
    return os << ToString(v);
}

namespace {

constexpr float kSin45 = 0.70710678f;
// Angles near 360 are float values whose spacing is 3e-5; a millidegree is far below anything a
// player sees and far above float rounding.
constexpr float kAngleEps = 1e-3f;

bool IsFiniteUnit(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
           std::fabs(Quaternion::Dot(q, q) - 1.0f) < 1e-5f;
}

// Difference of two angles in degrees, ignoring whole turns.
float AngleGap(float a, float b) {
    const float d = std::fmod(std::fabs(a - b), 360.0f);
    return std::fmin(d, 360.0f - d);
}

struct TurnCase {
    Vector3 euler, v, expected;
};

TEST(QuaternionEuler, TurnsAxesTheLeftHandedWay) {
    const TurnCase cases[] = {
        // Positive y turns forward toward right, positive z turns right toward up, positive x
        // pitches forward down.
        {{0, 90, 0}, Vector3::forward(), Vector3::right()},
        {{0, 0, 90}, Vector3::right(), Vector3::up()},
        {{90, 0, 0}, Vector3::forward(), Vector3::down()},
        {{0, -90, 0}, Vector3::forward(), Vector3::left()},
        {{0, 180, 0}, Vector3(1, 2, 3), Vector3(-1, 2, -3)},
        // z first, then x, then y: each pair below comes out differently in any other order.
        {{90, 90, 0}, Vector3::forward(), Vector3::down()},
        {{0, 90, 90}, Vector3::right(), Vector3::up()},
        {{90, 0, 90}, Vector3::right(), Vector3::forward()},
        {{90, 90, 90}, Vector3::right(), Vector3::right()},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ApproxEqual(Quaternion::Euler(c.euler) * c.v, c.expected))
            << "Euler" << c.euler << " * " << c.v << " = " << Quaternion::Euler(c.euler) * c.v;
    }
}

TEST(QuaternionEuler, MatchesAngleAxisAboutEachAxis) {
    const Quaternion pitch(kSin45, 0, 0, kSin45);
    EXPECT_TRUE(ApproxEqual(Quaternion::AngleAxis(90, Vector3::right()), pitch));
    EXPECT_TRUE(ApproxEqual(Quaternion::Euler(90, 0, 0), pitch));
    EXPECT_TRUE(ApproxEqual(Quaternion::Euler(1.5707964f * kRad2Deg, 0, 0), pitch));
    // The axis need not be unit length.
    EXPECT_TRUE(ApproxEqual(Quaternion::AngleAxis(90, Vector3(5, 0, 0)), pitch));
    EXPECT_EQ(Quaternion::AngleAxis(90, Vector3::zero()), Quaternion::identity());

    const Vector3 e(-25, 130, 70);
    const Quaternion composed = Quaternion::AngleAxis(e.y, Vector3::up()) *
                                Quaternion::AngleAxis(e.x, Vector3::right()) *
                                Quaternion::AngleAxis(e.z, Vector3::forward());
    EXPECT_TRUE(ApproxEqual(Quaternion::Euler(e), composed));
}

// A turn applied n times at once against the same turn applied one by one, and against the
// angle it must come to after many turns.
TEST(QuaternionPower, IsTheTurnAppliedNTimes) {
    const Quaternion turn = Quaternion::Euler(0.7f, 3, 0.3f);
    const Quaternion q1 = Quaternion::Power(turn, 1);
    EXPECT_TRUE(q1.x == turn.x && q1.y == turn.y && q1.z == turn.z && q1.w == turn.w);
    EXPECT_TRUE(ApproxEqual(Quaternion::Power(turn, 0), Quaternion::identity()));
    EXPECT_TRUE(ApproxEqual(Quaternion::Power(turn, -3), Quaternion::identity()));
    EXPECT_TRUE(ApproxEqual(Quaternion::Power(Quaternion::identity(), 50), Quaternion::identity()));
    Quaternion stepped = Quaternion::identity();
    for (int n = 1; n <= 240; ++n) {
        stepped = (stepped * turn).Normalized();
        if (n % 37 == 0) {
            EXPECT_TRUE(ApproxEqual(Quaternion::Power(turn, n), stepped, 2e-5f)) << n;
        }
    }
    // Three degrees a frame for an hour at 60 frames/s comes to 648,000 degrees: 0 of a turn.
    EXPECT_TRUE(ApproxEqual(Quaternion::Power(Quaternion::Euler(0, 3, 0), 216000),
                            Quaternion::identity(), 1e-4f));
    EXPECT_TRUE(ApproxEqual(Quaternion::Power(Quaternion::Euler(0, 3, 0), 216040),
                            Quaternion::Euler(0, 120, 0), 1e-4f));
}

TEST(QuaternionEulerAngles, ReadsBackNormalised) {
    const Vector3 e = Quaternion::Euler(-10, 370, -90).eulerAngles();
    EXPECT_NEAR(e.x, 350, kAngleEps);
    EXPECT_NEAR(e.y, 10, kAngleEps);
    EXPECT_NEAR(e.z, 270, kAngleEps);
}

TEST(QuaternionEulerAngles, RoundTripsOffThePoles) {
    const Vector3 table[] = {
        {0, 0, 0},    {10, 20, 30},      {350, 10, 270},    {80, 45, 300}, {280, 200, 100},
        {89, 359, 1}, {271, 90, 180},    {45, 180, 359.5f}, {0, 0, 265},   {0.001f, 0, 0},
        {30, 0, 90},  {359.99f, 123, 0}, {120, 0, 0},       {180, 90, 45},
    };
    for (const auto& e : table) {
        const Quaternion q = Quaternion::Euler(e);
        const Vector3 back = q.eulerAngles();
        // x of 120 and (60, y + 180, z + 180) are the same rotation; compare rotations first,
        // then angles where x already lies in the range asin reads back.
        EXPECT_TRUE(ApproxEqual(Quaternion::Euler(back), q)) << e << " -> " << back;
        if (e.x <= 90 || e.x >= 270) {
            EXPECT_LT(AngleGap(back.x, e.x), kAngleEps) << e << " -> " << back;
            EXPECT_LT(AngleGap(back.y, e.y), kAngleEps) << e << " -> " << back;
            EXPECT_LT(AngleGap(back.z, e.z), kAngleEps) << e << " -> " << back;
        }
    }
}

TEST(QuaternionEulerAngles, StaysInsideZeroTo360) {
    // Tiny negative angles would read 360 after a naive wrap in float.
    const Vector3 table[] = {{-1e-5f, -1e-5f, -1e-5f}, {0, -0.0f, 0}, {-1e-3f, 720, -360}};
    for (const auto& e : table) {
        const Vector3 back = Quaternion::Euler(e).eulerAngles();
        for (float a : {back.x, back.y, back.z}) {
            EXPECT_GE(a, 0.0f) << e << " -> " << back;
            EXPECT_LT(a, 360.0f) << e << " -> " << back;
            EXPECT_FALSE(std::signbit(a)) << e << " -> " << back;
        }
    }
    EXPECT_EQ(Quaternion::identity().eulerAngles(), Vector3::zero());
}

struct PoleCase {
    Vector3 euler;
    bool onPole;  // exactly at 90 or 270, where z reads 0
};

TEST(QuaternionEulerAngles, PolesGiveFiniteAnglesThatRebuildTheRotation) {
    const PoleCase table[] = {
        {{90, 0, 0}, true},          {{90, 30, 40}, true},         {{270, 10, 200}, true},
        {{-90, 45, 45}, true},       {{90, 359, 359}, true},       {{90, 180, 0}, true},
        {{89.9999f, 20, 30}, false}, {{270.0001f, 100, 5}, false}, {{89.99f, 20, 30}, false},
    };
    for (const auto& c : table) {
        const Quaternion q = Quaternion::Euler(c.euler);
        const Vector3 back = q.eulerAngles();
        EXPECT_TRUE(std::isfinite(back.x) && std::isfinite(back.y) && std::isfinite(back.z));
        EXPECT_LT(AngleGap(back.x, c.euler.x), kAngleEps) << c.euler << " -> " << back;
        EXPECT_TRUE(ApproxEqual(Quaternion::Euler(back), q)) << c.euler << " -> " << back;
        if (c.onPole) {
            EXPECT_EQ(back.z, 0.0f) << c.euler << " -> " << back;
        }
    }
}

TEST(QuaternionEulerAngles, IgnoresLengthOfQuaternion) {
    const Quaternion q = Quaternion::Euler(20, 300, 75);
    const Quaternion scaled(q.x * 3, q.y * 3, q.z * 3, q.w * 3);
    EXPECT_TRUE(ApproxEqual(scaled.eulerAngles(), q.eulerAngles(), kAngleEps));
    EXPECT_EQ(Quaternion(0, 0, 0, 0).eulerAngles(), Vector3::zero());
}

TEST(QuaternionProduct, RightFactorRotatesFirst) {
    const Quaternion a = Quaternion::Euler(0, 90, 0), b = Quaternion::Euler(0, 0, 90);
    const Vector3 v = Vector3::right();
    EXPECT_TRUE(ApproxEqual((a * b) * v, a * (b * v)));
    // a * b turns by b (roll) first, then by a (yaw); the reverse order ends elsewhere.
    EXPECT_TRUE(ApproxEqual((a * b) * Vector3::forward(), Vector3::right()));
    EXPECT_TRUE(ApproxEqual((b * a) * Vector3::forward(), Vector3::up()));

    const Quaternion c = Quaternion::Euler(33, -71, 12), d = Quaternion::Euler(-5, 44, 170);
    const Vector3 u(0.3f, -2, 1.5f);
    EXPECT_TRUE(ApproxEqual((c * d) * u, c * (d * u)));
}

TEST(QuaternionInverse, UndoesTheRotation) {
    const Quaternion qs[] = {Quaternion::Euler(33, -71, 12), Quaternion(0.2f, -0.4f, 1.0f, 2.0f),
                             Quaternion::identity()};
    for (const auto& q : qs) {
        EXPECT_TRUE(ApproxEqual(Quaternion::Inverse(q) * q, Quaternion::identity())) << q;
        EXPECT_TRUE(ApproxEqual(q * Quaternion::Inverse(q), Quaternion::identity())) << q;
        const Vector3 v(1, -2, 3);
        EXPECT_TRUE(ApproxEqual(Quaternion::Inverse(q) * (q * v), v)) << q;
    }
    // The zero quaternion has no inverse; it must not turn into NaNs.
    EXPECT_TRUE(IsFiniteUnit(Quaternion::Inverse(Quaternion(0, 0, 0, 0))));
}

TEST(QuaternionRotate, KeepsLengthForAnyQuaternion) {
    const Vector3 v(3, -4, 12);
    const Quaternion unit = Quaternion::Euler(10, 20, 30);
    const Quaternion scaled(unit.x * 2, unit.y * 2, unit.z * 2, unit.w * 2);
    EXPECT_NEAR((unit * v).Magnitude(), 13.0f, 1e-4f);
    EXPECT_TRUE(ApproxEqual(scaled * v, unit * v, 1e-4f));
    // A zero rotation, such as a pose never written, leaves vectors as they are.
    EXPECT_EQ(Quaternion(0, 0, 0, 0) * v, v);
}

TEST(QuaternionRotate, ComposingOnTheRightTurnsAboutOwnAxes) {
    // Facing right, pitching about its own x must tip the nose down along +x; a pitch about the
    // world's x would only roll it.
    const Quaternion start = Quaternion::Euler(0, 90, 0);
    const Quaternion own = start * Quaternion::Euler(30, 0, 0);
    EXPECT_TRUE(ApproxEqual(own * Vector3::forward(), Vector3(std::cos(30 * kDeg2Rad), -0.5f, 0)));
    EXPECT_TRUE(ApproxEqual(own * Vector3::right(), Vector3::back()));

    const Quaternion world = Quaternion::Euler(30, 0, 0) * start;
    EXPECT_TRUE(ApproxEqual(world * Vector3::forward(), Vector3::right()));

    // A turn about its own y after a roll keeps spinning about the rolled up axis.
    const Quaternion rolled = Quaternion::Euler(0, 0, 90);
    const Quaternion turned = rolled * Quaternion::Euler(0, 40, 0);
    EXPECT_TRUE(ApproxEqual(turned * Vector3::up(), rolled * Vector3::up()));
}

struct LookCase {
    Vector3 forward, up;
};

TEST(QuaternionLookRotation, BuildsFrameFromForwardAndUp) {
    EXPECT_TRUE(ApproxEqual(Quaternion::LookRotation(Vector3::right()) * Vector3::forward(),
                            Vector3::right()));
    EXPECT_TRUE(ApproxEqual(Quaternion::LookRotation(Vector3::forward()), Quaternion::identity()));
    const LookCase cases[] = {
        {{1, 0, 0}, {0, 1, 0}},   {{1, -1, 2}, {0, 1, 0}},     {{0, 0, -3}, {0, 2, 0}},
        {{0, 0, 1}, {0, 1, 1}},   {{3, 4, 0}, {0, 0, 1}},      {{0.2f, 0.9f, -0.1f}, {0, 1, 0}},
        {{-1, 0, 0}, {0, -1, 0}}, {{1e-30f, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        const Quaternion q = Quaternion::LookRotation(c.forward, c.up);
        const Vector3 z = c.forward.Normalized();
        const Vector3 x = Vector3::Cross(c.up, c.forward).Normalized();
        const Vector3 y = Vector3::Cross(z, x);
        EXPECT_TRUE(IsFiniteUnit(q)) << c.forward << " up " << c.up;
        EXPECT_TRUE(ApproxEqual(q * Vector3::forward(), z)) << c.forward << " up " << c.up;
        EXPECT_TRUE(ApproxEqual(q * Vector3::right(), x)) << c.forward << " up " << c.up;
        EXPECT_TRUE(ApproxEqual(q * Vector3::up(), y)) << c.forward << " up " << c.up;
    }
}

TEST(QuaternionLookRotation, DegenerateInputStaysFinite) {
    EXPECT_EQ(Quaternion::LookRotation(Vector3::zero()), Quaternion::identity());
    const LookCase parallel[] = {
        {{0, 1, 0}, {0, 1, 0}},  {{0, -5, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 0, 1}},
        {{0, 0, 2}, {0, 0, -1}}, {{1, 2, 3}, {0, 0, 0}},  {{2, 2, 0}, {-1, -1, 0}},
    };
    for (const auto& c : parallel) {
        const Quaternion q = Quaternion::LookRotation(c.forward, c.up);
        EXPECT_TRUE(IsFiniteUnit(q)) << c.forward << " up " << c.up << " -> " << q;
        EXPECT_TRUE(ApproxEqual(q * Vector3::forward(), c.forward.Normalized()))
            << c.forward << " up " << c.up;
        // The shortest way: it turns by no more than the angle between the two directions.
        EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), q),
                    Vector3::Angle(Vector3::forward(), c.forward), kAngleEps)
            << c.forward << " up " << c.up;
    }
}

struct FromToCase {
    Vector3 from, to;
};

TEST(QuaternionFromToRotation, TurnsTheShortestWay) {
    const FromToCase cases[] = {
        {{0, 0, 1}, {1, 0, 0}},      {{1, 2, 3}, {-3, 0.5f, 2}}, {{0, 0, 1}, {0, 0, 1}},
        {{0, 0, 1}, {0, 0, -4}},     {{0, 1, 0}, {0, -1, 0}},    {{1, 1, 0}, {-1, -1, 0}},
        {{1, 0, 0}, {-1, 1e-7f, 0}},
    };
    for (const auto& c : cases) {
        const Quaternion q = Quaternion::FromToRotation(c.from, c.to);
        EXPECT_TRUE(IsFiniteUnit(q)) << c.from << " to " << c.to;
        EXPECT_TRUE(ApproxEqual(q * c.from.Normalized(), c.to.Normalized()))
            << c.from << " to " << c.to << ": " << q * c.from.Normalized();
        EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), q), Vector3::Angle(c.from, c.to),
                    kAngleEps)
            << c.from << " to " << c.to;
    }
    EXPECT_EQ(Quaternion::FromToRotation(Vector3::zero(), Vector3::up()), Quaternion::identity());
}

TEST(QuaternionFromToRotation, TurningRoundKeepsUpright) {
    const Quaternion q = Quaternion::FromToRotation(Vector3::forward(), Vector3::back());
    EXPECT_TRUE(ApproxEqual(q * Vector3::up(), Vector3::up()));
}

struct AngleCase {
    Quaternion a, b;
    float degrees, eps;
};

TEST(QuaternionAngle, IsTheAngleOfTheRotationBetween) {
    const Quaternion q = Quaternion::Euler(10, 20, 30);
    const AngleCase cases[] = {
        {Quaternion::identity(), Quaternion::Euler(0, 90, 0), 90, 1e-4f},
        {q, Quaternion(-q.x, -q.y, -q.z, -q.w), 0, 1e-4f},
        {Quaternion::identity(), Quaternion::Euler(0, 200, 0), 160, 1e-4f},
        {q, q * Quaternion::Euler(0, 0, 45), 45, 1e-4f},
        // acos of the dot product would read 0 here.
        {Quaternion::identity(), Quaternion::Euler(0, 0.01f, 0), 0.01f, 1e-6f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Quaternion::Angle(c.a, c.b), c.degrees, c.eps) << c.a << " to " << c.b;
    }
}

TEST(QuaternionSlerp, InterpolatesAlongTheShorterArc) {
    const Quaternion a = Quaternion::Euler(0, 10, 0), b = Quaternion::Euler(0, 100, 0);
    EXPECT_TRUE(ApproxEqual(Quaternion::Slerp(a, b, 0), a));
    EXPECT_TRUE(ApproxEqual(Quaternion::Slerp(a, b, 1), b));
    EXPECT_TRUE(ApproxEqual(Quaternion::Slerp(a, b, 0.5f), Quaternion::Euler(0, 55, 0)));
    EXPECT_TRUE(ApproxEqual(Quaternion::Slerp(a, b, -3), a));
    EXPECT_TRUE(ApproxEqual(Quaternion::Slerp(a, b, 7), b));
    // -b is the same rotation; the path must not swing the long way round.
    const Quaternion negB(-b.x, -b.y, -b.z, -b.w);
    EXPECT_TRUE(ApproxEqual(Quaternion::Slerp(a, negB, 0.5f), Quaternion::Euler(0, 55, 0)));
    // Nearly equal ends.
    const Quaternion c = Quaternion::Euler(0, 10.0001f, 0);
    EXPECT_TRUE(IsFiniteUnit(Quaternion::Slerp(a, c, 0.5f)));
    EXPECT_TRUE(ApproxEqual(Quaternion::Slerp(a, c, 0.5f), a));
}

TEST(QuaternionNormalized, KeepsRotationAndHandlesZero) {
    const Quaternion q = Quaternion::Euler(40, 50, 60);
    EXPECT_TRUE(ApproxEqual(Quaternion(q.x * 4, q.y * 4, q.z * 4, q.w * 4).Normalized(), q));
    EXPECT_EQ(Quaternion(0, 0, 0, 0).Normalized(), Quaternion::identity());
}

TEST(QuaternionApproxEqual, TreatsNegationAsSameRotation) {
    const Quaternion q = Quaternion::Euler(10, 20, 30);
    EXPECT_TRUE(ApproxEqual(q, Quaternion(-q.x, -q.y, -q.z, -q.w)));
    EXPECT_FALSE(ApproxEqual(q, Quaternion(-q.x, q.y, -q.z, -q.w)));
    EXPECT_FALSE(ApproxEqual(q, Quaternion::Euler(10, 20, 30.1f)));
    EXPECT_NE(q, Quaternion(-q.x, -q.y, -q.z, -q.w));
}

// The game reads a phone held like a steering wheel through these operations: the attitude comes
// in the phone's right-handed frame, is mirrored into ours, offset by a quarter turn about x, and
// the top edge is measured against the look rotation of the out-of-the-back direction. Its
// readings only come out right if every convention above holds together.
float WheelAxis(const Quaternion& attitude) {
    const Quaternion offset = Quaternion::Euler(1.5707964f * kRad2Deg, 0, 0);
    const Quaternion q = offset * Quaternion(-attitude.x, -attitude.y, attitude.z, attitude.w);
    const Vector3 top = q * Vector3::up();
    const Vector3 back = q * Vector3::forward();
    const Quaternion look = Quaternion::LookRotation(back, Vector3::up());
    const Vector3 p = Quaternion::Inverse(look) * top;
    const float angle = std::atan2(p.y, p.x) * 57.29578f - 270;
    return (angle - std::floor(angle / 360) * 360) * -0.011111111f + 2;
}

// The phone's attitude in its own frame (x right edge, y top edge, z out of the screen; the
// reference frame has z up): standing upright facing the player, then turned by clockwise
// degrees as the player sees the screen, leaned back and turned to a compass heading.
Quaternion PhoneAttitude(float clockwise, float heading = 0, float lean = 0) {
    return Quaternion::AngleAxis(heading, Vector3(0, 0, 1)) *
           Quaternion::AngleAxis(90 + lean, Vector3(1, 0, 0)) *
           Quaternion::AngleAxis(-clockwise, Vector3(0, 0, 1));
}

struct WheelCase {
    float clockwise, expected;
};

TEST(QuaternionConventions, PhoneWheelReadsQuarterTurns) {
    const WheelCase cases[] = {
        {0, 0},    {30, 0.33333333f}, {-30, -0.33333333f}, {90, 1},
        {-90, -1}, {180, 2},          {-179, -1.9888889f}, {-181, 1.9888889f},
    };
    for (const auto& c : cases) {
        for (float heading : {0.0f, 75.0f, -140.0f}) {
            for (float lean : {0.0f, 25.0f, -40.0f}) {
                EXPECT_NEAR(WheelAxis(PhoneAttitude(c.clockwise, heading, lean)), c.expected, 1e-4f)
                    << "turned " << c.clockwise << " heading " << heading << " lean " << lean;
            }
        }
    }
}

TEST(QuaternionConventions, FlatPhoneGivesFiniteWheel) {
    // Screen up or down: the out-of-the-back direction is vertical and the look rotation has no
    // sideways direction to work with.
    for (const Quaternion& attitude :
         {Quaternion::identity(), Quaternion::AngleAxis(180, Vector3(1, 0, 0)),
          Quaternion::AngleAxis(37, Vector3(0, 0, 1))}) {
        EXPECT_TRUE(std::isfinite(WheelAxis(attitude))) << attitude;
    }
}

}  // namespace
}  // namespace Tarnivo
