// The window's frame pacing without a window: the deadlines a cap keeps (from made-up times), the
// check that tells a swap that waits for vsync from one that only says so, and the loop that
// leaves a cap to vsync until vsync is seen not to hold the frames.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/time/FrameLoop.h"

namespace Tarnivo {
namespace {

using SteadyClock = FrameDeadline::SteadyClock;
using std::chrono::milliseconds;

TEST(FrameDeadline, FramesAreDueOnePeriodApartAndALateOneMovesTheRestOnWithoutABurst) {
    const SteadyClock::time_point t0{};
    struct Step {
        int nowMs, dueMs;
    };
    // A period of 10 ms: the first frame at once; an early caller waits for the deadline (the
    // frame's time, not 10 ms from the call); the frame due at 30 ms that starts late at 33 ms
    // starts at once and the next is due 10 ms after it, at 43 ms, not at 40 ms right behind it.
    const std::vector<Step> steps{{0, 0},   {3, 10},  {12, 20}, {33, 33},
                                  {34, 43}, {43, 53}, {70, 70}, {71, 80}};
    FrameDeadline deadline(milliseconds(10));
    for (const Step& s : steps) {
        const auto due = deadline.Next(t0 + milliseconds(s.nowMs)) - t0;
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(due).count(), s.dueMs)
            << "at " << s.nowMs << " ms";
    }
}

struct Frames {
    const char* name;
    std::vector<double> intervals;  // seconds from each frame shown to the next
    bool holds;
};

std::vector<double> Repeat(double seconds, int n) {
    return std::vector<double>(n, seconds);
}

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class VsyncCheckTable : public ::testing::TestWithParam<Frames> {};

TEST_P(VsyncCheckTable, TellsFramesHeldToTheRefreshFromFasterOnes) {
    VsyncCheck check(1.0 / 60);
    for (double s : GetParam().intervals) check.FrameShown(s);
    EXPECT_EQ(check.holds(), GetParam().holds);
    if (!GetParam().holds) {
        EXPECT_GT(check.fpsSeen(), 90);
    }
}

constexpr double kRefresh = 1.0 / 60, kFast = 1.0 / 300;
INSTANTIATE_TEST_SUITE_P(
    Table, VsyncCheckTable,
    ::testing::Values(Frames{"HeldToTheRefresh", Repeat(kRefresh, 90), true},
                      // Slow frames (a heavy scene) say nothing against vsync.
                      Frames{"SlowerThanTheRefresh", Repeat(3 * kRefresh, 90), true},
                      Frames{"FasterThanTheRefresh", Repeat(kFast, 30), false},
                      // A few quick swaps while the driver's queue fills are not a broken vsync.
                      Frames{"AFewQuickOnes", Join(Repeat(kFast, 15), Repeat(kRefresh, 75)), true},
                      // Fast after a good start (the window hidden, a driver that stops waiting):
                      // found then, and for good once found.
                      Frames{"FastLater", Join(Repeat(kRefresh, 60), Repeat(kFast, 30)), false},
                      Frames{"FoundForGood", Join(Repeat(kFast, 30), Repeat(kRefresh, 300)), false},
                      // Not yet a whole window of frames: nothing is decided.
                      Frames{"TooFewToTell", Repeat(kFast, 29), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames that take no time at all, as a swap that waits for nothing gives them.
struct InstantFrames {
    long long left;
    bool operator()() { return left-- > 0; }
};

TEST(CappedFrameLoop, ACapAtTheDisplaysRateIsLeftToVsyncUntilVsyncIsSeenNotToHoldTheFrames) {
    // A 1000 Hz display keeps the test short: once found out, the loop sleeps a millisecond a
    // frame.
    CappedFrameLoop loop(1000, 1000);
    EXPECT_TRUE(loop.leftToVsync());
    EXPECT_FALSE(loop.sleeps());
    double reported = 0;
    int reports = 0;
    loop.OnVsyncFailed([&](double fps) {
        reported = fps;
        ++reports;
    });
    InstantFrames frames{100};
    loop.Run(std::ref(frames));
    EXPECT_EQ(loop.frames(), 100);
    EXPECT_EQ(reports, 1);
    EXPECT_GT(reported, 1000);
    EXPECT_TRUE(loop.sleeps());
    EXPECT_FALSE(loop.leftToVsync());
}

struct LoopCase {
    const char* name;
    double fps, vsyncFps;
    bool leftToVsync, sleeps;
};

class CappedFrameLoopTable : public ::testing::TestWithParam<LoopCase> {};

TEST_P(CappedFrameLoopTable, WhatKeepsTheCap) {
    const LoopCase& c = GetParam();
    CappedFrameLoop loop(c.fps, c.vsyncFps);
    EXPECT_EQ(loop.leftToVsync(), c.leftToVsync);
    EXPECT_EQ(loop.sleeps(), c.sleeps);
    InstantFrames frames{3};
    loop.Run(std::ref(frames));
    EXPECT_EQ(loop.frames(), 3);
}

INSTANTIATE_TEST_SUITE_P(Table, CappedFrameLoopTable,
                         ::testing::Values(LoopCase{"Uncapped", 0, 0, false, false},
                                           LoopCase{"UncappedWithVsync", 0, 60, false, false},
                                           LoopCase{"NoVsync", 1000, 0, false, true},
                                           LoopCase{"AtTheRefreshRate", 60, 60, true, false},
                                           // 59.94 Hz displays report 59 or 60.
                                           LoopCase{"JustUnderTheRefreshRate", 59, 60, true, false},
                                           LoopCase{"AboveTheRefreshRate", 144, 60, true, false},
                                           LoopCase{"BelowTheRefreshRate", 1000, 2000, false,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Tarnivo
