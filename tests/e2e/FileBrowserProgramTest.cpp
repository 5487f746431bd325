// The file browser as a person meets it in the program, headless on ride scripts: the demo scene
// "FileBrowser" (layout, skin, search, Select and Cancel, a search through folders deeper than a
// path may be long, links to folders) and the game's course picker (a refused file, a pipe that
// must not hold the game up, a picked course ridden from the next run, Escape that cancels the
// picker and nothing else).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "e2e/WindowRuns.h"
#include "support/DeepFolders.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::vector<json> TraceOf(const ScratchDir& dir) {
    std::vector<json> rows;
    std::istringstream in(dir.Read("trace.jsonl"));
    for (std::string line; std::getline(in, line);) rows.push_back(json::parse(line));
    return rows;
}

// The last row before game time t.
const json& RowBefore(const std::vector<json>& rows, double t) {
    std::size_t i = FirstRowAt(rows, t);
    EXPECT_GT(i, 0u) << "no row before " << t;
    return rows[i == 0 ? 0 : i - 1];
}

bool DrawsButton(const json& row, const std::string& caption) {
    if (!row["gui"].is_array()) return false;
    for (const json& c : row["gui"]) {
        if (c[0] == "button" && c[1] == caption) return true;
    }
    return false;
}

TEST(FileBrowserProgram, TheDemoSceneSwitchesLayoutAndSkinSearchesAndPicks) {
    ScratchDir dir;
    dir.Write("plan.txt", "x");
    fs::create_directories(dir.File("logs/old"));
    dir.Write("logs/ride.log", "x");
    dir.Write("logs/old/first.log", "x");
    dir.Write("ride.json", R"({"input": {
        "click": [[0.5, "Type 0"], [0.7, "Dark"], [1.0, "search"], [2.0, "Type 1"],
                  [2.5, "ride.log"], [2.7, "Select"], [3.0, "Cancel"], [3.5, "logs"]],
        "type": [[1.0, "log"]],
        "keys": [[4.5, 4.6, "Escape"]]}})");
    auto r = RunTarnivo(
        {"scene", "FileBrowser", "--headless", "--ride", "ride.json", "--trace", "trace.jsonl"},
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = TraceOf(dir);
    ASSERT_FALSE(rows.empty());
    const fs::path top = fs::canonical(dir.path());

    const json& start = RowBefore(rows, 0.5);
    EXPECT_EQ(start["scene"], "FileBrowser");
    EXPECT_EQ(start["texts"]["layout"], "1");
    EXPECT_EQ(start["texts"]["skin"], "Default");
    EXPECT_EQ(start["texts"]["directory"], top.string());
    EXPECT_EQ(start["texts"]["output"], "no file");
    EXPECT_TRUE(DrawsButton(start, "plan.txt"));
    EXPECT_TRUE(DrawsButton(start, "logs"));

    const json& dark = RowBefore(rows, 1.0);
    EXPECT_EQ(dark["texts"]["layout"], "0");
    EXPECT_EQ(dark["texts"]["skin"], "Dark");

    // Headless, the search is awaited in the frame of the click: its result shows from that row on.
    const json& found = rows[FirstRowAt(rows, 1.0)];
    EXPECT_EQ(found["texts"]["searching"], "false");
    EXPECT_EQ(found["texts"]["files"], "2");  // ride.log and first.log, sub-folders searched
    EXPECT_FALSE(DrawsButton(RowBefore(rows, 1.0), "first.log"));
    const json& shown = rows[FirstRowAt(rows, 1.0) + 1];
    EXPECT_TRUE(DrawsButton(shown, "first.log"));

    // A found file picked and Select: the output is its path; Cancel forgets it.
    EXPECT_EQ(RowBefore(rows, 2.5)["texts"]["layout"], "1");
    EXPECT_EQ(RowBefore(rows, 3.0)["texts"]["output"], (top / "logs" / "ride.log").string());
    EXPECT_EQ(RowBefore(rows, 3.5)["texts"]["output"], "cancel hit");
    // A folder click lists that folder.
    const json& opened = RowBefore(rows, 4.5);
    EXPECT_EQ(opened["texts"]["directory"], (top / "logs").string());
    EXPECT_TRUE(DrawsButton(opened, "ride.log"));
    EXPECT_FALSE(DrawsButton(opened, "first.log"));
}

TEST(FileBrowserProgram, TheDemoScenePicksAListedFile) {
    ScratchDir dir;
    dir.Write("plan.txt", "x");
    dir.Write("ride.json", R"({"input": {"click": [[0.5, "plan.txt"], [0.7, "Select"]],
                                        "keys": [[1.5, 1.6, "Escape"]]}})");
    auto r = RunTarnivo(
        {"scene", "FileBrowser", "--headless", "--ride", "ride.json", "--trace", "trace.jsonl"},
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = TraceOf(dir);
    EXPECT_EQ(RowBefore(rows, 1.5)["texts"]["output"],
              (fs::canonical(dir.path()) / "plan.txt").string());
    EXPECT_EQ(RowBefore(rows, 1.5)["texts"]["selectedFile"], "0");
}

// The shipped course copied into the scratch folder, with a refused file beside it.
void WriteCourses(const ScratchDir& dir) {
    fs::create_directories(dir.File("courses"));
    fs::copy_file(fs::path(TARNIVO_SOURCE_DIR) / "assets/courses/lakeside.json",
                  dir.File("courses/first.json"));
    fs::copy_file(fs::path(TARNIVO_SOURCE_DIR) / "assets/courses/lakeside.json",
                  dir.File("courses/second.json"));
    dir.Write("courses/broken.json", "{\"sections\": [");
    dir.Write("courses/notes.txt", "not a course");
}

TEST(FileBrowserProgram, TheCoursePickerRefusesABadFileCancelsOnEscapeAndRidesAPickedOne) {
    ScratchDir dir;
    WriteCourses(dir);
    dir.Write("ride.json", R"({"input": {
        "click": [[1.0, "courseButton"], [1.5, "broken.json"], [1.7, "Select"], [2.0, "courseButton"],
                  [2.8, "courseButton"], [3.2, "second.json"], [3.4, "Select"], [6.0, "playButton"]],
        "keys": [[2.3, 2.4, "Escape"], [9.0, 9.1, "Escape"]]}})");
    auto r = RunTarnivo({"play", "--headless", "--ride", "ride.json", "--course",
                         dir.File("courses/first.json"), "--trace", "trace.jsonl"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = TraceOf(dir);

    const json& before = RowBefore(rows, 1.0);
    EXPECT_EQ(before["course"]["file"], dir.File("courses/first.json"));
    EXPECT_EQ(before["course"]["label"], "Course: first.json");
    EXPECT_TRUE(before["course"]["problem"].is_null());
    EXPECT_FALSE(before["course"]["open"].get<bool>());
    EXPECT_TRUE(before["course"]["highlighted"].is_null());
    // Opened: the first entry (the way up, named for the folder above) is lit before any key.
    const json& opened = RowBefore(rows, 1.5);
    EXPECT_TRUE(opened["course"]["open"].get<bool>());
    EXPECT_EQ(opened["course"]["highlighted"], fs::path(dir.path()).filename().string());

    // A refused file: the loader's message in a line of its own, and the label still names the
    // course in use.
    const json& refused = RowBefore(rows, 2.0);
    EXPECT_FALSE(refused["course"]["open"].get<bool>());
    EXPECT_EQ(refused["course"]["file"], dir.File("courses/first.json"));
    EXPECT_EQ(refused["course"]["label"], "Course: first.json");
    ASSERT_TRUE(refused["course"]["problem"].is_string());
    const std::string why = refused["course"]["problem"];
    EXPECT_NE(why.find("broken.json"), std::string::npos) << why;

    // Escape closes the open picker, and only that: the game runs on.
    EXPECT_TRUE(RowBefore(rows, 2.3)["course"]["open"].get<bool>());
    EXPECT_FALSE(RowBefore(rows, 2.8)["course"]["open"].get<bool>());
    EXPECT_TRUE(Logged(rows, "info", "course picker: cancelled"));
    EXPECT_GT(rows.back()["t"].get<double>(), 8.9);

    // Picked: the menu comes back built from the new course, and the next run rides it.
    const json& picked = RowBefore(rows, 6.0);
    EXPECT_EQ(picked["scene"], "Game");
    EXPECT_EQ(picked["course"]["file"], dir.File("courses/second.json"));
    EXPECT_EQ(picked["course"]["label"], "Course: second.json");
    EXPECT_TRUE(picked["course"]["problem"].is_null());
    const json& riding = RowBefore(rows, 9.0);
    EXPECT_TRUE(riding["run"]["game"].get<bool>());
    EXPECT_EQ(riding["course"]["file"], dir.File("courses/second.json"));
}

// The demo scene's search (sub-folders on) of the term `term`, typed and started at 1.0 s: the
// trace of the run, which ends at 2 s.
std::vector<json> SearchInDemo(const ScratchDir& dir, const std::string& term) {
    dir.Write("ride.json",
              R"({"input": {"click": [[1.0, "search"]], "type": [[1.0, ")" + term + R"("]]}})");
    auto r = RunTarnivo({"scene", "FileBrowser", "--headless", "--ride", "ride.json", "--trace",
                         "trace.jsonl", "--frames", "120"},
                        dir, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return TraceOf(dir);
}

bool DrawsLabelWith(const json& row, const std::string& part) {
    if (!row["gui"].is_array()) return false;
    for (const json& c : row["gui"]) {
        if (c[0] == "label" && c[1].get<std::string>().find(part) != std::string::npos) return true;
    }
    return false;
}

// Folders nested so deep that their paths pass the 4,096 bytes a path may have: the search finds
// every file find finds, and no folder is left out.
TEST(FileBrowserProgram, TheSearchFindsWhatFindFindsInFoldersDeeperThanAPathMayBeLong) {
    ScratchDir dir;
    const EmptiedAtEnd cleanup{dir.path()};
    fs::create_directories(dir.File("tree"));
    const int made = MakeFolderChain(dir.File("tree"), FolderChain{300, 20, 7});
    ASSERT_GT(made, 300);
    const int found = FindCount(dir.path(), "*.txt");
    ASSERT_EQ(found, made);
    const auto rows = SearchInDemo(dir, ".txt");
    ASSERT_FALSE(rows.empty());
    const json& result = rows[FirstRowAt(rows, 1.0)];
    EXPECT_EQ(result["texts"]["searching"], "false");
    EXPECT_EQ(result["texts"]["files"], std::to_string(found));
    EXPECT_FALSE(DrawsLabelWith(rows.back(), "could not be searched"));
}

// A link to a folder is a folder in the search as in the listing: never a found file.
TEST(FileBrowserProgram, TheSearchTakesALinkToAFolderForAFolder) {
    ScratchDir dir;
    fs::create_directories(dir.File("logs/old"));
    dir.Write("logs/ride.log", "x");
    fs::create_directories(dir.File("shortcuts"));
    fs::create_directory_symlink("../logs/old", dir.File("shortcuts/old-logs"));
    fs::create_symlink("../logs/ride.log", dir.File("shortcuts/last.log"));
    const auto rows = SearchInDemo(dir, "log");
    ASSERT_FALSE(rows.empty());
    const std::size_t at = FirstRowAt(rows, 1.0);
    EXPECT_EQ(rows[at]["texts"]["files"], "2");  // logs/ride.log and the link to it
    EXPECT_TRUE(DrawsButton(rows[at + 1], "ride.log"));
    EXPECT_TRUE(DrawsButton(rows[at + 1], "last.log"));
    EXPECT_FALSE(DrawsButton(rows[at + 1], "old-logs"));
}

// A pipe with a course's name, picked: the game does not wait on it. The picker refuses it with
// the loader's message, the course stays, and the game goes on (another course is picked next).
TEST(FileBrowserProgram, TheCoursePickerRefusesAPipeAndTheGameGoesOn) {
    ScratchDir dir;
    WriteCourses(dir);
    ASSERT_EQ(::mkfifo(dir.File("courses/pipe.json").c_str(), 0600), 0);
    dir.Write("ride.json", R"({"input": {
        "click": [[1.0, "courseButton"], [1.5, "pipe.json"], [1.7, "Select"],
                  [2.5, "courseButton"], [3.0, "second.json"], [3.2, "Select"]]}})");
    auto r =
        RunTarnivo({"play", "--headless", "--ride", "ride.json", "--course",
                    dir.File("courses/first.json"), "--trace", "trace.jsonl", "--frames", "300"},
                   dir, 60);
    ASSERT_EQ(r.exitCode, 0) << "the game waited on the pipe\n" << r.err;
    const auto rows = TraceOf(dir);
    const json& refused = RowBefore(rows, 2.5);
    EXPECT_FALSE(refused["course"]["open"].get<bool>());
    EXPECT_EQ(refused["course"]["file"], dir.File("courses/first.json"));
    EXPECT_EQ(refused["course"]["label"], "Course: first.json");
    EXPECT_EQ(refused["course"]["problem"], dir.File("courses/pipe.json") + ": not a file");
    EXPECT_TRUE(Logged(rows, "warning",
                       "course picker: " + dir.File("courses/pipe.json") + ": not a file"));
    const json& picked = RowBefore(rows, 5.0);
    EXPECT_GT(picked["t"].get<double>(), 4.9);
    EXPECT_EQ(picked["course"]["file"], dir.File("courses/second.json"));
    EXPECT_EQ(picked["course"]["label"], "Course: second.json");
}

// The picker drawn, reopened after a refused file: an opaque panel that ends above the menu's key
// line (from y 640 of 720), with the first entry lit.
TEST(FileBrowserProgram, TheCoursePickerIsAnOpaquePanelClearOfTheKeyLine) {
    ScratchDir dir;
    WriteCourses(dir);
    dir.Write("ride.json", R"({"input": {
        "click": [[0.5, "courseButton"], [0.8, "broken.json"], [1.0, "Select"],
                  [1.3, "courseButton"]]}})");
    auto r = RunTarnivo(
        {"play", "--headless", "--render", "--ride", "ride.json", "--course",
         dir.File("courses/first.json"), "--frames", "120", "--screenshot", "picker.png"},
        dir, 120);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto png = LoadPng(dir.File("picker.png"));
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, 1280);
    ASSERT_EQ(png->height, 720);
    // The panel spans x 256..1024 from y 72. Opaque, its empty part is one colour across the sky,
    // the road and the menu's buttons under it.
    const unsigned char* face = png->at(400, 400);
    auto isFace = [&](int x, int y) {
        const unsigned char* p = png->at(x, y);
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(p[c]) - int(face[c])) > 1) return false;
        }
        return true;
    };
    for (int y = 300; y < 540; y += 40) {
        for (int x = 270; x < 1010; x += 8) {
            ASSERT_TRUE(isFace(x, y))
                << "the menu shows through the panel at (" << x << ", " << y << ")";
        }
    }
    // Below the panel the key line shows: no row of the panel's face there.
    for (int y = 636; y < 700; y += 4) {
        int under = 0;
        for (int x = 270; x < 1010; x += 8) under += isFace(x, y) ? 1 : 0;
        EXPECT_LT(under, 10) << "the panel covers the key line at y " << y;
    }
}

// A refused file with a long name: the message, red under the Course button, is broken inside
// the screen, the name too.
TEST(FileBrowserProgram, TheCoursePickersRefusalIsWrappedInsideTheScreen) {
    ScratchDir dir;
    WriteCourses(dir);
    const std::string name = "a-very-long-course-file-name-that-goes-on-and-on.json";
    dir.Write("courses/" + name, "{\"sections\": [");
    dir.Write("ride.json", R"({"input": {"click": [[0.5, "courseButton"], [0.8, ")" + name +
                               R"("], [1.0, "Select"]]}})");
    auto r = RunTarnivo(
        {"play", "--headless", "--render", "--ride", "ride.json", "--course",
         dir.File("courses/first.json"), "--frames", "90", "--screenshot", "refused.png"},
        dir, 120);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto png = LoadPng(dir.File("refused.png"));
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, 1280);
    auto red = [&](int x, int y) {
        const unsigned char* p = png->at(x, y);
        return p[0] > 200 && p[1] < 150 && p[2] < 130;
    };
    int inside = 0, atTheEdge = 0;
    for (int y = 546; y < 640; ++y) {
        for (int x = 980; x < 1272; ++x) inside += red(x, y) ? 1 : 0;
        for (int x = 1274; x < 1280; ++x) atTheEdge += red(x, y) ? 1 : 0;
    }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(atTheEdge, 0);
}

}  // namespace
}  // namespace Tarnivo::Testing
