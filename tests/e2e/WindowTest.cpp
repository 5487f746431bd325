// The program's window and its rendered headless run, from the outside: PNG screenshots that
// decode and show a picture, the same game with and without drawing, a clear refusal where
// no display exists, and the window's frame cap on a real display (Xvfb, where the swap waits for
// no vsync) and its option.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Program.h"
#include "e2e/WindowRuns.h"
#include "support/XvfbServer.h"

namespace Tarnivo::Testing {
namespace {

TEST(WindowRun, AHeadlessRenderedRunSavesAPngOfItsLastFrame) {
    ScratchDir dir;
    auto r = RunTarnivo({"--headless", "--render", "--frames", "60", "--width", "320", "--height",
                         "180", "--screenshot", "menu.png"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Screenshot: menu.png"), std::string::npos) << r.out;
    auto png = LoadPng(dir.File("menu.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 320);
    EXPECT_EQ(png->height, 180);
    // A blue sky in the top corner, deeper overhead than lower down, and a picture, not a flat
    // fill.
    const unsigned char* sky = png->at(4, 4);
    EXPECT_GT(sky[2], 200);
    EXPECT_GT(sky[2], sky[0]);
    const unsigned char* lower = png->at(4, 34);
    EXPECT_GT(lower[2], 200);
    EXPECT_LT(sky[0] + 8, lower[0]);
    std::set<int> colours;
    for (int y = 0; y < png->height; y += 4) {
        for (int x = 0; x < png->width; x += 4) {
            const unsigned char* p = png->at(x, y);
            colours.insert((p[0] / 16) << 8 | (p[1] / 16) << 4 | (p[2] / 16));
        }
    }
    EXPECT_GT(colours.size(), 20u);
}

TEST(WindowRun, DrawingTheFramesDoesNotChangeWhatTheGamePlays) {
    ScratchDir dir;
    // The same screen size for both: the trace records it.
    auto plain = RunTarnivo({"--headless", "--frames", "150", "--width", "320", "--height", "180",
                             "--trace", "plain.jsonl"},
                            dir);
    auto drawn = RunTarnivo({"--headless", "--render", "--frames", "150", "--width", "320",
                             "--height", "180", "--trace", "drawn.jsonl"},
                            dir);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_FALSE(dir.Read("plain.jsonl").empty());
    EXPECT_EQ(dir.Read("plain.jsonl"), dir.Read("drawn.jsonl"));
}

TEST(WindowRun, TheWindowOnTheOffscreenDriverPlaysAndSavesItsLastFrame) {
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    ScratchDir dir;
    auto r = RunTarnivo({"--frames", "30", "--screenshot", "window.png"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto png = LoadPng(dir.File("window.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 1280);
    EXPECT_EQ(png->height, 720);
}

// The window's own lines (its driver, the sound device) are in its log and not in a headless
// run's; everything else in a row is the game's.
std::vector<std::string> GameRows(const std::string& trace) {
    std::vector<std::string> rows;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json row = nlohmann::json::parse(line);
        nlohmann::json kept = nlohmann::json::array();
        for (auto& l : row["log"]) {
            const std::string text = l[1];
            if (text.rfind("window: ", 0) != 0 && text.rfind("audio: ", 0) != 0) kept.push_back(l);
        }
        row["log"] = kept;
        rows.push_back(row.dump());
    }
    return rows;
}

TEST(WindowRun, ARideScriptInAWindowPlaysTheFramesAHeadlessRunPlays) {
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    ScratchDir dir;
    // Play at 1 s, then D held for 0.7 s: the rider rides off and turns right.
    dir.Write("ride.json", R"({"input": {"click": [[1.0, "playButton"]], "keys": [[2.5, 3.2, "D"]]},
                              "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})");
    const std::vector<std::string> common = {"play",    "--ride", "ride.json", "--frames", "240",
                                             "--width", "320",    "--height",  "180"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    auto headless = RunTarnivo(with({"--headless", "--trace", "headless.jsonl"}), dir);
    auto window = RunTarnivo(with({"--trace", "window.jsonl"}), dir);
    ASSERT_EQ(headless.exitCode, 0) << headless.err;
    ASSERT_EQ(window.exitCode, 0) << window.err;
    const auto plain = GameRows(dir.Read("headless.jsonl"));
    const auto drawn = GameRows(dir.Read("window.jsonl"));
    ASSERT_EQ(plain.size(), 241u);
    ASSERT_EQ(drawn.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(drawn[i], plain[i]) << "row " << i;
    // And it got somewhere: riding, turned right by the script's D.
    const auto last = nlohmann::json::parse(plain[plain.size() - 2])["run"];
    EXPECT_TRUE(last["game"].get<bool>());
    EXPECT_GT(last["pos"][2].get<double>(), 8.0);
    EXPECT_GT(last["euler"][1].get<double>(), 1.0);
}

TEST(WindowRun, WithoutADisplayTheWindowIsAClearErrorAndExitCodeTwo) {
    ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        driver("SDL_VIDEODRIVER", nullptr);
    ScratchDir dir;
    auto r = RunTarnivo({"--frames", "5"}, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
}

TEST(WindowRun, AScreenshotOfAnUndrawnHeadlessRunIsRefused) {
    ScratchDir dir;
    auto r = RunTarnivo({"--headless", "--frames", "5", "--screenshot", "x.png"}, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--render"), std::string::npos) << r.err;
}

long long Rows(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

struct CapCase {
    const char* name;
    std::vector<std::string> args;  // beside the trace and the window's size
    std::string logSays;            // the window's line on what keeps its frames
    double lowest, highest;         // frames a second over the span
};

class WindowFrameCap : public ::testing::TestWithParam<CapCase> {};

// The main menu in a window on Xvfb, whose swap waits for nothing: the frames counted in the
// trace over two seconds of the wall clock once the window is up. A loose bound: it tells a cap
// from none, not how well it keeps time.
TEST_P(WindowFrameCap, TheMainMenuOnXvfbComesAtItsCap) {
    XvfbServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ScratchDir dir;
    std::vector<std::string> args{"--trace", "trace.jsonl", "--width", "320", "--height", "180"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // Mesa's software renderer on two threads, as on a small machine; the window on the display.
    BackgroundTarnivo game(args, dir, {"DISPLAY=" + x.display(), "LP_NUM_THREADS=2"});
    using SteadyClock = std::chrono::steady_clock;
    const auto giveUp = SteadyClock::now() + std::chrono::seconds(60);
    while (Rows(dir.Read("trace.jsonl")) < 5 && !game.Ended() && SteadyClock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const long long before = Rows(dir.Read("trace.jsonl"));
    const auto from = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long long after = Rows(dir.Read("trace.jsonl"));
    const double span = std::chrono::duration<double>(SteadyClock::now() - from).count();
    // SDL takes SIGTERM for the window's close: the game quits as a player's close has it.
    game.Signal(SIGTERM);
    const ProgramResult r = game.Wait(60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GE(before, 5) << r.err;
    const double fps = double(after - before) / span;
    EXPECT_GE(fps, GetParam().lowest) << r.err;
    EXPECT_LE(fps, GetParam().highest) << r.err;
    EXPECT_NE(r.err.find(GetParam().logSays), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" fps)\n"), std::string::npos) << "no closing count of frames\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowFrameCap,
    ::testing::Values(CapCase{"Twenty",
                              {"--fps", "20"},
                              "window: frames capped at 20 fps (--fps), kept by sleeping",
                              12,
                              30},
                      // Xvfb's swap has no vsync and its display no refresh rate: 60.
                      CapCase{"TheDefault",
                              {},
                              "window: frames capped at 60 fps (the display's refresh rate",
                              36,
                              80},
                      CapCase{
                          "None", {"--fps", "0"}, "window: frames not capped (--fps 0)", 1, 1e9}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadFps {
    std::vector<std::string> args;
    std::string message;
};

const std::string kNotAnFps =
    "--fps: expected a whole number of frames a second from 0 (no cap) to 1000, not ";

class WindowFpsOption : public ::testing::TestWithParam<BadFps> {};

TEST_P(WindowFpsOption, ABadOrMisplacedFpsIsRefusedBeforeAnythingRuns) {
    ScratchDir dir;
    dir.Write("ride.json", R"({"input": {"keys": []}})");
    std::vector<std::string> args{"--trace", "trace.jsonl"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ExpectRefusedBeforeRunning(RunTarnivo(args, dir), dir, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowFpsOption,
    ::testing::Values(BadFps{{"--fps", "-1"}, kNotAnFps + "\"-1\""},
                      BadFps{{"--fps", "fast"}, kNotAnFps + "\"fast\""},
                      BadFps{{"--fps", "2.5"}, kNotAnFps + "\"2.5\""},
                      BadFps{{"--fps", "1001"}, kNotAnFps + "\"1001\""},
                      BadFps{{"--fps", ""}, kNotAnFps + "\"\""},
                      BadFps{{"--headless", "--fps", "30"},
                             "--fps caps a window's own frames; a headless run is paced by "
                             "--realtime"},
                      BadFps{{"--ride", "ride.json", "--fps", "30"},
                             "--fps caps a window's own frames; a ride script's are paced by "
                             "--dt"}));

TEST(WindowFpsOption, HelpSaysWhatTheCapIs) {
    const std::string entry = HelpEntry("--fps");
    for (const char* words : {"refresh rate", "60 when unknown", "0: no cap", "vsync", "sleep",
                              "Not headless", "--ride"}) {
        EXPECT_NE(entry.find(words), std::string::npos) << words << " in\n" << entry;
    }
}

}  // namespace
}  // namespace Tarnivo::Testing
