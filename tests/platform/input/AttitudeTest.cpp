#include <gtest/gtest.h>

#include "game/RotationUtils.h"
#include "platform/input/Attitude.h"
#include "platform/input/Input.h"

namespace Tarnivo {
namespace {

TEST(VirtualPhone, UprightIsTheUprightAttitudeAndReadsAsNoWheelTurn) {
    VirtualPhone phone;
    EXPECT_TRUE(ApproxEqual(phone.Attitude(), kUprightAttitude));
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(phone.Attitude()), 0.0f, 1e-4f);
}

// Tilt steering must go through the wheel axis exactly as a phone's sensor would: D (right)
// turns clockwise and reads positive, A the other way, a quarter turn reads 1.
TEST(VirtualPhone, TiltKeysTurnTheWheelAxisTheWayTheyAreNamed) {
    VirtualPhone right, left;
    for (int i = 0; i < 60; ++i) {
        right.Step(1.0f / 60, false, true);
        left.Step(1.0f / 60, true, false);
    }
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(right.Attitude()), 12.0f / 90, 1e-3f);
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(left.Attitude()), -12.0f / 90, 1e-3f);
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(AttitudeFromRoll(90)), 1.0f, 1e-3f);
}

// A held key tilts at 24 degrees a second up to 12 degrees, whatever the frame time: a tap
// barely moves the phone, half a second reaches the cap, holding on stays there.
struct TiltHold {
    float seconds;  // the key held this long
    float dt;       // in frames of this length
    bool left;
    float roll;  // expected, degrees clockwise
};

class VirtualPhoneTilt : public ::testing::TestWithParam<TiltHold> {};

TEST_P(VirtualPhoneTilt, HeldKeyTiltsAtTheRateUpToTheCap) {
    const TiltHold& c = GetParam();
    VirtualPhone phone;
    const int frames = static_cast<int>(c.seconds / c.dt + 0.5f);
    for (int i = 0; i < frames; ++i) phone.Step(c.dt, c.left, !c.left);
    EXPECT_NEAR(phone.roll(), c.roll, 1e-3f) << c.seconds << " s in frames of " << c.dt;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VirtualPhoneTilt,
    ::testing::Values(TiltHold{1.0f / 60, 1.0f / 60, false, 0.4f},  // one frame's tap
                      TiltHold{0.25f, 1.0f / 60, false, 6.0f},      // half way
                      TiltHold{0.25f, 1.0f / 60, true, -6.0f},
                      TiltHold{0.25f, 1.0f / 144, false, 6.0f},  // the same at another frame rate
                      TiltHold{0.5f, 1.0f / 60, false, 12.0f},   // at the cap
                      TiltHold{3.0f, 1.0f / 60, false, 12.0f},   // and no further
                      TiltHold{3.0f, 1.0f / 60, true, -12.0f},
                      TiltHold{2.0f, 0.25f, false, 12.0f}));  // a long frame stops at the cap too

TEST(VirtualPhone, EasesBackToUprightWithinAThirdOfASecondOfRelease) {
    VirtualPhone phone;
    for (int i = 0; i < 30; ++i) phone.Step(1.0f / 60, false, true);
    const float held = phone.roll();
    ASSERT_NEAR(held, VirtualPhone::kMaxRollDegrees, 1e-4f);
    phone.Step(0.1f, false, false);
    EXPECT_GT(phone.roll(), 0.0f);
    EXPECT_LT(phone.roll(), held);
    phone.Step(0.1f, false, false);
    phone.Step(0.11f, false, false);
    EXPECT_EQ(phone.roll(), 0.0f);
}

TEST(VirtualPhone, DragOverridesTheKeysIsClampedAndLockedStaysUpright) {
    VirtualPhone phone;
    phone.SetDrag(200.0f);
    phone.Step(1.0f / 60, true, false);
    EXPECT_EQ(phone.roll(), VirtualPhone::kMaxRollDegrees);
    phone.SetDrag(std::nullopt);
    for (int i = 0; i < 30; ++i) phone.Step(1.0f / 60, false, false);
    EXPECT_EQ(phone.roll(), 0.0f);

    phone.SetLocked(true);
    phone.SetDrag(-30.0f);
    for (int i = 0; i < 30; ++i) phone.Step(1.0f / 60, false, true);
    EXPECT_EQ(phone.roll(), 0.0f);
    EXPECT_TRUE(ApproxEqual(phone.Attitude(), kUprightAttitude));
}

// A stick's dead zone: a resting stick (which reads a little off centre) is upright, and past the
// zone the roll grows from 0 with no jump, to the full turn at full deflection.
struct DeadZoneCase {
    float deflection, expected;
};
class DeadZone : public ::testing::TestWithParam<DeadZoneCase> {};
TEST_P(DeadZone, ReadsZeroInsideAndGrowsEvenlyToFullOutside) {
    EXPECT_NEAR(ApplyDeadZone(GetParam().deflection, 0.2f), GetParam().expected, 1e-5f);
}
INSTANTIATE_TEST_SUITE_P(Deflections, DeadZone,
                         ::testing::Values(DeadZoneCase{0.0f, 0.0f}, DeadZoneCase{0.15f, 0.0f},
                                           DeadZoneCase{-0.2f, 0.0f}, DeadZoneCase{0.21f, 0.0125f},
                                           DeadZoneCase{0.6f, 0.5f}, DeadZoneCase{-0.6f, -0.5f},
                                           DeadZoneCase{1.0f, 1.0f}, DeadZoneCase{-1.3f, -1.0f}));

TEST(VirtualPhone, TheStickSetsTheRollOverTheKeysAndEasesBackWhenLetGo) {
    VirtualPhone phone;
    phone.SetStick(0.5f);
    phone.Step(1.0f / 60, true, false);  // A held as well: the stick wins
    EXPECT_NEAR(phone.roll(), 0.5f * VirtualPhone::kMaxRollDegrees, 1e-4f);
    EXPECT_GT(RotationUtils::GetWheelAxisFromAttitude(phone.Attitude()), 0.0f);
    phone.SetStick(-1.0f);
    phone.Step(1.0f / 60, false, false);
    EXPECT_NEAR(phone.roll(), -VirtualPhone::kMaxRollDegrees, 1e-4f);

    // Back in its dead zone: no jump to upright, the same ease back as after the keys.
    phone.SetStick(0.0f);
    phone.Step(1.0f / 60, false, false);
    EXPECT_LT(phone.roll(), -0.5f * VirtualPhone::kMaxRollDegrees);
    for (int i = 0; i < 30; ++i) phone.Step(1.0f / 60, false, false);
    EXPECT_EQ(phone.roll(), 0.0f);
    EXPECT_TRUE(ApproxEqual(phone.Attitude(), kUprightAttitude));
}

// The gyroscope's roll rate, integrated: a controller turned and then held still keeps the phone
// turned (as a phone would), a sensor's slow drift is not integrated, Y brings it back upright.
TEST(VirtualPhone, AGyroscopesRateIsIntegratedIntoTheRollAndHeldWhenStill) {
    VirtualPhone phone;
    for (int i = 0; i < 30; ++i) {  // half a second at 40 degrees per second clockwise
        phone.SetGyroRate(40.0f);
        phone.Step(1.0f / 60, false, false);
    }
    EXPECT_NEAR(phone.roll(), 20.0f, 1e-3f);
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(phone.Attitude()), 20.0f / 90, 1e-3f);
    // Held still, with a drift just under the still rate, for ten seconds: the roll stays.
    for (int i = 0; i < 600; ++i) {
        phone.SetGyroRate(VirtualPhone::kGyroStillDegreesPerSecond * 0.9f);
        phone.Step(1.0f / 60, false, false);
    }
    EXPECT_NEAR(phone.roll(), 20.0f, 1e-3f);
    // Turned back the other way, past upright.
    for (int i = 0; i < 60; ++i) {
        phone.SetGyroRate(-30.0f);
        phone.Step(1.0f / 60, false, false);
    }
    EXPECT_NEAR(phone.roll(), -10.0f, 1e-3f);
    // Turned far: the phone stops at its limit, but the controller's roll is kept, so coming back
    // to the same pose reads the same roll again.
    for (int i = 0; i < 60; ++i) {
        phone.SetGyroRate(-120.0f);
        phone.Step(1.0f / 60, false, false);
    }
    EXPECT_EQ(phone.roll(), -VirtualPhone::kGyroShownRollDegrees);
    EXPECT_NEAR(phone.gyroRoll(), -130.0f, 1e-2f);
    for (int i = 0; i < 60; ++i) {
        phone.SetGyroRate(120.0f);
        phone.Step(1.0f / 60, false, false);
    }
    EXPECT_NEAR(phone.roll(), -10.0f, 1e-2f);

    phone.RecentreGyro();
    for (int i = 0; i < 30; ++i) {
        phone.SetGyroRate(0.0f);
        phone.Step(1.0f / 60, false, false);
    }
    EXPECT_EQ(phone.roll(), 0.0f);
}

TEST(VirtualPhone, AMovingGyroscopeTakesOverFromTheStickAndTheStickFromAStillOne) {
    VirtualPhone phone;
    phone.SetStick(1.0f);
    // A trembling hand (under the take-over rate) leaves the stick in charge.
    for (int i = 0; i < 30; ++i) {
        phone.SetGyroRate(i % 2 ? 8.0f : -8.0f);
        phone.Step(1.0f / 60, false, false);
    }
    EXPECT_NEAR(phone.roll(), VirtualPhone::kMaxRollDegrees, 1e-4f);
    // Turning the controller takes over while it turns...
    for (int i = 0; i < 30; ++i) {
        phone.SetGyroRate(-60.0f);
        phone.Step(1.0f / 60, false, false);
    }
    EXPECT_NEAR(phone.roll(), -30.0f, 0.5f);
    // ...and once it is still the stick steers again; let go, the phone eases back to where the
    // controller is, not to upright.
    phone.SetGyroRate(0.0f);
    phone.Step(1.0f / 60, false, false);
    EXPECT_NEAR(phone.roll(), VirtualPhone::kMaxRollDegrees, 1e-4f);
    phone.SetStick(0.0f);
    for (int i = 0; i < 30; ++i) phone.Step(1.0f / 60, false, false);
    EXPECT_NEAR(phone.roll(), phone.gyroRoll(), 1e-4f);
    EXPECT_NEAR(phone.roll(), -30.0f, 0.5f);

    // The controller unplugged: its roll goes with it and the phone eases upright.
    phone.SetGyroRate(std::nullopt);
    for (int i = 0; i < 30; ++i) phone.Step(1.0f / 60, false, false);
    EXPECT_EQ(phone.roll(), 0.0f);

    // Locked, neither the stick nor the gyroscope turns it.
    phone.SetLocked(true);
    phone.SetStick(1.0f);
    phone.SetGyroRate(90.0f);
    phone.Step(0.5f, false, false);
    EXPECT_EQ(phone.roll(), 0.0f);
}

}  // namespace
}  // namespace Tarnivo
