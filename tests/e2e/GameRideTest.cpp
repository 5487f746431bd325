#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/Program.h"
#include "support/DroppingBox.h"
#include "support/GameRide.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

std::vector<json> TraceRows(const ScratchDir& dir) {
    std::vector<json> rows;
    std::istringstream in(dir.Read("trace.jsonl"));
    for (std::string line; std::getline(in, line);) rows.push_back(json::parse(line));
    return rows;
}

bool Logged(const json& row, const std::string& text) {
    for (auto& l : row["log"]) {
        if (l[1] == text) return true;
    }
    return false;
}

// One run of the game: the rows from its start to its end.
struct Run {
    std::size_t first, last;  // row indices
};

std::vector<Run> Runs(const std::vector<json>& rows) {
    std::vector<Run> runs;
    bool riding = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]["run"].is_null()) continue;
        bool game = rows[i]["run"]["game"].get<bool>();
        if (game && !riding) runs.push_back({i, i});
        if (game) runs.back().last = i;
        riding = game;
    }
    return runs;
}

// The rows of the real program's headless ride of `script`, traced; none if it failed.
std::vector<json> RideInTheProgram(const std::string& script) {
    ScratchDir dir;
    dir.Write("ride.json", script);
    auto r =
        RunTarnivo({"play", "--headless", "--ride", "ride.json", "--trace", "trace.jsonl"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? TraceRows(dir) : std::vector<json>{};
}

// Escape: in the last frame friction 0 reaches the trainer, nothing is left vibrating and the link
// closes; the quit row follows.
void ExpectQuitAtRest(const std::vector<json>& rows) {
    ASSERT_GE(rows.size(), 2u);
    const json& atQuit = rows[rows.size() - 2];
    bool friction0 = false;
    for (auto& w : atQuit["ble"]["writes"]) {
        friction0 = friction0 || (w["uuid"] == BLEServices::kFrictionUuid && w["hex"] == "30");
    }
    EXPECT_TRUE(friction0);
    EXPECT_FALSE(atQuit["link"]["connectedOn"].get<bool>());
    EXPECT_FALSE(atQuit["link"]["vibrationOn"].get<bool>());
    EXPECT_TRUE(rows.back()["quit"].get<bool>());
}

TEST(GameRideScript, FallsReplaysFromTheCheckpointGoesBackAndStartsAfreshThenQuitsAtRest) {
    ScratchDir dir;
    const std::string ride = std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/game-fall.json";
    auto r = RunTarnivo({"play", "--headless", "--ride", ride, "--trace", "trace.jsonl"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = TraceRows(dir);
    auto runs = Runs(rows);
    ASSERT_EQ(runs.size(), 3u);

    const json& afterFirst = rows[runs[0].last + 1];
    const json& afterSecond = rows[runs[1].last + 1];
    const json& afterThird = rows[runs[2].last + 1];
    // Each run ends in a fall zone, not at the finish, on the game-over page.
    for (const json* end : {&afterFirst, &afterSecond, &afterThird}) {
        EXPECT_TRUE(Logged(*end, "its over"));
        EXPECT_FALSE((*end)["run"]["endPoint"].get<bool>());
        EXPECT_EQ((*end)["labels"]["meters"], (*end)["labels"]["score"]);
    }

    // Diamonds on the start straight count once each; the coin label follows.
    int coins = 0;
    for (std::size_t i = runs[0].first; i <= runs[0].last; ++i) {
        int now = rows[i]["records"]["coins"].get<int>();
        EXPECT_LE(now - coins, 1) << "frame " << rows[i]["frame"];
        coins = now;
        EXPECT_EQ(rows[i]["labels"]["coins"], std::to_string(now));
    }
    EXPECT_EQ(coins, 4);

    // The first vibration zone switches the trainer's motor on, then off.
    std::vector<std::pair<double, std::string>> vibration;
    for (std::size_t i = runs[0].first; i <= runs[0].last; ++i) {
        for (auto& w : rows[i]["ble"]["writes"]) {
            if (w["uuid"] == BLEServices::kVibrationUuid) {
                vibration.emplace_back(rows[i]["run"]["pos"][2].get<double>(), w["hex"]);
            }
        }
    }
    std::vector<std::string> zones;
    for (auto& [z, hex] : vibration) {
        if (z > 40 && z < 80) zones.push_back(hex);
    }
    EXPECT_EQ(zones, (std::vector<std::string>{"31", "30"}));

    // The replay resumes at the checkpoint (at 60 m, raised 1.5 m) with coins and distance kept,
    // and the taken diamonds stay taken.
    const json& resumed = rows[runs[1].first];
    EXPECT_NEAR(resumed["run"]["pos"][1].get<double>(), 1.5, 0.05);
    EXPECT_NEAR(resumed["run"]["pos"][2].get<double>(), 60.3, 0.5);
    EXPECT_EQ(resumed["records"]["coins"], 4);
    EXPECT_GE(resumed["run"]["score"].get<double>(), afterFirst["run"]["score"].get<double>());
    EXPECT_EQ(afterSecond["records"]["coins"], 4);

    // The best distance rises when beaten and only then.
    const double best1 = afterFirst["records"]["best"].get<double>();
    const double best2 = afterSecond["records"]["best"].get<double>();
    EXPECT_NEAR(best1, afterFirst["run"]["score"].get<double>(), 1e-3);
    EXPECT_NEAR(best2, afterSecond["run"]["score"].get<double>(), 1e-3);
    EXPECT_GT(best2, best1);
    EXPECT_LT(afterThird["run"]["score"].get<double>(), best2);
    EXPECT_EQ(afterThird["records"]["best"].get<double>(), best2);
    EXPECT_EQ(afterThird["labels"]["bestmeters"], "BEST: " + std::to_string(int(best2)));

    // Back to the menu, then a fresh run: coins and distance start again and diamonds are back.
    EXPECT_EQ(rows[runs[2].first]["records"]["coins"], 0);
    EXPECT_LT(rows[runs[2].first]["run"]["score"].get<double>(), 1.0);
    EXPECT_EQ(afterThird["records"]["coins"], 4);

    // Page fades take 40 frames each way: the main menu leaves, then the in-game page enters.
    auto page = [&](std::size_t row, const char* name) -> const json& {
        for (auto& p : rows[row]["menu"]["pages"]) {
            if (p["name"] == name) return p;
        }
        return rows[row];
    };
    const std::size_t start = runs[0].first;
    EXPECT_EQ(page(start, "MainMenu")["stage"], 1);
    EXPECT_EQ(page(start + 38, "MainMenu")["animate"], true);
    EXPECT_EQ(page(start + 39, "MainMenu")["realstage"], 0);
    EXPECT_EQ(page(start + 39, "MainMenu")["animate"], false);
    EXPECT_EQ(page(start + 39, "GameUI")["stage"], 1);
    EXPECT_EQ(page(start + 78, "GameUI")["realstage"], 40);
    EXPECT_EQ(page(start + 78, "GameUI")["visible"], true);

    ExpectQuitAtRest(rows);
}

// How far (x, z) lies from the road's centre line, the polyline through its pieces' centres.
double OffCentre(const json& road, double x, double z) {
    double best = 1e9;
    for (std::size_t i = 0; i + 1 < road.size(); ++i) {
        const double ax = road[i]["position"][0], az = road[i]["position"][2];
        const double dx = double(road[i + 1]["position"][0]) - ax;
        const double dz = double(road[i + 1]["position"][2]) - az;
        const double t =
            std::clamp(((x - ax) * dx + (z - az) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
        best = std::min(best, std::hypot(x - (ax + t * dx), z - (az + t * dz)));
    }
    return best;
}

// The console of a ride to its end: the summary names the warnings by kind, and the rest asked
// again on a link already closed is said once, not once for each dropped write.
TEST(GameRideScript, TheSummaryNamesTheWarningsByKindAndAClosedLinkIsSaidOnce) {
    ScratchDir dir;
    const std::string source = TARNIVO_SOURCE_DIR;
    auto r = RunTarnivo(
        {"play", "--headless", "--ride", source + "/tests/e2e/rides/game-bend.json"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" warnings (3 kinds: \"speed from bkm \" "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"player position (0.00, 1.00, 4.00)\" once"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("dropped: Elliptical is not connected"), std::string::npos) << r.err;
    std::size_t notices = 0;
    for (std::size_t at = r.err.find("trainer link: not connected: "); at != std::string::npos;
         at = r.err.find("trainer link: not connected: ", at + 1)) {
        ++notices;
    }
    EXPECT_EQ(notices, 1u) << r.err;
}

TEST(GameRideScript, AKeyHeldThroughTheFirstBendKeepsTheRiderOnTheRoad) {
    ScratchDir dir;
    const std::string source = TARNIVO_SOURCE_DIR;
    auto r = RunTarnivo({"play", "--headless", "--ride", source + "/tests/e2e/rides/game-bend.json",
                         "--trace", "trace.jsonl"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream courseFile(source + "/assets/courses/lakeside.json");
    const json road = json::parse(courseFile)["road"];
    auto rows = TraceRows(dir);
    auto runs = Runs(rows);
    ASSERT_EQ(runs.size(), 1u);
    // The run lasts until Escape: no fall on the way.
    EXPECT_FALSE(Logged(rows[runs[0].last + 1], "its over"));
    EXPECT_NEAR(rows[runs[0].last]["t"].get<double>(), 30.0, 0.1);
    double worst = 0, mostRoll = 0;
    for (std::size_t i = runs[0].first; i <= runs[0].last; ++i) {
        const json& pos = rows[i]["run"]["pos"];
        worst = std::max(worst, OffCentre(road, pos[0], pos[2]));
        mostRoll = std::max(mostRoll, std::abs(rows[i]["run"]["wheel"].get<double>()));
    }
    // The road is 8 m wide.
    EXPECT_LT(worst, 3.0);
    // The phone tilted no further than the keys' 12 degrees (in quarter turns).
    EXPECT_GT(mostRoll, 0.13);
    EXPECT_LT(mostRoll, 12.0 / 90 + 1e-3);
    // Past the bend, heading along the straight after it (60 degrees to the right).
    const json& last = rows[runs[0].last]["run"];
    EXPECT_GT(last["pos"][2].get<double>(), 190);
    EXPECT_NEAR(last["euler"][1].get<double>(), 60, 5);
}

TEST(GameRideScript, ATiltSteeredRideReachesTheFinish) {
    // Steer a ride in-process, then let the real program replay the same inputs from a ride script.
    const char* trainer = R"({"speed": [[0, 80]], "battery": [[0, 90]]})";
    std::string script;
    {
        GameRide ride(trainer);
        ASSERT_TRUE(ride.RunUntil(
            [] { return BLEServices::Registered() && BLEServices::Registered()->connectedOn; },
            10));
        ride.RunUntil([] { return false; }, 1);
        ride.Click("playButton");
        ASSERT_TRUE(ride.RunUntil([&] { return !ride.controller().game; }, 200));
        ASSERT_TRUE(ride.controller().endPoint);
        ride.RunUntil([] { return false; }, 2);
        script = ride.pilot().RideScript(trainer, ride.engine().time().time());
    }
    auto rows = RideInTheProgram(script);
    auto runs = Runs(rows);
    ASSERT_EQ(runs.size(), 1u);
    const json& end = rows[runs[0].last + 1];
    EXPECT_TRUE(end["run"]["endPoint"].get<bool>());
    // The road's diamonds the pilot meets and the spawner's template with its 8 copies.
    EXPECT_GE(end["records"]["coins"].get<int>(), 30);
    EXPECT_EQ(end["menu"]["active"], "GameOver");
    EXPECT_GT(end["records"]["best"].get<double>(), 900);
    EXPECT_TRUE(rows.back()["quit"].get<bool>());
}

TEST(GameRideScript, AHundredDropsOfTheBoxNeverEndTheRunAndQuitStillLeavesTheTrainerAtRest) {
    // Steer the ride in-process, then let the real program ride it from a ride script whose box
    // goes out of range a hundred times.
    const DroppingBox drops;
    const std::string trainer = drops.Section();
    const double quitAt = drops.AwayAt(drops.count);
    std::string script;
    {
        GameRide ride(trainer.c_str());
        ASSERT_TRUE(ride.RunUntil(
            [] { return BLEServices::Registered() && BLEServices::Registered()->connectedOn; }, 2));
        ride.RunUntil([] { return false; }, 1);
        ride.Click("playButton");
        ride.RunUntil([] { return false; }, quitAt - ride.engine().time().time());
        ASSERT_TRUE(ride.controller().game) << "the steered ride ended";
        script = ride.pilot().RideScript(trainer, quitAt);
    }
    auto rows = RideInTheProgram(script);
    auto runs = Runs(rows);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(rows[runs[0].last]["t"].get<double>(), quitAt, 0.05) << "the run ended early";

    // When the link went down and came up again, the speed it read, and each battery level it
    // reported (a request empties the level until the answer comes).
    std::vector<double> downs, ups;
    std::vector<std::pair<double, int>> speeds;
    std::vector<int> levels;
    bool was = false;
    for (const json& row : rows) {
        if (row["link"].is_null()) continue;
        const json& link = row["link"];
        const double t = row["t"].get<double>();
        const bool on = link["connectedOn"].get<bool>();
        if (on != was) (on ? ups : downs).push_back(t);
        was = on;
        speeds.emplace_back(t, link["speedGet"].get<int>());
        const int level = link["batteryLavelI"].get<int>();
        if (level != 0 && (levels.empty() || levels.back() != level)) levels.push_back(level);
    }
    constexpr double kFrame = 1.0 / 60;
    // The first connection, one for each return, and the Escape's disconnection.
    ASSERT_EQ(ups.size(), drops.count + 1u);
    ASSERT_EQ(downs.size(), drops.count + 1u);
    for (int k = 0; k < drops.count; ++k) {
        EXPECT_GE(downs[k], drops.AwayAt(k)) << "drop " << k;
        EXPECT_LT(downs[k], drops.AwayAt(k) + 2 * kFrame) << "drop " << k;
        const double up = ups[k + 1];
        EXPECT_LE(up - drops.BackAt(k), DroppingBox::kScanAndConnect + 2 * kFrame)
            << "return " << k;
        EXPECT_TRUE(std::any_of(speeds.begin(), speeds.end(),
                                [&](const auto& s) {
                                    return s.first >= up && s.first < drops.AwayAt(k + 1) &&
                                           s.second == DroppingBox::SpeedAfter(k);
                                }))
            << "no speed after return " << k;
    }
    EXPECT_EQ(levels, drops.Levels());

    ExpectQuitAtRest(rows);
    EXPECT_FALSE(rows[rows.size() - 2]["ble"]["links"][0]["connected"].get<bool>());
}

// A hold that starts and ends between two frames (or has no length) is pressed in the first frame
// after its start: an Escape tapped that briefly still quits, in that frame and with the trainer
// at rest.
TEST(GameRideScript, AKeyHeldShorterThanAFrameIsPressedForOneFrame) {
    for (const char* hold : {"[1.001, 1.002, \"Escape\"]", "[1.005, 1.005, \"Escape\"]"}) {
        SCOPED_TRACE(hold);
        ScratchDir dir;
        dir.Write("ride.json", std::string(R"({"input": {"keys": [)") + hold +
                                   R"(]}, "trainer": {"speed": [[0, 80]]}})");
        auto r = RunTarnivo({"play", "--headless", "--ride", "ride.json", "--trace", "trace.jsonl",
                             "--frames", "300"},
                            dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("the application quit by itself"), std::string::npos) << r.out;
        auto rows = TraceRows(dir);
        ASSERT_GE(rows.size(), 2u);
        // Frame 61, the first at or after 1.001 s.
        EXPECT_EQ(rows[rows.size() - 2]["frame"], 61);
        ExpectQuitAtRest(rows);
    }
}

}  // namespace
}  // namespace Tarnivo::Testing
