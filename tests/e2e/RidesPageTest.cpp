// The main menu's Rides page through the real program: the rides an earlier headless ride left,
// listed as `tarnivo rides` lists them, and written out as FIT or TCX files into a folder picked
// with the file browser, by mouse or by keys, never over a file that is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "rides/RideStore.h"
#include "rides/RideTestSupport.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

const std::string kFallRide = std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/game-fall.json";

// The rides of a headless ride of the game (two runs), newest first.
std::vector<StoredRide> RideTheGame(const ScratchDir& dir) {
    const ProgramResult play = RunTarnivo({"play", "--headless", "--ride", kFallRide}, dir);
    EXPECT_EQ(play.exitCode, 0) << play.err;
    std::vector<std::string> warnings;
    auto stored = RideStore(dir.File("data/tarnivo/rides")).List(warnings);
    EXPECT_EQ(stored.size(), 2u);
    return stored;
}

// The page's part of each row of a run of `script` on the menu.
std::vector<json> PageRows(const ScratchDir& dir, const std::string& script,
                           const std::vector<std::string>& env = {}) {
    dir.Write("page.json", script);
    const ProgramResult r = RunTarnivo({"play", "--headless", "--ride", "page.json", "--prefs",
                                        "prefs.json", "--trace", "trace.jsonl"},
                                       dir, 120, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("the application quit by itself"), std::string::npos) << r.out;
    std::vector<json> page;
    for (const json& row : Rows(dir.Read("trace.jsonl"))) {
        if (row.contains("rides") && !row["rides"].is_null()) page.push_back(row["rides"]);
    }
    return page;
}

// What the status line said, each text once, in order.
std::vector<std::string> Statuses(const std::vector<json>& page) {
    std::vector<std::string> said;
    for (const json& p : page) {
        const std::string s = p["status"];
        if (!s.empty() && (said.empty() || said.back() != s)) said.push_back(s);
    }
    return said;
}

// The rows `tarnivo rides` prints under its heading.
std::vector<std::string> CommandLines(const ScratchDir& dir) {
    const ProgramResult list = RunTarnivo({"rides"}, dir);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> lines;
    std::istringstream in(list.out);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The file `tarnivo rides --export` writes for the ride.
std::string CommandExport(const ScratchDir& dir, const std::string& id, const std::string& format) {
    const std::string out = "command." + format;
    const ProgramResult r =
        RunTarnivo({"rides", "--export", id, "--format", format, "--out", out}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir.Read(out);
}

TEST(RidesPage, ListsTheRidesOfAnEarlierHeadlessRideAsTheRidesCommandDoes) {
    ScratchDir dir;
    // R on the main menu opens the page, Backspace closes it, Escape quits.
    const std::string script = R"({"input": {"keys": [[1.0, 1.1, "R"], [2.0, 2.1, "Backspace"],
                                                       [3.0, 3.1, "Escape"]]}})";
    std::vector<json> page = PageRows(dir, script);
    ASSERT_FALSE(page.empty());
    auto open = std::find_if(page.begin(), page.end(), [](const json& p) { return p["open"]; });
    ASSERT_NE(open, page.end());
    EXPECT_EQ((*open)["count"], 0);
    EXPECT_EQ((*open)["lines"],
              json::array({"No rides recorded yet: every run is kept as a ride"}));

    RideTheGame(dir);
    const std::vector<std::string> expected = CommandLines(dir);
    ASSERT_EQ(expected.size(), 2u);
    page = PageRows(dir, script);
    open = std::find_if(page.begin(), page.end(), [](const json& p) { return p["open"]; });
    ASSERT_NE(open, page.end());
    EXPECT_EQ((*open)["count"], 2);
    EXPECT_EQ((*open)["lines"], json(expected));
    // Backspace went back to the menu, and the next key was the game's again.
    EXPECT_FALSE(page.back()["open"]);
}

// More rides than the page holds: the highlight moved down the list by keys scrolls it along, and
// F writes the ride highlighted, not one scrolled out of view.
TEST(RidesPage, ScrollsALongListWithTheHighlight) {
    ScratchDir dir;
    const std::string folder = dir.File("data/tarnivo/rides");
    constexpr int kRides = 40, kDown = 30;
    for (int i = 0; i < kRides; ++i) {
        std::string error;
        ASSERT_TRUE(RideStore(folder).Save(MadeRide(1798146000 + 3600 * i, 60, false), error))
            << error;
    }
    const std::vector<std::string> expected = CommandLines(dir);
    ASSERT_EQ(expected.size(), std::size_t(kRides));
    json keys = json::array({json::array({1.0, 1.05, "R"})});
    for (int i = 0; i < kDown; ++i)
        keys.push_back(json::array({1.2 + 0.1 * i, 1.25 + 0.1 * i, "Down"}));
    keys.push_back(json::array({5.0, 5.05, "F"}));
    keys.push_back(json::array({5.5, 5.55, "Space"}));
    keys.push_back(json::array({6.0, 6.05, "Escape"}));
    keys.push_back(json::array({6.5, 6.55, "Escape"}));

    const std::vector<json> page = PageRows(dir, json{{"input", {{"keys", keys}}}}.dump());
    auto open = std::find_if(page.begin(), page.end(), [](const json& p) { return p["open"]; });
    ASSERT_NE(open, page.end());
    // At first: the newest rides from the top, fewer than all.
    const json& first = (*open)["lines"];
    ASSERT_GT(first.size(), 3u);
    ASSERT_LT(first.size(), std::size_t(kRides));
    EXPECT_EQ(first[0], expected[0]);
    // Once the highlight is on the 31st ride, it is in view and the first is not.
    auto moved = std::find_if(page.begin(), page.end(), [&](const json& p) {
        const json& lines = p["lines"];
        return std::find(lines.begin(), lines.end(), expected[kDown]) != lines.end();
    });
    ASSERT_NE(moved, page.end()) << "the 31st ride never came into view";
    const json& last = std::prev(std::find_if(moved, page.end(), [](const json& p) {
                           return !p["open"];
                       }))->at("lines");
    EXPECT_NE(std::find(last.begin(), last.end(), expected[kDown]), last.end());
    EXPECT_EQ(std::find(last.begin(), last.end(), expected[0]), last.end());
    const std::string id = expected[kDown].substr(0, expected[kDown].find(' '));
    EXPECT_EQ(Statuses(page), std::vector<std::string>{"Written to " + dir.File(id + ".fit")});
}

struct ExportCase {
    const char* name;
    const char* script;
    std::size_t ride;    // in the list, newest first
    const char* format;  // fit or tcx
    const char* folder;  // under the scratch folder (the home folder the browser opens in)
};

void PrintTo(const ExportCase& c, std::ostream* os) {
    *os << c.name;
}

class RidesPageExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(RidesPageExport, WritesTheRideIntoTheFolderPicked) {
    const ExportCase& c = GetParam();
    ScratchDir dir;
    const std::vector<StoredRide> stored = RideTheGame(dir);
    ASSERT_EQ(stored.size(), 2u);
    std::filesystem::create_directories(dir.File("out"));
    const std::string& id = stored[c.ride].id;
    const std::string name = std::string(c.folder) + (*c.folder ? "/" : "") + id + "." + c.format;

    const std::vector<json> page = PageRows(dir, c.script);
    EXPECT_EQ(Statuses(page), std::vector<std::string>{"Written to " + dir.File(name)});
    const std::string written = dir.Read(name);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, CommandExport(dir, id, c.format));

    if (std::string(c.format) != "fit") return;
    if (auto missing = FitCheckMissing(); !missing.empty()) GTEST_SKIP() << missing;
    RideScratch scratch;
    const ToolResult r = RunTool({FindProgram("node"), FitCheckScript(), dir.File(name)}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json fit = json::parse(r.out);
    EXPECT_EQ(fit["integrity"], true);
    EXPECT_EQ(fit["errors"], json::array());
    EXPECT_EQ(fit["records"].size(), stored[c.ride].ride.samples.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RidesPageExport,
    ::testing::Values(
        // The newest ride's FIT button, the folder "out" opened and Select.
        ExportCase{"FitByMouse",
                   R"({"input": {"click": [[1.0, "ridesButton"], [1.5, "FIT"], [2.0, "out"],
                                           [2.5, "Select"]],
                                 "keys": [[3.0, 3.1, "Escape"], [4.0, 4.1, "Escape"]]}})",
                   0, "fit", "out"},
        // R, Down to the older ride, T, Space picks the folder the browser opened in.
        ExportCase{"TcxByKeys",
                   R"({"input": {"keys": [[1.0, 1.1, "R"], [1.5, 1.6, "Down"], [2.0, 2.1, "T"],
                                          [2.5, 2.6, "Space"], [3.0, 3.1, "Escape"],
                                          [4.0, 4.1, "Escape"]]}})",
                   1, "tcx", ""}),
    [](const auto& info) { return std::string(info.param.name); });

const char* kFitIntoHome = R"({"input": {"click": [[1.0, "ridesButton"], [1.5, "FIT"],
                                                   [2.0, "Select"]],
                                         "keys": [[3.0, 3.1, "Escape"], [4.0, 4.1, "Escape"]]}})";

TEST(RidesPage, KeepsAFileOfTheNameThatIsThereAndSaysSo) {
    ScratchDir dir;
    const std::vector<StoredRide> stored = RideTheGame(dir);
    ASSERT_FALSE(stored.empty());
    const std::string name = stored[0].id + ".fit";
    dir.Write(name, "the rider's own file");

    const std::vector<json> page = PageRows(dir, kFitIntoHome);
    EXPECT_EQ(Statuses(page),
              std::vector<std::string>{"Not written: " + dir.File(name) +
                                       " is there already (kept; remove it or choose another "
                                       "folder)"});
    EXPECT_EQ(dir.Read(name), "the rider's own file");
}

// /sys takes no new file, whoever asks (root included), which a folder without write permission
// would not show to a root user.
TEST(RidesPage, SaysWhyAFolderTakesNoFile) {
    ScratchDir dir;
    const std::vector<StoredRide> stored = RideTheGame(dir);
    ASSERT_FALSE(stored.empty());
    if (!std::filesystem::is_directory("/sys")) GTEST_SKIP() << "no /sys here";

    const std::vector<json> page = PageRows(dir, kFitIntoHome, {"HOME=/sys"});
    const std::vector<std::string> said = Statuses(page);
    ASSERT_EQ(said.size(), 1u);
    const std::string path = "/sys/" + stored[0].id + ".fit";
    EXPECT_TRUE(said[0].starts_with("Cannot write " + path + ": cannot create " + path + ".tmp-"))
        << said[0];
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace Tarnivo::Testing
