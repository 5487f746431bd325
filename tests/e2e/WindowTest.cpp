// The program's window and its rendered headless run, from the outside: PNG screenshots that
// decode and show a picture, the same game with and without drawing, and a clear refusal where
// no display exists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/Program.h"
#include "e2e/WindowRuns.h"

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

}  // namespace
}  // namespace Tarnivo::Testing
