/*
 * Runs the tarnivo command line in scratch folders and judges it from outside, by exit code, both
 * output streams and the trace it writes. Successful commands must exit 0 and refused ones 2. A
 * table of bad arguments and bad input files feeds one parameterized test, while the headless
 * tests read their trace back as JSON rows, one per frame plus a closing row.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

TEST(CommandLine, HelpAndVersionTellTheTruthAndExitZero) {
    ScratchDir dir;
    auto help = RunTarnivo({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word :
         {"--headless", "--frames", "--dt", "--ride", "--trace", "--prefs", "--deny-permission",
          "play", "scene", "scenes", "Escape", "left stick", "right trigger", "gyroscope",
          "Start is Escape", "--workout", "P pauses a run", "Back is P"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    // Auto asks the radios that answer by themselves; tcp, which needs its address, is not one.
    EXPECT_NE(help.out.find("asked in the order bluez, sim)"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("never picked by auto"), std::string::npos);
    auto version = RunTarnivo({"--version"}, dir);
    EXPECT_EQ(version.exitCode, 0);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix check
    // and the version number after it is free to change.
    EXPECT_EQ(version.out.rfind("tarnivo ", 0), 0u);
}

TEST(CommandLine, ScenesListsTheRegisteredScenes) {
    ScratchDir dir;
    auto r = RunTarnivo({"scenes"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    // A substring match, so further scenes can be registered without touching this test.
    EXPECT_NE(r.out.find("Demo"), std::string::npos);
}

struct BadRun {
    std::vector<std::string> args;
    // Rows that pass --course ride.json use the same text as a course file.
    std::string rideText;  // written to ride.json when not empty
    // Matched as a part of the output, so a row may give just the option's name.
    std::string message;   // must appear on stderr
};

class BadInput : public ::testing::TestWithParam<BadRun> {};

TEST_P(BadInput, IsAClearMessageAndExitCodeTwoWithNothingRun) {
    ScratchDir dir;
    // Empty text means no file at all, so a row cannot stand for an empty ride file.
    if (!GetParam().rideText.empty()) dir.Write("ride.json", GetParam().rideText);
    auto r = RunTarnivo(GetParam().args, dir);
    ExpectRefusedBeforeRunning(r, dir, GetParam().message);
}

// 1e999 and 1e400 exceed what a double holds and fail in the JSON parser, while 1e300 fits and is
// refused only by the quaternion check. In the nesting row the text before the brackets takes 16
// columns and its object is level 1, so the 64th bracket, at column 80, opens level 65 and is the
// first past the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    ::testing::Values(
        BadRun{{"--headless", "--ride", "ride.json", "--trace", "trace.jsonl"},
               R"({"input": {"keys": [[1, "Escape"]]}})",
               "tarnivo: ride.json: input.keys[0]: expected [from, to, name]"},
        BadRun{{"--headless", "--ride", "ride.json"}, "{not json", "ride.json: not valid JSON"},
        BadRun{{"--headless", "--ride", "missing.json"}, "", "missing.json"},
        BadRun{{"--headless", "--dt", "0"}, "", "--dt"},
        BadRun{{"--headless", "--dt", "nan"}, "", "--dt"},
        BadRun{{"--headless", "--dt", "inf"}, "", "--dt"},
        BadRun{{"--headless", "--prefs", ""}, "", "--prefs: expected a file path"},
        BadRun{{"--headless", "--trace", ""}, "", "--trace: expected a file path"},
        // Numbers out of range and nesting too deep are the file's fault, named with the entry.
        BadRun{{"--headless", "--ride", "ride.json"},
               R"({"input": {"click": [[1e999, "Play"]]}})",
               "tarnivo: ride.json: not valid JSON: number overflow"},
        BadRun{{"--headless", "--ride", "ride.json"},
               R"({"trainer": {"speed": [[0, 1e400]]}})",
               "ride.json: not valid JSON"},
        BadRun{{"--headless", "--ride", "ride.json"},
               "{\"description\": " + std::string(50000, '[') + std::string(50000, ']') + "}",
               "ride.json: not valid JSON: nested deeper than 64 levels at line 1, column 80"},
        BadRun{{"--headless", "--ride", "ride.json"},
               R"({"input": {"attitude": [[0, [1e300, 0, 0, 1]]]}})",
               "ride.json: input.attitude[0]: expected a quaternion"},
        BadRun{{"peers", "--ride", "ride.json"},
               R"({"peers": {"HC-05": {"rssi": 1e999}}})",
               "ride.json: not valid JSON: number overflow"},
        BadRun{{"--headless", "--course", "ride.json"},
               R"({"name": "x", "speedfilter": 1e999})",
               "ride.json: not valid JSON: number overflow"},
        BadRun{{"--headless", "--course", "ride.json"},
               std::string(100000, '{'),
               "ride.json: not valid JSON: nested deeper than 64"},
        BadRun{{"--headless", "--frames", "-3"}, "", "--frames"},
        BadRun{{"--bogus"}, "", "--bogus"},
        BadRun{{"scene", "Nowhere", "--headless"}, "", "no scene named \"Nowhere\""},
        BadRun{{"--headless", "--trace", "no/such/folder/t.jsonl"}, "", "no/such/folder/t.jsonl"}));

TEST(HeadlessRun, PlaysARideScriptAndWritesTheTraceUpToTheQuitRow) {
    ScratchDir dir;
    // The ride of the README's example.
    const std::string ride = std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/demo.json";
    auto r = RunTarnivo(
        {"scene", "Demo", "--headless", "--ride", ride, "--trace", "trace.jsonl", "--dt", "0.1"},
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Headless run of scene \"Demo\": 15 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the application quit by itself"), std::string::npos);

    auto rows = Rows(dir.Read("trace.jsonl"));
    // 15 frame rows and the quit row. The assertion stops the test here on a wrong count, because
    // rows.back() below needs a row to exist.
    ASSERT_EQ(rows.size(), 16u);
    // Stops before the last row, which is the quit row. The last pass has i = 14 and expects frame
    // 15 at t = 1.5.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["frame"], i + 1);
        // Time gets a tolerance because adding up 0.1 and multiplying it can round differently; dt
        // is a single value and is compared exactly.
        EXPECT_NEAR(rows[i]["t"].get<double>(), 0.1 * double(i + 1), 1e-12);
        EXPECT_EQ(rows[i]["dt"], 0.1);
    }
    EXPECT_TRUE(rows.back()["quit"].get<bool>());
    EXPECT_TRUE(Logged(rows, "info", "pong"));
    EXPECT_TRUE(Logged(rows, "info", "hello, rider"));
    EXPECT_TRUE(Logged(rows, "info", "name is now Ada"));
    EXPECT_TRUE(Logged(rows, "info", "tick 1"));
    EXPECT_TRUE(Logged(rows, "info", "quit key"));
    // The run is over at 1.5 s, after the first tick and before a second.
    EXPECT_FALSE(Logged(rows, "info", "tick 2"));
    // The console shows the same lines with their level.
    EXPECT_NE(r.err.find("[info] pong"), std::string::npos);
}

TEST(HeadlessRun, RepeatsExactlyAndStopsAtTheFrameLimit) {
    ScratchDir dir;
    auto a = RunTarnivo({"--headless", "--frames", "90", "--trace", "a.jsonl"}, dir);
    auto b = RunTarnivo({"--headless", "--frames", "90", "--trace", "b.jsonl"}, dir);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_NE(a.out.find("the frame limit ended it"), std::string::npos);
    // The two runs differ only in the trace's name, so the trace may hold nothing that varies
    // between runs, such as the clock time or its own file name.
    EXPECT_EQ(dir.Read("a.jsonl"), dir.Read("b.jsonl"));
    // 90 frames and a closing row, which the frame limit must write too. The count also rules out
    // two empty traces passing as equal.
    EXPECT_EQ(Rows(dir.Read("a.jsonl")).size(), 91u);
}

// An empty argument list must end with the same exit code as bad arguments, and stderr must name
// the option that runs without a window.
TEST(HeadlessRun, WithoutAWindowTheProgramSaysHowToRunIt) {
    ScratchDir dir;
    auto r = RunTarnivo({}, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--headless"), std::string::npos);
}

}  // namespace
}  // namespace Tarnivo::Testing
