#include <gtest/gtest.h>

#include <cmath>

#include "game/RotationUtils.h"
#include "platform/input/Input.h"

namespace Tarnivo {
namespace {

// A phone held like a wheel: compass heading about the world's vertical (device-frame z of the
// reference), lean about its own horizontal edge, then turned `clockwise` degrees about the axis
// through its screen as the player sees it.
Quaternion Phone(float clockwise, float heading = 0, float lean = 0) {
    return Quaternion::AngleAxis(heading, {0, 0, 1}) * kUprightAttitude *
           Quaternion::AngleAxis(lean, {1, 0, 0}) * Quaternion::AngleAxis(-clockwise, {0, 0, 1});
}

struct WheelCase {
    const char* name;
    float clockwise;
    float wheel;
};

class WheelAxis : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelAxis, MatchesTheWorkedValue) {
    const auto& c = GetParam();
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(Phone(c.clockwise)), c.wheel, 1e-4)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Worked, WheelAxis,
    ::testing::Values(WheelCase{"upright", 0, 0.0f}, WheelCase{"cw30", 30, 0.3333f},
                      WheelCase{"ccw30", -30, -0.3333f}, WheelCase{"cw90", 90, 1.0f},
                      WheelCase{"ccw90", -90, -1.0f}, WheelCase{"half", 180, 2.0f},
                      WheelCase{"ccw179", -179, -1.9889f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WheelAxisPose, HeadingAndLeanDoNotChangeTheAxis) {
    for (float turn : {0.0f, 30.0f, -60.0f, 90.0f, 150.0f}) {
        const float expected = RotationUtils::GetWheelAxisFromAttitude(Phone(turn));
        for (float heading : {45.0f, 170.0f, -90.0f}) {
            for (float lean : {-40.0f, 0.0f, 30.0f}) {
                EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(Phone(turn, heading, lean)),
                            expected, 1e-4)
                    << "turn " << turn << " heading " << heading << " lean " << lean;
            }
        }
    }
}

TEST(WheelAxisPose, APhoneLyingFlatReadsZero) {
    // Screen up, screen down, and screen up turned on the table.
    for (Quaternion flat :
         {Quaternion::identity(), Quaternion::AngleAxis(180, {1, 0, 0}),
          Quaternion::AngleAxis(70, {0, 0, 1}),
          Quaternion::AngleAxis(90, {1, 0, 0}) * Quaternion::AngleAxis(90, {1, 0, 0})}) {
        const float w = RotationUtils::GetWheelAxisFromAttitude(flat);
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_EQ(w, 0.0f);
    }
}

TEST(WheelAxisPose, ResultStaysInItsRangeAcrossAFullTurn) {
    for (int tenth = -3600; tenth <= 3600; tenth += 7) {
        const float w = RotationUtils::GetWheelAxisFromAttitude(Phone(tenth / 10.0f, 20, 10));
        EXPECT_GT(w, -2.0f) << tenth;
        EXPECT_LE(w, 2.0f) << tenth;
    }
}

TEST(RotationModulo, IsTheFlooredRemainder) {
    EXPECT_EQ(RotationUtils::Modulo(-180, 360), 180);
    EXPECT_EQ(RotationUtils::Modulo(-270, 360), 90);
    EXPECT_EQ(RotationUtils::Modulo(-360, 360), 0);
    EXPECT_EQ(RotationUtils::Modulo(370, 360), 10);
    // Rounds across 360 in float; the result must still be below 360.
    const float tiny = RotationUtils::Modulo(-1e-6f, 360);
    EXPECT_GE(tiny, 0.0f);
    EXPECT_LT(tiny, 360.0f);
}

TEST(RotationConstants, OffsetIsAQuarterTurnAboutX) {
    EXPECT_TRUE(ApproxEqual(RotationUtils::engineOffset, Quaternion{0.70710678f, 0, 0, 0.70710678f},
                            1e-6f));
    EXPECT_FLOAT_EQ(RotationUtils::divide90, 0.011111111f);
}

}  // namespace
}  // namespace Tarnivo
