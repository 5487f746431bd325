// What the real program draws, headless with --render: the sample consoles' title and Escape hint
// in the strips their controls leave free, a text field's edge and caret, and the run view's coin
// icon as a diamond. Read from the saved screenshots' pixels, at the 1280 x 720 default screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "e2e/Program.h"
#include "e2e/WindowRuns.h"

namespace Tarnivo::Testing {
namespace {

struct Rgb {
    int r, g, b;
};

Rgb At(const Png& png, int x, int y) {
    const unsigned char* p = png.at(x, y);
    return {p[0], p[1], p[2]};
}

std::string Show(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// Pixels of the rectangle whose every channel is above `floor`: text drawn light on the scene.
int LightPixels(const Png& png, int x0, int y0, int x1, int y1, int floor) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb c = At(png, x, y);
            if (c.r > floor && c.g > floor && c.b > floor) ++n;
        }
    }
    return n;
}

Png Screenshot(const std::vector<std::string>& args, ScratchDir& dir) {
    std::vector<std::string> all = args;
    for (const char* a : {"--headless", "--render", "--screenshot", "shot.png"}) all.push_back(a);
    const auto r = RunTarnivo(all, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto png = LoadPng(dir.File("shot.png"));
    if (!png || png->width != 1280 || png->height != 720) {
        ADD_FAILURE() << "no 1280 x 720 screenshot";
        return {};
    }
    return *png;
}

class SampleConsoleLooks : public ::testing::TestWithParam<const char*> {};

// The consoles draw their controls from a tenth of the height down (a full device grid to the
// bottom edge): the title and the hint go in the strip above them.
TEST_P(SampleConsoleLooks, TitleAndHintAboveTheControls) {
    ScratchDir dir;
    const Png png = Screenshot({"scene", GetParam(), "--frames", "30"}, dir);
    if (png.width == 0) return;
    EXPECT_GT(LightPixels(png, 240, 2, 1040, 44, 200), 300) << "no title over the controls";
    EXPECT_GT(LightPixels(png, 140, 44, 1140, 70, 150), 200) << "no hint over the controls";
}

INSTANTIATE_TEST_SUITE_P(Scenes, SampleConsoleLooks,
                         ::testing::Values("ChatDemo", "ScanAndConnect", "BTManager", "manager",
                                           "LedOnOff"));

// LedOnOff's console field, at (320, 72) and 640 x 62: its edge stands out from its face, and a
// caret stands after its (empty) text where typing goes.
TEST(TextFieldLooks, AnEdgeAroundTheFieldAndACaretAtItsText) {
    ScratchDir dir;
    const Png png = Screenshot({"scene", "LedOnOff", "--frames", "30"}, dir);
    if (png.width == 0) return;
    const Rgb edge = At(png, 320, 110), face = At(png, 340, 120);
    EXPECT_GT(edge.r, face.r + 60) << "edge " << Show(edge) << " face " << Show(face);
    int caret = 0;
    for (int x = 322; x < 334; ++x) caret = std::max(caret, At(png, x, 103).r);
    EXPECT_GT(caret, face.r + 100) << "no caret left in the field; face " << Show(face);
}

// The coin icon of the run view, at (30, 25) and 45 pixels square: its corners show the scene
// behind it, its middle the gem's cyan.
TEST(RunViewLooks, TheCoinIconIsADiamond) {
    ScratchDir dir;
    dir.Write("ride.json", R"({"input": {"click": [[0.5, "playButton"]]},
        "trainer": {"speed": [[0, 80]]}})");
    const Png png = Screenshot({"play", "--ride", "ride.json", "--frames", "90"}, dir);
    if (png.width == 0) return;
    const Rgb middle = At(png, 52, 47);
    EXPECT_GT(middle.b, middle.r + 80) << "middle " << Show(middle);
    for (const auto& [x, y] : {std::pair{32, 27}, {73, 27}, {32, 68}, {73, 68}}) {
        const Rgb corner = At(png, x, y), beside = At(png, x < 50 ? 26 : 79, y);
        EXPECT_NEAR(corner.r, beside.r, 25)
            << x << ", " << y << ": corner " << Show(corner) << " beside " << Show(beside);
        EXPECT_NEAR(corner.b, beside.b, 25) << x << ", " << y;
    }
}

}  // namespace
}  // namespace Tarnivo::Testing
