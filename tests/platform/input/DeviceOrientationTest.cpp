#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "game/RotationUtils.h"
#include "platform/input/DeviceOrientation.h"
#include "platform/input/Input.h"

namespace Tarnivo {
namespace {

// A pose as the browser reports it and the wheel turn the game must read from it (quarter turns,
// clockwise positive). The wheel values come from the pose itself: the angle, seen from the
// screen side, between the picture's top edge and the world's up, both projected onto the
// screen's plane.
struct Pose {
    const char* name;
    double alpha, beta, gamma, screenAngle;
    float wheel;
};

void PrintTo(const Pose& p, std::ostream* os) {
    *os << p.name;
}

class DeviceOrientationPose : public ::testing::TestWithParam<Pose> {};

TEST_P(DeviceOrientationPose, ReadsAsTheWheelTurnOfThePose) {
    const Pose& p = GetParam();
    const auto attitude = AttitudeFromDeviceOrientation({p.alpha, p.beta, p.gamma, p.screenAngle});
    ASSERT_TRUE(attitude) << p.name;
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(*attitude), p.wheel, 1e-4f) << p.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceOrientationPose,
    ::testing::Values(
        // Portrait. Held upright: whatever the heading, no turn; at beta 90 gamma turns the phone
        // about the vertical, which is a heading too.
        Pose{"portrait upright", 0, 90, 0, 0, 0.0f},
        Pose{"portrait upright facing elsewhere", 57, 90, 0, 0, 0.0f},
        Pose{"portrait upright turned about the vertical", 0, 90, 30, 0, 0.0f},
        // Leaning back by 30 degrees (the usual hold) and tilted: gamma > 0 steers right.
        Pose{"portrait leaning back, tilted right 10", 0, 60, 10, 0, 0.06361f},
        Pose{"portrait leaning back, tilted left 10", 0, 60, -10, 0, -0.06361f},
        Pose{"portrait leaning back, tilted right 30", 0, 60, 30, 0, 0.17891f},
        Pose{"portrait leaning back, tilted left 30", 0, 60, -30, 0, -0.17891f},
        Pose{"portrait nearly upright, tilted right 30", 0, 80, 30, 0, 0.05598f},
        // Screen vertical and turned like a wheel: browsers report that as gamma -90 and beta
        // 90 plus the turn.
        Pose{"portrait wheel 10 clockwise", 0, 100, -90, 0, 10.0f / 90},
        Pose{"portrait wheel 30 clockwise", 0, 120, -90, 0, 30.0f / 90},
        Pose{"portrait wheel 10 anticlockwise", 0, 80, -90, 0, -10.0f / 90},
        Pose{"portrait wheel 30 anticlockwise", 0, 60, -90, 0, -30.0f / 90},
        // Landscape with the device turned anticlockwise (screen angle 90): its top edge is on
        // the player's left, and turning it like a wheel is beta.
        Pose{"landscape 90 upright", 0, 0, -90, 90, 0.0f},
        Pose{"landscape 90 wheel 10 clockwise", 0, 10, -90, 90, 10.0f / 90},
        Pose{"landscape 90 wheel 30 anticlockwise", 0, -30, -90, 90, -30.0f / 90},
        Pose{"landscape 90 as window.orientation -270", 0, 10, -90, -270, 10.0f / 90},
        // Turned clockwise (screen angle 270, window.orientation -90).
        Pose{"landscape 270 upright", 0, 0, 89.9, 270, 0.0f},
        Pose{"landscape 270 upright, the browser's other branch", 0, -180, -90, 270, 0.0f},
        Pose{"landscape 270 wheel 30 clockwise", 0, -30, 90, 270, 30.0f / 90},
        Pose{"landscape 270 wheel 10 anticlockwise", 0, 10, 90, -90, -10.0f / 90},
        // Upside down in portrait, the picture turned with it.
        Pose{"portrait upside down", 0, -90, 0, 180, 0.0f},
        // Lying flat there is no wheel to turn.
        Pose{"lying flat", 0, 0, 0, 0, 0.0f}));

// Two attitudes that differ only by the compass heading (a turn about the earth's vertical, z):
// each axis of the device rises or falls as far in both.
::testing::AssertionResult SameUpToHeading(const Quaternion& a, const Quaternion& b) {
    for (const Vector3& axis : {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)}) {
        const float za = (a * axis).z, zb = (b * axis).z;
        if (std::abs(za - zb) > 1e-5f) {
            return ::testing::AssertionFailure() << "axis (" << axis.x << ", " << axis.y << ", "
                                                 << axis.z << ") rises " << za << " against " << zb;
        }
    }
    return ::testing::AssertionSuccess();
}

// The pose's attitude itself, not only its wheel: upright in portrait is the upright phone, lying
// flat is no rotation from the earth's frame; upright in landscape and upside down are upright
// too, facing elsewhere; turned like a wheel is the virtual phone's attitude for that roll.
TEST(DeviceOrientation, UprightAndFlatAreTheGyroscopesOwnAttitudes) {
    EXPECT_TRUE(ApproxEqual(*AttitudeFromDeviceOrientation({0.0, 90.0, 0.0, 0}), kUprightAttitude));
    EXPECT_TRUE(
        ApproxEqual(*AttitudeFromDeviceOrientation({0.0, 0.0, 0.0, 0}), Quaternion::identity()));
    EXPECT_TRUE(
        SameUpToHeading(*AttitudeFromDeviceOrientation({0.0, 0.0, -90.0, 90}), kUprightAttitude));
    EXPECT_TRUE(SameUpToHeading(*AttitudeFromDeviceOrientation({0.0, -180.0, -90.0, 270}),
                                kUprightAttitude));
    EXPECT_TRUE(
        SameUpToHeading(*AttitudeFromDeviceOrientation({0.0, -90.0, 0.0, 180}), kUprightAttitude));
    EXPECT_TRUE(SameUpToHeading(*AttitudeFromDeviceOrientation({0.0, 120.0, -90.0, 0}),
                                AttitudeFromRoll(30)));
    EXPECT_TRUE(SameUpToHeading(*AttitudeFromDeviceOrientation({0.0, -30.0, -90.0, 90}),
                                AttitudeFromRoll(-30)));
}

// The angles back from an attitude, as the browser works them out of its rotation matrix
// (device to earth, intrinsic Z-X'-Y'', beta in [-180, 180), gamma in [-90, 90)).
DeviceOrientation AnglesOf(const Quaternion& q) {
    const Vector3 x = q * Vector3(1, 0, 0), y = q * Vector3(0, 1, 0), z = q * Vector3(0, 0, 1);
    // Row-major m[0..8]: columns are the device's axes in the earth's frame.
    const double m[9] = {x.x, y.x, z.x, x.y, y.y, z.y, x.z, std::clamp(double(y.z), -1.0, 1.0),
                         z.z};
    constexpr double kDeg = 180.0 / 3.14159265358979323846;
    double alpha, beta, gamma;
    if (m[8] > 0) {
        alpha = std::atan2(-m[1], m[4]);
        beta = std::asin(m[7]);
        gamma = std::atan2(-m[6], m[8]);
    } else if (m[8] < 0) {
        alpha = std::atan2(m[1], -m[4]);
        beta = -std::asin(m[7]);
        beta += beta >= 0 ? -3.14159265358979323846 : 3.14159265358979323846;
        gamma = std::atan2(m[6], -m[8]);
    } else if (m[6] > 0) {
        alpha = std::atan2(-m[1], m[4]);
        beta = std::asin(m[7]);
        gamma = -3.14159265358979323846 / 2;
    } else if (m[6] < 0) {
        alpha = std::atan2(m[1], -m[4]);
        beta = -std::asin(m[7]);
        beta += beta >= 0 ? -3.14159265358979323846 : 3.14159265358979323846;
        gamma = -3.14159265358979323846 / 2;
    } else {
        alpha = std::atan2(m[3], m[0]);
        beta = m[7] > 0 ? 3.14159265358979323846 / 2 : -3.14159265358979323846 / 2;
        gamma = 0;
    }
    return {alpha * kDeg, beta * kDeg, gamma * kDeg, 0};
}

// Any pose survives the browser's angles: its attitude, read as the browser reads it and
// converted back, is the same rotation, in each screen orientation. (Upright with no turn at all
// is where the angles' heading and gamma blur into one; the table above has it.)
TEST(DeviceOrientation, EveryPoseComesBackFromItsAngles) {
    int checked = 0;
    for (int screen : {0, 90, 180, 270}) {
        for (float heading : {0.0f, 40.0f, -130.0f}) {
            for (float lean : {-50.0f, -10.0f, 0.0f, 25.0f, 60.0f}) {
                for (float roll : {-100.0f, -30.0f, -10.0f, 10.0f, 30.0f, 170.0f}) {
                    // The picture's pose: upright, turned like a wheel, leaning back, facing
                    // `heading`.
                    const Quaternion picture = Quaternion::AngleAxis(heading, Vector3(0, 0, 1)) *
                                               Quaternion::AngleAxis(lean, Vector3(1, 0, 0)) *
                                               AttitudeFromRoll(roll);
                    // The device under it is turned by the screen angle the other way.
                    const Quaternion device =
                        picture * Quaternion::AngleAxis(float(screen), Vector3(0, 0, 1));
                    DeviceOrientation o = AnglesOf(device);
                    o.screenAngle = screen;
                    const auto back = AttitudeFromDeviceOrientation(o);
                    ASSERT_TRUE(back);
                    EXPECT_TRUE(ApproxEqual(*back, picture, 1e-4f))
                        << "screen " << screen << " heading " << heading << " lean " << lean
                        << " roll " << roll << ": alpha " << *o.alpha << " beta " << *o.beta
                        << " gamma " << *o.gamma;
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 4 * 3 * 5 * 6);
}

TEST(DeviceOrientation, MissingAnglesGiveNoAttitudeButAMissingHeadingDoesNotMatter) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(AttitudeFromDeviceOrientation({}));  // the desktop's event of nulls
    EXPECT_FALSE(AttitudeFromDeviceOrientation({0.0, std::nullopt, 0.0, 0}));
    EXPECT_FALSE(AttitudeFromDeviceOrientation({0.0, 90.0, std::nullopt, 0}));
    EXPECT_FALSE(AttitudeFromDeviceOrientation({0.0, nan, 0.0, 0}));
    EXPECT_FALSE(
        AttitudeFromDeviceOrientation({0.0, 90.0, std::numeric_limits<double>::infinity(), 0}));
    const auto noHeading = AttitudeFromDeviceOrientation({std::nullopt, 90.0, 0.0, 0});
    ASSERT_TRUE(noHeading);
    EXPECT_TRUE(ApproxEqual(*noHeading, kUprightAttitude));
    const auto nanScreen = AttitudeFromDeviceOrientation({0.0, 90.0, 0.0, nan});
    ASSERT_TRUE(nanScreen);
    EXPECT_TRUE(ApproxEqual(*nanScreen, kUprightAttitude));
}

TEST(DeviceOrientation, ScreenAnglesAreQuarterTurns) {
    struct Case {
        double angle;
        int quarter;
    };
    for (const Case& c :
         {Case{0, 0}, Case{90, 90}, Case{180, 180}, Case{270, 270}, Case{-90, 270}, Case{-180, 180},
          Case{360, 0}, Case{450, 90}, Case{89, 90}, Case{-44, 0}, Case{-46, 270}}) {
        EXPECT_EQ(QuarterTurnOf(c.angle), c.quarter) << c.angle;
    }
    EXPECT_EQ(QuarterTurnOf(std::numeric_limits<double>::infinity()), 0);
}

// Until the browser reports an orientation the virtual phone steers; afterwards the device does,
// the keys turning it further; a reading of nulls hands back to the phone.
TEST(DeviceTilt, TheDeviceTakesOverFromTheVirtualPhoneAndTheKeysStillTurn) {
    VirtualPhone phone;
    DeviceTilt tilt(phone);
    phone.SetDrag(VirtualPhone::kMaxRollDegrees);
    phone.Step(1.0f / 60, false, false);
    EXPECT_FALSE(tilt.hasDevice());
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(tilt.Attitude()), 12.0f / 90, 1e-4f);

    tilt.Report({0.0, 120.0, -90.0, 0});  // turned 30 degrees clockwise
    EXPECT_TRUE(tilt.hasDevice());
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(tilt.Attitude()), 42.0f / 90, 1e-4f);

    phone.SetDrag(std::nullopt);
    for (int i = 0; i < 30; ++i) phone.Step(1.0f / 60, false, false);
    ASSERT_EQ(phone.roll(), 0.0f);
    EXPECT_EQ(tilt.Attitude(), *AttitudeFromDeviceOrientation({0.0, 120.0, -90.0, 0}));

    tilt.Report({});
    EXPECT_FALSE(tilt.hasDevice());
    EXPECT_TRUE(ApproxEqual(tilt.Attitude(), kUprightAttitude));
}

TEST(DeviceTilt, ALockedPhoneStaysUprightWhateverTheDeviceDoes) {
    VirtualPhone phone;
    phone.SetLocked(true);
    DeviceTilt tilt(phone);
    tilt.Report({0.0, 60.0, 30.0, 0});
    EXPECT_EQ(tilt.Attitude(), kUprightAttitude);
}

}  // namespace
}  // namespace Tarnivo
