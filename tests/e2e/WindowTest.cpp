// The program's window and its rendered headless run, from the outside: PNG screenshots that
// decode and show a picture, the same game with and without drawing, and a clear refusal where
// no display exists.
#include <gtest/gtest.h>

#include <set>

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
