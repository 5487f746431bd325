// Training on the trainer through the real program, headless: a pause with P (the run's game time
// and the rider's world wait, the trainer stays linked at its friction, the ride's timer stops and
// starts), the friction set by hand with Plus and Minus, a workout's steps as friction levels and
// laps, a workout picked with the menu's Workout button, bad workout files refused, and the run
// view of a workout drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "e2e/WindowRuns.h"
#include "rides/RideStore.h"
#include "rides/RideTestSupport.h"
#include "trainer/BLEServices.h"
#include "trainer/FitnessData.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

// The friction levels sent to the box in rows [first, last), in order ("35" is level 5).
std::vector<std::string> FrictionWrites(const std::vector<json>& rows, std::size_t first = 0,
                                        std::size_t last = std::size_t(-1)) {
    std::vector<std::string> levels;
    for (std::size_t i = first; i < rows.size() && i < last; ++i) {
        for (const json& w : rows[i]["ble"]["writes"]) {
            if (w["uuid"] == BLEServices::kFrictionUuid) levels.push_back(w["hex"]);
        }
    }
    return levels;
}

// The only ride the run kept.
Ride OnlyRide(const ScratchDir& dir) {
    const RideStore store(dir.File("rides"));
    std::vector<std::string> warnings;
    const auto rides = store.List(warnings);
    EXPECT_EQ(rides.size(), 1u);
    return rides.size() == 1 ? rides.front().ride : Ride{};
}

// `play --headless` on the ride script, traced, rides kept in rides/; the trace's rows.
std::vector<json> Play(const ScratchDir& dir, const std::string& script,
                       std::vector<std::string> extra = {}) {
    dir.Write("ride.json", script);
    std::vector<std::string> args = {"play",    "--headless",  "--ride",  "ride.json",
                                     "--trace", "trace.jsonl", "--rides", dir.File("rides"),
                                     "--prefs", "prefs.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProgramResult r = RunTarnivo(args, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? Rows(dir.Read("trace.jsonl")) : std::vector<json>{};
}

TEST(TrainingRide, PWaitsTheRunAndItsRideTimerWhileTheTrainerStaysLinkedAtItsFriction) {
    ScratchDir dir;
    const auto rows = Play(dir, R"({"input": {"click": [[1.0, "playButton"]],
        "keys": [[4.0, 4.1, "P"], [7.0, 7.1, "P"], [10.0, 10.1, "Escape"]]},
        "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})");
    ASSERT_FALSE(rows.empty());
    const std::size_t pausedAt = FirstRowAt(rows, 4.0), resumedAt = FirstRowAt(rows, 7.0);
    ASSERT_LT(resumedAt, rows.size());
    EXPECT_FALSE(rows[pausedAt - 1]["run"]["paused"].get<bool>());
    EXPECT_TRUE(Logged(rows, "info", "run paused"));
    EXPECT_TRUE(Logged(rows, "info", "run resumed"));

    // Paused: the distance, the speed and the rider stand still; the trainer stays linked and is
    // sent nothing.
    const json& first = rows[pausedAt];
    for (std::size_t i = pausedAt; i < resumedAt; ++i) {
        const json& run = rows[i]["run"];
        ASSERT_TRUE(run["paused"].get<bool>()) << "t " << rows[i]["t"];
        EXPECT_TRUE(run["game"].get<bool>());
        EXPECT_EQ(run["score"], first["run"]["score"]) << "t " << rows[i]["t"];
        EXPECT_EQ(run["speed"], first["run"]["speed"]);
        EXPECT_EQ(run["pos"], first["run"]["pos"]) << "t " << rows[i]["t"];
        EXPECT_EQ(run["euler"], first["run"]["euler"]);
        EXPECT_TRUE(rows[i]["link"]["connectedOn"].get<bool>());
    }
    EXPECT_TRUE(FrictionWrites(rows, pausedAt, resumedAt).empty());
    // Resumed: the run goes on from where it stood.
    const json& on = rows[resumedAt + 30]["run"];
    EXPECT_FALSE(on["paused"].get<bool>());
    EXPECT_GT(on["score"].get<double>(), first["run"]["score"].get<double>());
    EXPECT_GT(on["pos"][2].get<double>(), first["run"]["pos"][2].get<double>());

    // The ride's timer stopped for the pause: two stretches, 3 s apart, no sample in between.
    const Ride ride = OnlyRide(dir);
    const auto spans = TimerSpans(ride);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_NEAR(double(spans[1].first - spans[0].second), 3.0, 1.0);
    for (const RideSample& s : ride.samples) {
        EXPECT_FALSE(s.time > spans[0].second && s.time < spans[1].first) << s.time;
    }
    const RideTotals totals = Totals(ride);
    EXPECT_NEAR(double(totals.elapsedSeconds - totals.timerSeconds), 3.0, 1.0);
}

TEST(TrainingRide, PlusPlusMinusSendTheFrictionLevelAtOnceAndTheRideKeepsIt) {
    ScratchDir dir;
    const auto rows = Play(dir, R"({"input": {"click": [[1.0, "playButton"]],
        "keys": [[3.0, 3.1, "Plus"], [4.0, 4.1, "Plus"], [5.0, 5.1, "Minus"],
                 [7.0, 7.1, "Escape"]]},
        "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})");
    ASSERT_FALSE(rows.empty());
    // The first section's level 2 as the run starts, then each key's level in the frame it went
    // down; level 0 as the game quits.
    EXPECT_EQ(FrictionWrites(rows), (std::vector<std::string>{"32", "33", "34", "33", "30"}));
    for (double t : {3.0, 4.0, 5.0}) {
        EXPECT_EQ(FrictionWrites(rows, FirstRowAt(rows, t), FirstRowAt(rows, t) + 1).size(), 1u)
            << "at " << t;
    }
    EXPECT_TRUE(Logged(rows, "info", "friction level 4 by hand"));
    // The ride's samples keep each level, in order (the game's quit puts the trainer at 0).
    std::vector<int> kept;
    for (const RideSample& sample : OnlyRide(dir).samples) {
        if (kept.empty() || kept.back() != sample.friction) kept.push_back(sample.friction);
    }
    ASSERT_GE(kept.size(), 4u);
    EXPECT_EQ(std::vector<int>(kept.begin(), kept.begin() + 4), (std::vector<int>{2, 3, 4, 3}));
}

TEST(TrainingRide, OnAnFtmsCrossTrainerTheKeysSetItsTargetResistance) {
    ScratchDir dir;
    const auto rows = Play(dir, R"({"input": {"click": [[3.0, "playButton"]],
        "keys": [[6.0, 6.1, "Plus"], [7.0, 7.1, "Plus"], [8.0, 8.1, "Minus"],
                 [9.0, 9.1, "Escape"]]},
        "trainer": {"present": false},
        "peers": {"FTMS Cross Trainer": {"speed_kmh": [[0, 36]]}}})");
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> resistance;
    for (const json& row : rows) {
        for (const json& w : row["ble"]["writes"]) {
            const std::string hex = w["hex"];
            if (w["uuid"] == FitnessUuids::kControlPoint && hex.starts_with("04")) {
                resistance.push_back(hex);
            }
        }
    }
    // Set Target Resistance Level in tenths: the section's 2, then 3, 4 and 3 by hand, 0 at the
    // end.
    EXPECT_EQ(resistance, (std::vector<std::string>{"0414", "041e", "0428", "041e", "0400"}));
}

constexpr const char* kThreeSteps = R"({"name": "Three steps", "steps": [
    {"name": "Easy", "seconds": 2, "friction": 5},
    {"name": "Hard", "seconds": 3, "friction": 8},
    {"name": "Spin", "seconds": 2, "friction": 1}]})";

TEST(TrainingRide, AWorkoutsStepsSetTheFrictionOverTheSectionsPauseWithTheRunAndAreLaps) {
    ScratchDir dir;
    dir.Write("workout.json", kThreeSteps);
    // Paused for 2 s in the first step: it ends 2 s later than it would.
    const auto rows = Play(dir, R"({"input": {"click": [[1.0, "playButton"]],
        "keys": [[2.0, 2.1, "P"], [4.0, 4.1, "P"], [12.0, 12.1, "Escape"]]},
        "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})",
                           {"--workout", "workout.json"});
    ASSERT_FALSE(rows.empty());
    // Each step's level as it begins, instead of the first section's; after the last step the
    // section's level 2 again; level 0 as the game quits.
    EXPECT_EQ(FrictionWrites(rows), (std::vector<std::string>{"35", "38", "31", "32", "30"}));

    const json& before = rows[FirstRowAt(rows, 0.5)]["workout"];
    EXPECT_TRUE(before["step"].is_null());
    const json& start = rows[FirstRowAt(rows, 1.0)]["workout"];
    EXPECT_EQ(start, (json{{"step", 0}, {"name", "Easy"}, {"remaining", 2.0}, {"friction", 5}}));
    // The workout's clock waits while the run is paused.
    const json& paused = rows[FirstRowAt(rows, 3.0)];
    ASSERT_TRUE(paused["run"]["paused"].get<bool>());
    EXPECT_EQ(paused["workout"], rows[FirstRowAt(rows, 2.5)]["workout"]);
    EXPECT_NEAR(paused["workout"]["remaining"].get<double>(), 1.0, 0.05);
    // Step 2 at 1 + 2 + 2 s (the pause), step 3 3 s later, the end 2 s after that.
    const std::size_t hard = FirstRowAt(rows, 5.05), spin = FirstRowAt(rows, 8.05);
    EXPECT_EQ(rows[hard]["workout"]["step"], 1);
    EXPECT_EQ(rows[hard]["workout"]["friction"], 8);
    EXPECT_EQ(rows[hard - 6]["workout"]["step"], 0);
    EXPECT_EQ(rows[spin]["workout"]["name"], "Spin");
    EXPECT_EQ(rows[spin - 6]["workout"]["name"], "Hard");
    EXPECT_EQ(FrictionWrites(rows, FirstRowAt(rows, 4.9), FirstRowAt(rows, 5.15)),
              (std::vector<std::string>{"38"}));
    const json& after = rows[FirstRowAt(rows, 10.2)]["workout"];
    EXPECT_TRUE(after["step"].is_null());
    EXPECT_EQ(after["remaining"], 0);
    EXPECT_EQ(FrictionWrites(rows, FirstRowAt(rows, 9.9), FirstRowAt(rows, 10.15)),
              (std::vector<std::string>{"32"}));
    EXPECT_TRUE(Logged(rows, "info", "workout done: Three steps"));

    // A lap per step, named after it, each with the samples of its time.
    const Ride ride = OnlyRide(dir);
    const auto laps = Laps(ride);
    ASSERT_EQ(laps.size(), 3u);
    EXPECT_EQ(laps[0].name, "Easy");
    EXPECT_EQ(laps[1].name, "Hard");
    EXPECT_EQ(laps[2].name, "Spin");
    EXPECT_NEAR(double(laps[1].totals.timerSeconds), 3.0, 1.0);
    for (std::size_t i = laps[1].firstSample; i < laps[1].endSample; ++i) {
        EXPECT_EQ(ride.samples[i].friction, 8) << i;
    }
}

// The same ride as a fitness site reads it: the FIT SDK finds a lap per step and the pause as a
// timer stop and start, elapsed time beyond the timer time by the pause.
TEST(TrainingRide, AWorkoutWithAPauseExportsALapPerStepAndTheTimersStopAndStart) {
    if (auto missing = FitCheckMissing(); !missing.empty()) GTEST_SKIP() << missing;
    ScratchDir dir;
    dir.Write("workout.json", kThreeSteps);
    Play(dir, R"({"input": {"click": [[1.0, "playButton"]],
        "keys": [[2.0, 2.1, "P"], [4.0, 4.1, "P"], [12.0, 12.1, "Escape"]]},
        "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})",
         {"--workout", "workout.json"});
    const RideStore store(dir.File("rides"));
    std::vector<std::string> warnings;
    const auto rides = store.List(warnings);
    ASSERT_EQ(rides.size(), 1u);
    const ProgramResult exported = RunTarnivo({"rides", "--rides", dir.File("rides"), "--export",
                                               rides[0].id, "--format", "fit", "--out", "ride.fit"},
                                              dir);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    RideScratch scratch;
    const ToolResult read =
        RunTool({FindProgram("node"), FitCheckScript(), dir.File("ride.fit")}, scratch);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const json fit = json::parse(read.out);
    EXPECT_EQ(fit["errors"], json::array());
    ASSERT_EQ(fit["laps"].size(), 3u) << fit["laps"];
    std::vector<std::string> events;
    for (const json& e : fit["events"]) events.push_back(e["eventType"]);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "stopAll", "start", "stopAll"}));
    const json& session = fit["sessions"][0];
    EXPECT_NEAR(session["totalElapsedTime"].get<double>() - session["totalTimerTime"].get<double>(),
                2.0, 1.0);
    // The hard step's lap: its 3 s at level 8.
    EXPECT_NEAR(fit["laps"][1]["totalTimerTime"].get<double>(), 3.0, 1.0);
}

TEST(TrainingRide, AResumedRunGoesOnWithTheWorkoutAFreshOneStartsItAgain) {
    ScratchDir dir;
    dir.Write("workout.json", kThreeSteps);
    // The End button in the first step, Replay 2 s later, then the menu and Play.
    const auto rows = Play(dir, R"({"input": {"click": [[1.0, "playButton"], [2.0, "endButton"],
        [4.0, "replay"], [8.0, "endButton"], [8.5, "back"], [9.0, "playButton"]],
        "keys": [[10.0, 10.1, "Escape"]]},
        "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})",
                           {"--workout", "workout.json"});
    ASSERT_FALSE(rows.empty());
    const json& ended = rows[FirstRowAt(rows, 3.0)];
    EXPECT_FALSE(ended["run"]["game"].get<bool>());
    const double left = ended["workout"]["remaining"].get<double>();
    EXPECT_NEAR(left, 1.0, 0.05);
    // Resumed: the step goes on with the time it had left.
    std::size_t resumed = FirstRowAt(rows, 3.0);
    while (resumed < rows.size() && !rows[resumed]["run"]["game"].get<bool>()) ++resumed;
    ASSERT_LT(resumed, rows.size());
    EXPECT_NEAR(rows[resumed]["t"].get<double>(), 4.0, 0.05);
    EXPECT_EQ(rows[resumed]["workout"]["step"], 0);
    EXPECT_NEAR(rows[resumed]["workout"]["remaining"].get<double>(), left, 0.02);
    EXPECT_EQ(rows[FirstRowAt(rows, 5.2)]["workout"]["step"], 1);
    // A fresh run: the first step again, its level sent again.
    EXPECT_EQ(rows[FirstRowAt(rows, 9.05)]["workout"]["step"], 0);
    EXPECT_EQ(FrictionWrites(rows, FirstRowAt(rows, 8.9), FirstRowAt(rows, 9.2)),
              (std::vector<std::string>{"35"}));
}

TEST(TrainingRide, TheWorkoutButtonPicksAShippedWorkoutForTheNextRun) {
    ScratchDir dir;
    const auto rows = Play(dir, R"({"input": {"click": [[1.0, "workoutButton"],
        [1.5, "intervals.json"], [1.7, "Select"], [3.0, "playButton"]],
        "keys": [[5.0, 5.1, "Escape"]]},
        "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})");
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows[FirstRowAt(rows, 0.5)]["workout"].is_null());
    EXPECT_TRUE(
        Logged(rows, "info",
               "workout picker: open in " + std::string(TARNIVO_SOURCE_DIR) + "/assets/workouts"));
    const json& riding = rows[FirstRowAt(rows, 3.5)];
    EXPECT_EQ(riding["workout"]["step"], 0);
    EXPECT_EQ(riding["workout"]["name"], "Warm-up");
    EXPECT_EQ(riding["workout"]["friction"], 2);
    // The course picker is still the course's.
    EXPECT_EQ(riding["course"]["label"], "Course: lakeside.json");
}

struct BadWorkout {
    const char* name;
    const char* text;
    const char* message;  // after "workout.json: "
};

class BadWorkouts : public ::testing::TestWithParam<BadWorkout> {};

TEST_P(BadWorkouts, AreRefusedBeforeTheGameRunsNamingTheEntryAndTheProblem) {
    ScratchDir dir;
    dir.Write("workout.json", GetParam().text);
    const auto r = RunTarnivo({"play", "--headless", "--workout", "workout.json", "--trace",
                               "trace.jsonl", "--frames", "10"},
                              dir);
    ExpectRefusedBeforeRunning(
        r, dir,
        std::string("tarnivo: scene \"Game\" cannot be built: workout.json: ") +
            GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadWorkouts,
    ::testing::Values(
        BadWorkout{"NotJson", "{\"name\": \"x\", ", "not valid JSON"},
        BadWorkout{"FrictionAboveTen",
                   R"({"name": "x", "steps": [{"name": "a", "seconds": 5, "friction": 2},
                      {"name": "b", "seconds": 5, "friction": 11}]})",
                   "steps[1].friction: expected a whole number from 0 to 10, not 11"},
        BadWorkout{"FractionalFriction",
                   R"({"name": "x", "steps": [{"name": "a", "seconds": 5, "friction": 2.5}]})",
                   "steps[0].friction: expected a whole number from 0 to 10, not 2.5"},
        BadWorkout{"NoSeconds", R"({"name": "x", "steps": [{"name": "a", "friction": 2}]})",
                   "steps[0]: missing \"seconds\""},
        BadWorkout{"ZeroSeconds",
                   R"({"name": "x", "steps": [{"name": "a", "seconds": 0, "friction": 2}]})",
                   "steps[0].seconds: expected a whole number from 1 to 86400, not 0"},
        BadWorkout{"NoSteps", R"({"name": "x", "steps": []})",
                   "steps: a workout needs at least one step"},
        BadWorkout{"StepsNotAList", R"({"name": "x", "steps": {}})", "steps: expected a list"},
        BadWorkout{"UnknownField",
                   R"({"name": "x", "steps": [{"name": "a", "seconds": 5, "friction": 2,
                      "watts": 200}]})",
                   "steps[0]: unknown field \"watts\""},
        BadWorkout{"UnnamedStep", R"({"name": "x", "steps": [{"seconds": 5, "friction": 2}]})",
                   "steps[0]: missing \"name\""},
        BadWorkout{"NameNotText", R"({"name": 7, "steps": [{"name": "a", "seconds": 5,
                   "friction": 2}]})",
                   "workout.name: expected text, not 7"},
        BadWorkout{"NotAnObject", R"([1, 2])", "workout: expected an object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrainingRide, AMissingWorkoutFileIsRefusedOnTheCommandLine) {
    ScratchDir dir;
    const auto r = RunTarnivo({"play", "--headless", "--workout", "none.json"}, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--workout"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("none.json"), std::string::npos) << r.err;
}

TEST(TrainingRide, TheShippedWorkoutsAllRide) {
    for (const char* file : {"intervals.json", "pyramid.json", "warm-up-and-climb.json"}) {
        ScratchDir dir;
        const auto rows =
            Play(dir, R"({"input": {"click": [[0.5, "playButton"]]},
            "trainer": {"speed": [[0, 80]]}})",
                 {"--workout", std::string(TARNIVO_SOURCE_DIR) + "/assets/workouts/" + file,
                  "--frames", "60"});
        ASSERT_FALSE(rows.empty()) << file;
        EXPECT_EQ(rows[rows.size() - 2]["workout"]["step"], 0) << file;
    }
}

// The run view of a workout, drawn headless: the picture of its last frame is saved.
TEST(TrainingRide, TheRunViewOfAWorkoutIsDrawn) {
    ScratchDir dir;
    dir.Write("workout.json", kThreeSteps);
    dir.Write("ride.json", R"({"input": {"click": [[0.5, "playButton"]],
        "keys": [[2.0, 2.1, "Plus"]]}, "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})");
    const auto r = RunTarnivo({"play", "--headless", "--render", "--ride", "ride.json", "--workout",
                               "workout.json", "--frames", "200", "--screenshot", "workout.png"},
                              dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto png = LoadPng(dir.File("workout.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 1280);
    EXPECT_EQ(png->height, 720);
}

}  // namespace
}  // namespace Tarnivo::Testing
