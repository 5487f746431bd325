// The real program's scene commands: the picker headless (driven by a ride script) and in a
// window on SDL's offscreen driver, every registered scene run headless with a ride and a trace,
// the trace's "scene" and "screen" fields, and the sample settings of the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "e2e/WindowRuns.h"
#include "trainer/BLEServices.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

// The names `tarnivo scenes` lists, in its order.
std::vector<std::string> SceneNames(const std::string& listing) {
    std::vector<std::string> names;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

std::vector<std::string> ListedScenes() {
    ScratchDir dir;
    auto r = RunTarnivo({"scenes"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    return SceneNames(r.out);
}

// The active scene of each row, consecutive repeats folded.
std::vector<std::string> SceneSequence(const std::vector<json>& rows) {
    std::vector<std::string> seq;
    for (const json& r : rows) {
        if (r.contains("quit")) continue;
        const std::string name = r["scene"].get<std::string>();
        if (seq.empty() || seq.back() != name) seq.push_back(name);
    }
    return seq;
}

struct Box {
    double x, y, w, h;
};

Box BoxOf(const json& control) {
    return {control[2].get<double>(), control[3].get<double>(), control[4].get<double>(),
            control[5].get<double>()};
}

bool Overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every control of a picker row lies inside the screen and clear of every other.
void ExpectLaidOutWithin(const json& row) {
    const double w = row["screen"][0].get<double>(), h = row["screen"][1].get<double>();
    const json& gui = row["gui"];
    ASSERT_TRUE(gui.is_array()) << row.dump();
    for (std::size_t i = 0; i < gui.size(); ++i) {
        const Box a = BoxOf(gui[i]);
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= w && a.y + a.h <= h) << gui[i].dump();
        for (std::size_t j = i + 1; j < gui.size(); ++j) {
            EXPECT_FALSE(Overlap(a, BoxOf(gui[j]))) << gui[i].dump() << " and " << gui[j].dump();
        }
    }
}

std::set<std::string> ButtonCaptions(const json& row) {
    std::set<std::string> out;
    for (const json& c : row["gui"]) {
        if (c[0] == "button") out.insert(c[1].get<std::string>());
    }
    return out;
}

TEST(ScenePicker, WithoutANameHeadlessTheProgramListsTheScenesAndExitsTwo) {
    ScratchDir dir;
    const std::vector<std::string> listed = ListedScenes();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"scene", "--headless"},
          std::vector<std::string>{"scene", "--headless", "--render", "--frames", "3"}}) {
        auto r = RunTarnivo(args, dir);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(SceneNames(r.out), listed) << "the same list as `tarnivo scenes`";
        EXPECT_NE(r.err.find("give a NAME"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Headless run"), std::string::npos);
    }
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Scenes"), listed.end());
}

TEST(ScenePicker, HeadlessRideClicksASceneAndItsEscapeComesBackThenEscapeQuits) {
    const std::vector<std::string> listed = ListedScenes();
    // A sample scene with the shared Escape handling; the first of these that is registered.
    std::string sample;
    // Early in the list, so on the first page however many scenes there are.
    for (const char* name : {"BTManager", "LedOnOff", "LedOnOffManager", "manager", "Demo"}) {
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) {
            sample = name;
            break;
        }
    }
    ASSERT_FALSE(sample.empty());
    ScratchDir dir;
    dir.Write("ride.json", R"({"input": {"click": [[0.5, ")" + sample + R"("]],
                                         "keys": [[1.5, 1.6, "Escape"], [2.5, 2.6, "Escape"]]}})");
    auto r = RunTarnivo({"scene", "Scenes", "--headless", "--ride", "ride.json", "--trace",
                         "trace.jsonl", "--frames", "600"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("the application quit by itself"), std::string::npos) << r.out;
    const auto rows = Rows(dir.Read("trace.jsonl"));
    ASSERT_GT(rows.size(), 10u);
    if (sample == "Demo") {
        // Demo quits on Escape by itself: the picker's part is the opening.
        EXPECT_EQ(SceneSequence(rows), (std::vector<std::string>{"Scenes", "Demo"}));
    } else {
        EXPECT_EQ(SceneSequence(rows), (std::vector<std::string>{"Scenes", sample, "Scenes"}));
    }
    EXPECT_LT(rows.size(), 200u) << "Escape in the picker quit at 2.5 s";

    // The first row: the other registered scenes as buttons, their descriptions beside them; all
    // of them, or the first page of them and "Next page".
    std::set<std::string> expected(listed.begin(), listed.end());
    expected.erase("Scenes");
    std::set<std::string> shown = ButtonCaptions(rows[0]);
    if (shown.erase("Next page")) {
        EXPECT_FALSE(shown.empty());
        for (const std::string& c : shown) EXPECT_TRUE(expected.count(c)) << c;
        EXPECT_TRUE(shown.count(sample)) << rows[0]["gui"].dump();
    } else {
        EXPECT_EQ(shown, expected) << rows[0]["gui"].dump();
    }
    EXPECT_EQ(rows[0]["screen"], json::array({1280, 720}));
    ExpectLaidOutWithin(rows[0]);
}

// The game and the demo opened from the picker go back to it on Escape, as the samples do; the game
// first puts the trainer at rest and closes its link, as quitting does; Escape in the picker then
// quits. (Opened from the command line, both quit on Escape: the ride-script tests of the game.)
TEST(ScenePicker, TheGameAndTheDemoOpenedFromItGoBackToItOnEscape) {
    for (const std::string scene : {"Game", "Demo"}) {
        SCOPED_TRACE(scene);
        ScratchDir dir;
        dir.Write("ride.json", R"({"input": {"click": [[0.5, ")" + scene + R"("]],
                                             "keys": [[4.0, 4.1, "Escape"], [5.5, 5.6, "Escape"]]},
                                   "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})");
        auto r = RunTarnivo({"scene", "Scenes", "--headless", "--ride", "ride.json", "--trace",
                             "trace.jsonl", "--frames", "900"},
                            dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("the application quit by itself"), std::string::npos) << r.out;
        const auto rows = Rows(dir.Read("trace.jsonl"));
        EXPECT_EQ(SceneSequence(rows), (std::vector<std::string>{"Scenes", scene, "Scenes"}));
        EXPECT_LT(rows.size(), 400u) << "Escape in the picker quit at 5.5 s";
        if (scene != "Game") continue;
        // The frame that left the game: friction 0 to the trainer and its link closed.
        std::size_t left = 0;
        while (left + 2 < rows.size() &&
               !(rows[left]["scene"] == "Game" && rows[left + 1]["scene"] == "Scenes")) {
            ++left;
        }
        ASSERT_EQ(rows[left]["scene"], "Game");
        bool friction0 = false;
        for (std::size_t i = left; i <= left + 1 && i < rows.size(); ++i) {
            for (auto& w : rows[i]["ble"]["writes"]) {
                friction0 =
                    friction0 || (w["uuid"] == BLEServices::kFrictionUuid && w["hex"] == "30");
            }
        }
        EXPECT_TRUE(friction0) << rows[left]["ble"].dump();
        // In the picker nothing of the trainer link runs on.
        EXPECT_TRUE(rows[left + 2]["link"].is_null()) << rows[left + 2]["link"].dump();
    }
}

TEST(ScenePicker, ASmallScreenPagesTheListAndEveryPageFits) {
    const std::vector<std::string> listed = ListedScenes();
    ScratchDir dir;
    // Three rows a page at this size; "Next page" a few times, then back once.
    dir.Write("ride.json", R"({"input": {"click": [[0.2, "Next page"], [0.4, "Next page"],
                                                   [0.6, "Next page"], [0.8, "Previous page"]]}})");
    auto r = RunTarnivo({"scene", "Scenes", "--headless", "--ride", "ride.json", "--trace",
                         "trace.jsonl", "--frames", "60", "--width", "640", "--height", "240"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = Rows(dir.Read("trace.jsonl"));
    std::set<std::string> seen;
    for (const json& row : rows) {
        if (row.contains("quit")) continue;
        EXPECT_EQ(row["screen"], json::array({640, 240}));
        ExpectLaidOutWithin(row);
        for (const std::string& c : ButtonCaptions(row)) seen.insert(c);
    }
    seen.erase("Next page");
    seen.erase("Previous page");
    std::set<std::string> expected(listed.begin(), listed.end());
    expected.erase("Scenes");
    if (expected.size() <= 9) {
        EXPECT_EQ(seen, expected) << "every scene is on one of the pages visited";
    }
    EXPECT_EQ(rows.back()["scene"], "Scenes") << "paging stays in the picker";
}

TEST(ScenePicker, TheWindowOnTheOffscreenDriverShowsThePicker) {
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    ScratchDir dir;
    auto r = RunTarnivo({"scene", "--frames", "10", "--screenshot", "picker.png"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto png = LoadPng(dir.File("picker.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 1280);
    EXPECT_EQ(png->height, 720);
    // Buttons and text on the background: more than a handful of colours, and the light text
    // pixels sit in the left part where the buttons are as well as in the descriptions.
    std::set<std::uint32_t> colours;
    int brightLeft = 0, brightRight = 0;
    for (int y = 0; y < png->height; ++y) {
        for (int x = 0; x < png->width; ++x) {
            const unsigned char* p = &png->rgba[4 * (std::size_t(y) * png->width + x)];
            colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) (x < 360 ? brightLeft : brightRight)++;
        }
    }
    EXPECT_GT(colours.size(), 8u);
    EXPECT_GT(brightLeft, 100);
    EXPECT_GT(brightRight, 500);
}

TEST(SceneRuns, EveryRegisteredSceneRunsHeadlessWithARideAndATrace) {
    ScratchDir dir;
    dir.Write("ride.json", R"({"input": {}, "radio": {"scan_refused": [[0.5, true]]}})");
    for (const std::string& name : ListedScenes()) {
        SCOPED_TRACE(name);
        auto r = RunTarnivo({"scene", name, "--headless", "--ride", "ride.json", "--trace",
                             "trace.jsonl", "--frames", "60"},
                            dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto rows = Rows(dir.Read("trace.jsonl"));
        ASSERT_FALSE(rows.empty());
        // The scene opened runs the first frame; some hand over to another later.
        EXPECT_EQ(rows[0]["scene"], name);
        for (const json& row : rows) {
            if (row.contains("quit")) continue;
            EXPECT_TRUE(row["scene"].is_string());
            EXPECT_EQ(row["screen"], json::array({1280, 720})) << "the window's default size";
            for (const char* field : {"ble", "gui", "colors", "texts", "console"}) {
                EXPECT_TRUE(row.contains(field)) << field;
            }
        }
    }
}

TEST(SceneRuns, TheScreenOfAHeadlessRunIsTheWidthAndHeightGiven) {
    ScratchDir dir;
    auto r = RunTarnivo({"scene", "Demo", "--headless", "--frames", "3", "--width", "800",
                         "--height", "600", "--trace", "trace.jsonl"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = Rows(dir.Read("trace.jsonl"));
    ASSERT_EQ(rows.size(), 4u);
    for (const json& row : rows) EXPECT_EQ(row["screen"], json::array({800, 600}));
}

struct SettingCase {
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // on stderr when not empty
};

class SampleSettingsOnTheCommandLine : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SampleSettingsOnTheCommandLine, AreCheckedBeforeAnythingRuns) {
    ScratchDir dir;
    std::vector<std::string> args = {"scene", "Demo", "--headless", "--frames", "2"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    auto r = RunTarnivo(args, dir);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    if (!GetParam().message.empty()) {
        EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Headless run"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleSettingsOnTheCommandLine,
    ::testing::Values(
        SettingCase{{"--le-server", "127.0.0.1"}, 0, ""},
        SettingCase{{"--le-server", "192.168.1.20:7421", "--framer", "MyStreamManager"}, 0, ""},
        // A host name is looked up before anything runs; .invalid never resolves.
        SettingCase{{"--le-server", "localhost"}, 0, ""},
        SettingCase{{"--le-server", "localhost:7421"}, 0, ""},
        SettingCase{{"--le-server", "peers.invalid"},
                    2,
                    "--le-server: \"peers.invalid\" does not resolve to an address"},
        SettingCase{{"--le-server", "10.0.0.256"}, 2, "not \"10.0.0.256\""},
        SettingCase{{"--le-server", "10.0.0.1:0"}, 2, "HOST or HOST:PORT"},
        SettingCase{{"--le-server", "bad_name"}, 2, "not \"bad_name\""},
        SettingCase{{"--le-server", ""}, 2, "--le-server"},
        SettingCase{{"--framer", "LengthFraming"}, 2, "--framer"},
        SettingCase{{"--framer", "mystreammanager"}, 2, "MyStreamManager"}));

TEST(SampleSettingsOnTheCommandLine, HelpNamesThemAndThePicker) {
    ScratchDir dir;
    auto help = RunTarnivo({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"--le-server", "HOST[:PORT]", "--framer", "MyStreamManager"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    auto scene = RunTarnivo({"scene", "--help"}, dir);
    EXPECT_EQ(scene.exitCode, 0);
    EXPECT_NE(scene.out.find("without a name"), std::string::npos) << scene.out;
}

}  // namespace
}  // namespace Tarnivo::Testing
