// The two-scene hand-over of a classic link to the "HC-05" board, run headless in the real
// program: Scene1 connects (retrying once per failed attempt), Scene2 takes the link over and goes
// back when it drops, whenever the drop comes; read from the trace's "scene", "log" and "ble".
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

// What a person would follow in a run of 0.1 s frames: each scene change and every log line,
// with the game time of its row ("0.6 scene Scene2", "1.2 warning Disconnected").
std::vector<std::string> Story(const std::vector<json>& rows) {
    std::vector<std::string> story;
    std::string scene;
    for (const json& row : rows) {
        if (row.contains("quit")) break;
        if (row["scene"].is_string() && row["scene"] != scene) {
            scene = row["scene"];
            if (&row != &rows.front()) story.push_back(Tenths(row) + " scene " + scene);
        }
        for (const json& line : row["log"]) {
            story.push_back(TimedLine(row, line));
        }
    }
    return story;
}

// Whether each link in the row is connected, in the order they were made.
std::vector<bool> Connected(const json& row) {
    std::vector<bool> out;
    for (const json& link : row["ble"]["links"]) out.push_back(link["connected"].get<bool>());
    return out;
}

struct HandOverCase {
    const char* name;
    const char* scene;  // opened first
    const char* ride;   // under tests/e2e/rides/samples/
    std::vector<std::string> story;
};

void PrintTo(const HandOverCase& c, std::ostream* os) {
    *os << c.name;
}

class HandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(HandOver, FollowsTheBoardBetweenTheTwoScenes) {
    const HandOverCase& c = GetParam();
    ScratchDir dir;
    const std::string ride = SampleRide(c.ride);
    auto r = RunTarnivo(
        {"scene", c.scene, "--headless", "--ride", ride, "--trace", "trace.jsonl", "--dt", "0.1"},
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = Rows(dir.Read("trace.jsonl"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(Story(rows), c.story);
    // Scene2 closes the link it holds when its scene goes (here: at quit).
    for (bool up : Connected(rows.back())) EXPECT_FALSE(up);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandOver,
    ::testing::Values(HandOverCase{"BoardDropsAndReturns",
                                   "Scene1",
                                   "Scene1-handover.json",
                                   {"0.3 warning Failed to connect, retrying", "0.6 scene Scene2",
                                    "1.2 warning Disconnected", "1.3 scene Scene1",
                                    "1.5 warning Failed to connect, retrying",
                                    "1.7 warning Failed to connect, retrying", "2.0 scene Scene2"}},
                      // The drop comes after Scene1 let go of the link and before Scene2 listens:
                      // nobody hears the event, yet Scene2 must not sit on a dead link.
                      HandOverCase{"LostBeforeScene2Listens",
                                   "Scene1",
                                   "Scene1-lost-before-listening.json",
                                   {"0.4 scene Scene2", "0.4 warning Disconnected",
                                    "0.5 scene Scene1", "0.8 scene Scene2"}},
                      HandOverCase{"Scene2OpenedAlone",
                                   "Scene2",
                                   "Scene2-alone.json",
                                   {"0.1 warning Scene2: no link of Scene1's to take over",
                                    "0.2 scene Scene1", "0.5 scene Scene2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandOver, Scene1LeavesItsLinkConnectedForScene2) {
    ScratchDir dir;
    const std::string ride = SampleRide("Scene1-handover.json");
    auto r = RunTarnivo(
        {"scene", "Scene1", "--headless", "--ride", ride, "--trace", "trace.jsonl", "--dt", "0.1"},
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = Rows(dir.Read("trace.jsonl"));
    std::vector<std::vector<bool>> atEachScene2;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i]["scene"] == "Scene2" && rows[i - 1]["scene"] == "Scene1") {
            atEachScene2.push_back(Connected(rows[i]));
        }
    }
    // Each visit of Scene1 makes a link of its own (the nameless one is the package's shared
    // link, which Scene2 asks for); the one just made is up when Scene2 starts.
    EXPECT_EQ(atEachScene2, (std::vector<std::vector<bool>>{{true, false}, {false, false, true}}));
}

// Left for the picker while its first attempt is under way: the attempt must not go on to hold
// the board, so LedOnOff connects after it and Scene1, opened again, hands over at the first try.
TEST(HandOver, Scene1LeftWhileConnectingLeavesTheBoardFree) {
    SceneRun run = RunScene("Scenes", SampleRide("Scene1-left-connecting.json"), {"--dt", "0.1"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<json>& rows = run.rows;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(Story(rows), (std::vector<std::string>{
                               "0.2 info scene picker: opening \"Scene1\"", "0.3 scene Scene1",
                               "0.5 scene Scenes", "0.8 info scene picker: opening \"LedOnOff\"",
                               "0.9 scene LedOnOff", "2.6 scene Scenes",
                               "2.9 info scene picker: opening \"Scene1\"", "3.0 scene Scene1",
                               "3.3 scene Scene2", "3.7 scene Scenes"}));
    // LedOnOff's scan ends at 1.9 s and its attempt takes 0.2 s.
    const json& led = rows[FirstRowAt(rows, 2.15)];
    ASSERT_EQ(led["scene"], "LedOnOff");
    EXPECT_EQ(led["console"], "");
    EXPECT_EQ(Connected(led), (std::vector<bool>{false, true}))
        << "Scene1's link, then the shared one LedOnOff connected";
    for (bool up : Connected(rows.back())) EXPECT_FALSE(up);
}

class BoardAway : public ::testing::TestWithParam<const char*> {};

TEST_P(BoardAway, Scene1RetriesOncePerFailedAttemptAndNeverLeaves) {
    ScratchDir dir;
    const std::string ride = SampleRide(GetParam());
    auto r = RunTarnivo({"scene", "Scene1", "--headless", "--ride", ride, "--trace", "trace.jsonl",
                         "--dt", "0.1", "--frames", "20"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // An attempt takes 0.2 s and the next one starts at once: a failure every other frame.
    std::vector<std::string> expected;
    for (int frame = 3; frame <= 19; frame += 2) {
        char line[64];
        std::snprintf(line, sizeof line, "%.1f warning Failed to connect, retrying", frame / 10.0);
        expected.push_back(line);
    }
    auto rows = Rows(dir.Read("trace.jsonl"));
    EXPECT_EQ(Story(rows), expected);
    for (const json& row : rows) EXPECT_EQ(row["scene"], "Scene1");
}

INSTANTIATE_TEST_SUITE_P(Rides, BoardAway,
                         ::testing::Values("Scene1-board-off.json", "Scene1-board-refuses.json"));

}  // namespace
}  // namespace Tarnivo::Testing
