#include <gtest/gtest.h>

#include <cmath>

#include "rides/Ride.h"
#include "rides/RideStore.h"

namespace Tarnivo {
namespace {

constexpr int64_t kStart = 1798146000;  // 2026-12-24T21:00:00Z

struct FramePlan {
    const char* name;
    double dt;       // frame time
    double seconds;  // game time of the last frame
    double speed;    // the rider's constant speed
    size_t samples;  // one a whole second from 0, the first frame at or after it
};

class RecorderFrames : public ::testing::TestWithParam<FramePlan> {};

// Frames of any length give one sample a whole second, stamped start + n, each with the distance
// ridden up to that second exactly.
TEST_P(RecorderFrames, GiveOneSampleAWholeSecondWithTheDistanceRiddenByThen) {
    const FramePlan& plan = GetParam();
    RideRecorder recorder;
    recorder.Begin(kStart, "Lakeside");
    const int frames = int(std::lround(plan.seconds / plan.dt));
    for (int i = 0; i <= frames; ++i) {
        recorder.Sample(i * plan.dt, {plan.speed, 40, 2, 120, "Shore"});
    }
    const Ride ride = recorder.End();
    EXPECT_EQ(ride.startTime, kStart);
    EXPECT_EQ(ride.course, "Lakeside");
    ASSERT_EQ(ride.samples.size(), plan.samples);
    for (size_t n = 0; n < ride.samples.size(); ++n) {
        const RideSample& s = ride.samples[n];
        EXPECT_EQ(s.time, kStart + int64_t(n)) << n;
        EXPECT_NEAR(s.distance, plan.speed * double(n), 1e-6) << n;
        EXPECT_EQ(s.speed, plan.speed);
        EXPECT_EQ(s.trainerSpeed, 40);
        EXPECT_EQ(s.friction, 2);
        EXPECT_EQ(s.heartRate, 120);
        EXPECT_EQ(s.section, "Shore");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderFrames,
                         ::testing::Values(FramePlan{"SixtyHertz", 1.0 / 60, 10.0, 3.0, 11},
                                           FramePlan{"FramesOffTheSecond", 0.3, 4.5, 2.0, 5},
                                           FramePlan{"FramesSpanningSeconds", 2.5, 10.0, 4.0, 11},
                                           FramePlan{"UnderASecond", 0.1, 0.9, 3.0, 1},
                                           FramePlan{"AnHour", 0.05, 3600.0, 2.5, 3601}),
                         [](const auto& info) { return std::string(info.param.name); });

// The distance is the integral of the speed, not speed times whole seconds: a rider who speeds up
// mid-second has ridden the slow part and the fast part.
TEST(RideRecorder, DistanceIsTheIntegralOfTheSpeedOverGameTime) {
    RideRecorder recorder;
    recorder.Begin(kStart, "c");
    double t = 0;
    for (; t < 5.0 - 1e-9; t += 0.25) recorder.Sample(t, {t < 2.5 ? 2.0 : 6.0, 0, 0, {}, ""});
    recorder.Sample(5.0, {6.0, 0, 0, {}, ""});
    const Ride ride = recorder.End();
    ASSERT_EQ(ride.samples.size(), 6u);
    // Each frame's speed counts from the frame before it: 2 m/s up to 2.25 s, then 6 m/s.
    EXPECT_NEAR(ride.samples[2].distance, 4.0, 1e-9);
    EXPECT_NEAR(ride.samples[5].distance, 2.0 * 2.25 + 6.0 * 2.75, 1e-9);
    EXPECT_FALSE(ride.samples[5].heartRate);
}

// A resumed run continues its ride: no second is recorded twice, and the time spent stopped adds
// no distance. Begin starts a new ride.
TEST(RideRecorder, ResumeContinuesTheRideAndBeginStartsAFreshOne) {
    RideRecorder recorder;
    EXPECT_FALSE(recorder.Resume());
    recorder.Begin(kStart, "c");
    for (double t = 0; t <= 3.0; t += 0.5) recorder.Sample(t, {2.0, 0, 0, {}, "a"});
    const Ride first = recorder.End();
    ASSERT_EQ(first.samples.size(), 4u);
    recorder.Sample(3.5, {2.0, 0, 0, {}, "a"});  // not recording: nothing kept
    EXPECT_FALSE(recorder.Recording());

    ASSERT_TRUE(recorder.Resume());
    // The game clock went on to 3.0 + 0.75 while stopped; frames go on from there.
    for (double t = 3.75; t <= 6.0; t += 0.25) recorder.Sample(t, {2.0, 0, 0, {}, "b"});
    const Ride resumed = recorder.End();
    ASSERT_EQ(resumed.samples.size(), 7u);
    EXPECT_EQ(resumed.samples[3].section, "a");
    EXPECT_EQ(resumed.samples[4].section, "b");
    EXPECT_EQ(resumed.samples[6].time, kStart + 6);
    // 6 m before the stop, and 2 m/s from 3.75 s to 6 s after it.
    EXPECT_NEAR(resumed.samples[6].distance, 6.0 + 2.0 * 2.25, 1e-9);

    recorder.Begin(kStart + 100, "d");
    recorder.Sample(0, {1.0, 0, 0, {}, ""});
    const Ride fresh = recorder.End();
    ASSERT_EQ(fresh.samples.size(), 1u);
    EXPECT_EQ(fresh.samples[0].time, kStart + 100);
    EXPECT_EQ(fresh.samples[0].distance, 0);
}

// A strap that reads 0 has no contact and one above 255 is garbled; bad frame times and speeds
// are not taken; friction stays within the levels a ride file holds.
TEST(RideRecorder, LeavesOutZeroHeartRatesAndBadValues) {
    RideRecorder recorder;
    recorder.Begin(kStart, "c");
    recorder.Sample(0, {2.0, 0, 0, 0, ""});
    recorder.Sample(NAN, {2.0, 0, 0, 100, ""});
    recorder.Sample(-1, {2.0, 0, 0, 100, ""});
    recorder.Sample(1.0, {NAN, 0, 0, 100, ""});
    recorder.Sample(2.0, {-5.0, 0, 0, 100, ""});
    recorder.Sample(3.0, {1.0, 0, -2, 300, ""});
    recorder.Sample(4.0, {1.0, 0, 5000, 90, ""});
    const Ride ride = recorder.End();
    ASSERT_EQ(ride.samples.size(), 5u);
    EXPECT_FALSE(ride.samples[3].heartRate);
    EXPECT_EQ(ride.samples[3].friction, 0);
    EXPECT_EQ(ride.samples[4].friction, kMaxFriction);
    EXPECT_FALSE(ride.samples[0].heartRate);
    EXPECT_EQ(ride.samples[1].heartRate, 100);
    EXPECT_EQ(ride.samples[2].distance, 0);
    EXPECT_EQ(ride.samples[2].speed, 0);
}

// While the trainer is not connected the game moves the rider on at the last speed, but nothing is
// ridden: those seconds have no trainer reading and add no distance; riding on afterwards does.
TEST(RideRecorder, WithoutTheTrainerNothingIsRiddenAndNoReadingKept) {
    RideRecorder recorder;
    recorder.Begin(kStart, "c");
    for (int frame = 0; frame <= 60; ++frame) {
        const double t = frame * 0.1;
        const bool connected = t < 2.05 || t > 4.05;
        recorder.Sample(t, {3.0, connected ? std::optional<double>(36) : std::nullopt, 2, {}, ""});
    }
    const Ride ride = recorder.End();
    ASSERT_EQ(ride.samples.size(), 7u);
    EXPECT_EQ(ride.samples[2].trainerSpeed, 36);
    for (int n : {3, 4}) {
        EXPECT_FALSE(ride.samples[n].trainerSpeed) << n;
        EXPECT_EQ(ride.samples[n].speed, 3.0) << n;  // the game's motion, as it was
        EXPECT_EQ(ride.samples[n].friction, 2) << n;
    }
    EXPECT_EQ(ride.samples[5].trainerSpeed, 36);
    // Each frame's speed counts from the frame before: ridden up to 2 s, then from 4 s on (the
    // frame at 4.1 s, connected again, rides from 4 s).
    EXPECT_NEAR(ride.samples[2].distance, 6.0, 1e-9);
    EXPECT_NEAR(ride.samples[4].distance, 6.0, 1e-9);
    EXPECT_NEAR(ride.samples[5].distance, 9.0, 1e-9);
    EXPECT_NEAR(ride.samples[6].distance, 12.0, 1e-9);
    const RideTotals totals = Totals(ride);
    EXPECT_NEAR(totals.distance, 12.0, 1e-9);
}

struct HeartCase {
    int bpm;
    std::optional<int> kept;
};

// A strap's reading is a rate only where a heart beats: from 20 to 250 a minute. A two-byte field
// can say 62302; 0 says the strap lost contact.
TEST(RideRecorder, KeepsOnlyHeartRatesAHeartBeatsAt) {
    const std::vector<HeartCase> cases{{0, {}},    {19, {}},  {20, 20},  {72, 72},
                                       {250, 250}, {251, {}}, {255, {}}, {62302, {}}};
    for (const HeartCase& c : cases) {
        RideRecorder recorder;
        recorder.Begin(kStart, "c");
        recorder.Sample(0, {2.0, 0, 0, c.bpm, ""});
        EXPECT_EQ(recorder.End().samples[0].heartRate, c.kept) << c.bpm;
        EXPECT_EQ(HeartRateOrNone(c.bpm), c.kept) << c.bpm;
    }
}

// The box sends its speed as a signed number, so a reading can be below 0: it is kept as 0, and
// the ride's file reads back.
TEST(RideRecorder, KeepsTrainerReadingsBelowZeroAsZeroSoTheFileReadsBack) {
    RideRecorder recorder;
    recorder.Begin(kStart, "c");
    recorder.Sample(0, {2.0, 40, 0, std::nullopt, ""});
    recorder.Sample(1.0, {2.0, -40, 0, std::nullopt, ""});
    recorder.Sample(2.0, {2.0, NAN, 0, std::nullopt, ""});
    const Ride ride = recorder.End();
    ASSERT_EQ(ride.samples.size(), 3u);
    EXPECT_EQ(ride.samples[0].trainerSpeed, 40);
    EXPECT_EQ(ride.samples[1].trainerSpeed, 0);
    EXPECT_EQ(ride.samples[2].trainerSpeed, 0);
    std::string error;
    const auto read = RideFromJson(RideToJson(ride), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->samples.size(), 3u);
}

TEST(RideTotals, AreTheRidesTimeDistanceSpeedsAndHeartRates) {
    Ride ride;
    ride.startTime = kStart;
    EXPECT_EQ(Totals(ride).elapsedSeconds, 0);
    ride.samples = {{kStart, 0, 2, 0, 0, 100, ""},
                    {kStart + 1, 3, 3, 0, 0, {}, ""},
                    {kStart + 2, 8, 5, 0, 0, 111, ""}};
    const RideTotals t = Totals(ride);
    EXPECT_EQ(t.elapsedSeconds, 2);
    EXPECT_EQ(t.distance, 8);
    EXPECT_EQ(t.averageSpeed, 4);
    EXPECT_EQ(t.maxSpeed, 5);
    EXPECT_EQ(t.averageHeartRate, 106);  // 105.5 rounded, over the two samples that have one
    EXPECT_EQ(t.maxHeartRate, 111);
}

}  // namespace
}  // namespace Tarnivo
