// Courses that ask too much, the records they could poison, and the largest course allowed,
// through the real program.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "scenes/course/CourseFile.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

json ShippedCourse() {
    std::ifstream in(std::string(TARNIVO_SOURCE_DIR) + "/assets/courses/lakeside.json");
    return json::parse(in);
}

const std::string kFallRide = std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/game-fall.json";

// The first row after the first run ended (the game-over page filled), or null.
json FirstGameOver(const std::vector<json>& rows) {
    bool riding = false;
    for (const json& row : rows) {
        if (row["run"].is_null()) continue;
        const bool game = row["run"]["game"].get<bool>();
        if (riding && !game) return row;
        riding = game;
    }
    return nullptr;
}

struct HostileCourse {
    const char* what;
    void (*change)(json& course);
    const char* message;
};

void PrintTo(const HostileCourse& c, std::ostream* os) {
    *os << c.what;
}

class HostileCourses : public ::testing::TestWithParam<HostileCourse> {};

// Before they were bounded, a road piece of 3e9 m asked for distance posts without end (until
// the memory ran out), and a speedfilter of 1e39 overflowed the distance label and stored an
// infinite best that no later run could beat.
TEST_P(HostileCourses, AreRefusedNamingTheEntryBeforeAnythingRuns) {
    ScratchDir dir;
    json course = ShippedCourse();
    GetParam().change(course);
    dir.Write("course.json", course.dump());
    auto r = RunTarnivo({"play", "--headless", "--course", "course.json", "--ride", kFallRide,
                         "--prefs", "prefs.json", "--trace", "trace.jsonl"},
                        dir);
    ExpectRefusedBeforeRunning(
        r, dir,
        std::string("tarnivo: scene \"Game\" cannot be built: course.json: ") + GetParam().message);
    EXPECT_EQ(dir.Read("prefs.json"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileCourses,
    ::testing::Values(
        HostileCourse{"RoadPieceOf3e9Metres",
                      [](json& c) {
                          c["road"][0]["size"] = {8, 1, 3e9};
                      },
                      "road[0].size: must be at most 250000 m along each axis"},
        HostileCourse{"RoadOf1e8MetresInPieces",
                      [](json& c) {
                          for (int i = 0; i < 400; ++i) {
                              c["road"].push_back({{"position", {0, -100, 0}},
                                                   {"size", {8, 1, 250000}},
                                                   {"section", c["road"][0]["section"]}});
                          }
                      },
                      "road[126].size: the road pieces up to here add up to more than 500000 m "
                      "of road"},
        HostileCourse{"ItemFarAway",
                      [](json& c) {
                          c["items"][0]["position"] = {0, 1, 1e7};
                      },
                      "items[0].position: must lie within 100000 m of the origin along each axis"},
        HostileCourse{"SpeedfilterOf1e39", [](json& c) { c["speedfilter"] = 1e39; },
                      "speedfilter: expected metres per second from 0 to 1000"},
        HostileCourse{"SpeedfilterOf1e300", [](json& c) { c["speedfilter"] = 1e300; },
                      "speedfilter: expected metres per second from 0 to 1000"},
        HostileCourse{"TooManyRoadPieces",
                      [](json& c) {
                          const json piece = c["road"][0];
                          while (c["road"].size() <= kMaxCourseRoadPieces)
                              c["road"].push_back(piece);
                      },
                      "road: more than 50000 road pieces (50001)"}),
    [](const auto& info) { return std::string(info.param.what); });

// The fall ride's first run, on `course`, over the records in `prefs`: the rows and the store.
struct Records {
    std::vector<json> rows;
    json prefs;
};

Records FirstRunOver(const json& course, const std::string& prefs) {
    ScratchDir dir;
    dir.Write("course.json", course.dump());
    dir.Write("prefs.json", prefs);
    auto r = RunTarnivo({"play", "--headless", "--course", "course.json", "--ride", kFallRide,
                         "--prefs", "prefs.json", "--trace", "trace.jsonl", "--frames", "1500"},
                        dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return {Rows(dir.Read("trace.jsonl")), json::parse(dir.Read("prefs.json"))};
}

TEST(CourseRecords, AStoredInfiniteBestReadsAsNoRecordAndTheRestOfTheFileStays) {
    const Records got = FirstRunOver(
        ShippedCourse(),
        R"({"version": 1, "floats": {"Best": "Infinity", "Volume": 0.5}, "ints": {"Ads": 0}})");
    const json over = FirstGameOver(got.rows);
    ASSERT_FALSE(over.is_null());
    const std::string meters = over["labels"]["meters"];
    ASSERT_GT(meters.size(), 1u);
    // The run beat the missing record: the best is its distance.
    EXPECT_EQ(over["labels"]["bestmeters"], "BEST: " + meters.substr(0, meters.size() - 1));
    EXPECT_GT(std::stod(meters), 100);
    const json& best = got.prefs["floats"]["Best"];
    ASSERT_TRUE(best.is_number()) << got.prefs.dump();
    EXPECT_NEAR(best.get<double>(), std::stod(meters), 1);
    EXPECT_EQ(got.prefs["floats"]["Volume"], 0.5);
    EXPECT_EQ(got.prefs["ints"]["Ads"], 0);
}

TEST(CourseRecords, TheFastestCourseAllowedShowsAndStoresItsDistance) {
    json course = ShippedCourse();
    course["speedfilter"] = kMaxSpeedfilter;
    const Records got = FirstRunOver(course, R"({"version": 1, "floats": {"Best": 12.5}})");
    const json over = FirstGameOver(got.rows);
    ASSERT_FALSE(over.is_null());
    // About 14 s of riding at 1 km a second.
    const std::string meters = over["labels"]["meters"];
    EXPECT_NEAR(std::stod(meters), 14000, 1000) << meters;
    EXPECT_EQ(over["labels"]["bestmeters"], "BEST: " + meters.substr(0, meters.size() - 1));
    EXPECT_NEAR(got.prefs["floats"]["Best"].get<double>(), std::stod(meters), 1);
}

// 50,000 road pieces, the most a course may have: before the world was built in one batch, such
// a course took minutes to start. It loads, and a run rides along it to the end of the script.
TEST(LargestCourse, LoadsAndARunRidesOnIt) {
    json course = {
        {"name", "Long straight"},
        {"speedfilter", 10},
        {"sections",
         {{{"name", "Straight"},
           {"start", {{"position", {0, 1, 4}}}},
           {"end", {{"position", {0, 1, 99990}}}}}}},
        {"road", json::array()},
        {"items", {{{"kind", "end"}, {"position", {0, 2, 99999}}, {"size", {12, 6, 2}}}}}};
    for (std::size_t i = 0; i < kMaxCourseRoadPieces; ++i) {
        course["road"].push_back({{"position", {0, -0.5, 2.0 * double(i) + 1}},
                                  {"size", {8, 1, 2}},
                                  {"section", "Straight"}});
    }
    ScratchDir dir;
    dir.Write("course.json", course.dump());
    dir.Write("ride.json", R"({"input": {"click": [[1.0, "playButton"]],
                                         "keys": [[12.0, 12.1, "Escape"]]},
                               "trainer": {"speed": [[0, 80]]}})");
    auto r = RunTarnivo({"play", "--headless", "--course", "course.json", "--ride", "ride.json",
                         "--trace", "trace.jsonl"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("the application quit by itself"), std::string::npos) << r.out;
    const auto rows = Rows(dir.Read("trace.jsonl"));
    ASSERT_GE(rows.size(), 2u);
    const json& last = rows[rows.size() - 2];
    ASSERT_FALSE(last["run"].is_null());
    EXPECT_TRUE(last["run"]["game"].get<bool>()) << "the run ended before Escape";
    // Up to 10 m/s for about 10 s, on the road (its top at y = 0).
    EXPECT_GT(last["run"]["pos"][2].get<double>(), 50);
    EXPECT_NEAR(last["run"]["pos"][1].get<double>(), 0.6, 0.6);
}

}  // namespace
}  // namespace Tarnivo::Testing
