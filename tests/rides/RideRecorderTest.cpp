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
        recorder.Sample(i * plan.dt, {plan.speed, 40, 2, 120, "Shore", {}, {}, {}});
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
    for (; t < 5.0 - 1e-9; t += 0.25)
        recorder.Sample(t, {t < 2.5 ? 2.0 : 6.0, 0, 0, {}, "", {}, {}, {}});
    recorder.Sample(5.0, {6.0, 0, 0, {}, "", {}, {}, {}});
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
    for (double t = 0; t <= 3.0; t += 0.5) recorder.Sample(t, {2.0, 0, 0, {}, "a", {}, {}, {}});
    const Ride first = recorder.End();
    ASSERT_EQ(first.samples.size(), 4u);
    recorder.Sample(3.5, {2.0, 0, 0, {}, "a", {}, {}, {}});  // not recording: nothing kept
    EXPECT_FALSE(recorder.Recording());

    ASSERT_TRUE(recorder.Resume());
    // The game clock went on to 3.0 + 0.75 while stopped; frames go on from there.
    for (double t = 3.75; t <= 6.0; t += 0.25) recorder.Sample(t, {2.0, 0, 0, {}, "b", {}, {}, {}});
    const Ride resumed = recorder.End();
    ASSERT_EQ(resumed.samples.size(), 7u);
    EXPECT_EQ(resumed.samples[3].section, "a");
    EXPECT_EQ(resumed.samples[4].section, "b");
    EXPECT_EQ(resumed.samples[6].time, kStart + 6);
    // 6 m before the stop, and 2 m/s from 3.75 s to 6 s after it.
    EXPECT_NEAR(resumed.samples[6].distance, 6.0 + 2.0 * 2.25, 1e-9);

    recorder.Begin(kStart + 100, "d");
    recorder.Sample(0, {1.0, 0, 0, {}, "", {}, {}, {}});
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
    recorder.Sample(0, {2.0, 0, 0, 0, "", {}, {}, {}});
    recorder.Sample(NAN, {2.0, 0, 0, 100, "", {}, {}, {}});
    recorder.Sample(-1, {2.0, 0, 0, 100, "", {}, {}, {}});
    recorder.Sample(1.0, {NAN, 0, 0, 100, "", {}, {}, {}});
    recorder.Sample(2.0, {-5.0, 0, 0, 100, "", {}, {}, {}});
    recorder.Sample(3.0, {1.0, 0, -2, 300, "", {}, {}, {}});
    recorder.Sample(4.0, {1.0, 0, 5000, 90, "", {}, {}, {}});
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
        recorder.Sample(
            t, {3.0, connected ? std::optional<double>(36) : std::nullopt, 2, {}, "", {}, {}, {}});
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
        recorder.Sample(0, {2.0, 0, 0, c.bpm, "", {}, {}, {}});
        EXPECT_EQ(recorder.End().samples[0].heartRate, c.kept) << c.bpm;
        EXPECT_EQ(HeartRateOrNone(c.bpm), c.kept) << c.bpm;
    }
}

// The box sends its speed as a signed number, so a reading can be below 0: it is kept as 0, and
// the ride's file reads back.
TEST(RideRecorder, KeepsTrainerReadingsBelowZeroAsZeroSoTheFileReadsBack) {
    RideRecorder recorder;
    recorder.Begin(kStart, "c");
    recorder.Sample(0, {2.0, 40, 0, std::nullopt, "", {}, {}, {}});
    recorder.Sample(1.0, {2.0, -40, 0, std::nullopt, "", {}, {}, {}});
    recorder.Sample(2.0, {2.0, NAN, 0, std::nullopt, "", {}, {}, {}});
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
    ride.samples = {{kStart, 0, 2, 0, 0, 100, "", {}, {}, {}},
                    {kStart + 1, 3, 3, 0, 0, {}, "", {}, {}, {}},
                    {kStart + 2, 8, 5, 0, 0, 111, "", {}, {}, {}}};
    const RideTotals t = Totals(ride);
    EXPECT_EQ(t.elapsedSeconds, 2);
    EXPECT_EQ(t.distance, 8);
    EXPECT_EQ(t.averageSpeed, 4);
    EXPECT_EQ(t.maxSpeed, 5);
    EXPECT_EQ(t.averageHeartRate, 106);  // 105.5 rounded, over the two samples that have one
    EXPECT_EQ(t.maxHeartRate, 111);
}

// A run of 5 s, stopped for 20 s of the clock (a fall, then Replay), then 4 s more in a lap of its
// own: the samples show the gap, the timer ran 9 s of the 29, and the file keeps it all.
TEST(RideRecorder, TimerStopsAndLapsAreEventsAndTheClockStampsTheSamples) {
    RideRecorder recorder;
    const double clock0 = 100;  // the caller's clock need not start at 0
    recorder.Begin(kStart, "Lakeside", clock0);
    RideValues v{2.0, 40, 1, {}, "a", 150, 60, 10};
    for (double t = 0; t <= 5.0; t += 0.25) recorder.Sample(t, clock0 + t, v);
    recorder.End(clock0 + 5.1);
    recorder.Sample(5.5, clock0 + 10, v);  // stopped: nothing kept
    ASSERT_TRUE(recorder.TimerStart(clock0 + 25.1));
    recorder.StartLap(clock0 + 25.1, "Climb");
    v.calories = 14;
    for (double t = 5.25; t <= 9.0; t += 0.25) recorder.Sample(t, clock0 + 20 + t, v);
    const Ride& ride = recorder.End(clock0 + 29.0);

    ASSERT_EQ(ride.samples.size(), 10u);
    EXPECT_EQ(ride.samples[5].time, kStart + 5);
    EXPECT_EQ(ride.samples[6].time, kStart + 26) << "the second after the stop shows the gap";
    EXPECT_EQ(ride.samples[9].time, kStart + 29);
    ASSERT_EQ(ride.events.size(), 5u);
    const std::vector<std::pair<RideEventKind, int64_t>> events = {
        {RideEventKind::TimerStart, kStart},
        {RideEventKind::TimerStop, kStart + 5},
        {RideEventKind::TimerStart, kStart + 25},
        {RideEventKind::Lap, kStart + 25},
        {RideEventKind::TimerStop, kStart + 29}};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(ride.events[i].kind, events[i].first) << i;
        EXPECT_EQ(ride.events[i].time, events[i].second) << i;
    }
    const RideTotals totals = Totals(ride);
    EXPECT_EQ(totals.elapsedSeconds, 29);
    EXPECT_EQ(totals.timerSeconds, 9);
    EXPECT_EQ(totals.averagePower, 150);
    EXPECT_EQ(totals.maxCadence, 60);
    EXPECT_EQ(totals.calories, 4) << "what the console added during the ride";

    const auto laps = Laps(ride);
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_EQ(laps[0].endSample, 6u);
    EXPECT_EQ(laps[0].totals.elapsedSeconds, 25);
    EXPECT_EQ(laps[0].totals.timerSeconds, 5);
    EXPECT_EQ(laps[1].name, "Climb");
    EXPECT_EQ(laps[1].totals.timerSeconds, 4);
    EXPECT_EQ(laps[1].totals.calories, 4);
    EXPECT_NEAR(laps[0].totals.distance + laps[1].totals.distance, totals.distance, 1e-9);

    std::string error;
    const auto read = RideFromJson(RideToJson(ride), error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->events.size(), ride.events.size());
    EXPECT_EQ(read->events[3].name, "Climb");
    EXPECT_EQ(read->samples[6].time, kStart + 26);
    EXPECT_EQ(read->samples[6].power, 150);
    EXPECT_EQ(read->samples[6].cadence, 60);
    EXPECT_EQ(read->samples[6].calories, 14);
    EXPECT_EQ(Totals(*read).timerSeconds, 9);
}

// Files written before events and the console's values read as one timer and one lap.
TEST(RideFile, OfVersionsOneAndTwoReadAsOneTimerAndOneLap) {
    const char* fixtures[] = {
        R"({"version": 1, "start": "2026-12-24T21:00:00Z", "course": "Lakeside", "samples": [
            {"t": 0, "distance": 0, "speed": 2, "trainerSpeed": 16, "friction": 2, "heartRate": 120, "section": "Shore"},
            {"t": 1, "distance": 2, "speed": 2, "trainerSpeed": 16, "friction": 2, "section": "Shore"},
            {"t": 2, "distance": 4, "speed": 2}]})",
        "{\"course\":\"Lakeside\",\"start\":\"2026-12-24T21:00:00Z\",\"version\":2}\n"
        "{\"distance\":0.0,\"friction\":2,\"heartRate\":120,\"section\":\"Shore\",\"speed\":2.0,"
        "\"t\":0,\"trainerSpeed\":16.0}\n"
        "{\"distance\":2.0,\"friction\":2,\"section\":\"Shore\",\"speed\":2.0,\"t\":1,"
        "\"trainerSpeed\":16.0}\n"
        "{\"distance\":4.0,\"speed\":2.0,\"t\":2}\n"};
    for (const char* text : fixtures) {
        std::string error;
        const auto ride = RideFromJson(text, error);
        ASSERT_TRUE(ride) << error;
        ASSERT_EQ(ride->samples.size(), 3u);
        EXPECT_TRUE(ride->events.empty());
        EXPECT_EQ(ride->samples[2].time, kStart + 2);
        EXPECT_FALSE(ride->samples[0].power);
        const RideTotals totals = Totals(*ride);
        EXPECT_EQ(totals.elapsedSeconds, 2);
        EXPECT_EQ(totals.timerSeconds, 2);
        EXPECT_EQ(totals.distance, 4);
        EXPECT_FALSE(totals.calories);
        EXPECT_EQ(Laps(*ride).size(), 1u);
    }
}

}  // namespace
}  // namespace Tarnivo
