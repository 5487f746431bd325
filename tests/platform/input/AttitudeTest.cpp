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
    for (int i = 0; i < 30; ++i) {
        right.Step(1.0f / 60, false, true);
        left.Step(1.0f / 60, true, false);
    }
    EXPECT_NEAR(right.roll(), 60.0f, 1e-3f);  // 0.5 s at 120 degrees per second, at the limit
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(right.Attitude()), 60.0f / 90, 1e-3f);
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(left.Attitude()), -60.0f / 90, 1e-3f);
    EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(AttitudeFromRoll(90)), 1.0f, 1e-3f);
}

TEST(VirtualPhone, EasesBackToUprightWithinAThirdOfASecondOfRelease) {
    VirtualPhone phone;
    for (int i = 0; i < 15; ++i) phone.Step(1.0f / 60, false, true);
    const float held = phone.roll();
    ASSERT_GT(held, 20.0f);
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
