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

}  // namespace
}  // namespace Tarnivo
