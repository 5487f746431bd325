#include <gtest/gtest.h>

#include "app/VirtualPedals.h"

namespace Tarnivo {
namespace {

float SecondsUntil(VirtualPedals& pedals, bool pedalling, bool (*done)(float), float limit = 20) {
    float t = 0;
    while (!done(pedals.speed()) && t < limit) {
        pedals.Step(1.0f / 60, pedalling);
        t += 1.0f / 60;
    }
    return t;
}

TEST(VirtualPedals, SpinsUpToARidingPaceInAFewSecondsAndCoastsToAStop) {
    VirtualPedals pedals;
    // Near the top in two to three seconds, not at once.
    const float up = SecondsUntil(pedals, true, [](float v) { return v >= 0.95f * 90; });
    EXPECT_GT(up, 2.0f);
    EXPECT_LT(up, 3.0f);
    for (int i = 0; i < 600; ++i) pedals.Step(1.0f / 60, true);
    EXPECT_LE(pedals.speed(), VirtualPedals::kTopSpeed);
    EXPECT_EQ(pedals.reported(), 90);

    const float down = SecondsUntil(pedals, false, [](float v) { return v <= 0; });
    EXPECT_GT(down, 3.5f);
    EXPECT_LT(down, 4.5f);
    EXPECT_EQ(pedals.speed(), 0.0f);
    EXPECT_EQ(pedals.reported(), 0);
}

TEST(VirtualPedals, DoesNotMoveOnAZeroOrNegativeFrameTime) {
    VirtualPedals pedals;
    pedals.Step(0, true);
    pedals.Step(-1, true);
    EXPECT_EQ(pedals.speed(), 0.0f);
}

// The trigger: half pressed, the pace settles at half the top speed; eased off from full, the
// speed coasts down to the new pace and holds there rather than to a stop.
TEST(VirtualPedals, AnEffortSetsThePaceItSettlesAtFromBelowAndFromAbove) {
    VirtualPedals pedals;
    for (int i = 0; i < 600; ++i) pedals.Pedal(1.0f / 60, 0.5f);
    EXPECT_NEAR(pedals.speed(), 0.5f * VirtualPedals::kTopSpeed, 0.1f);
    for (int i = 0; i < 600; ++i) pedals.Pedal(1.0f / 60, 1.0f);
    EXPECT_NEAR(pedals.speed(), VirtualPedals::kTopSpeed, 0.1f);
    for (int i = 0; i < 600; ++i) pedals.Pedal(1.0f / 60, 0.25f);
    EXPECT_EQ(pedals.speed(), 0.25f * VirtualPedals::kTopSpeed);
    // Pressed past full counts as full; nothing pressed coasts to a stop as the key released.
    for (int i = 0; i < 600; ++i) pedals.Pedal(1.0f / 60, 3.0f);
    EXPECT_LE(pedals.speed(), VirtualPedals::kTopSpeed);
    EXPECT_EQ(pedals.reported(), 90);
    for (int i = 0; i < 600; ++i) pedals.Pedal(1.0f / 60, 0.0f);
    EXPECT_EQ(pedals.speed(), 0.0f);
}

}  // namespace
}  // namespace Tarnivo
