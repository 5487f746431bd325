// Headless rides of the program as a fitness site reads their files: the time a fall and its
// Replay stood still, the cross trainer's own heart rate, power and step rate, the rides that
// are too short to keep, and each saved ride written to --export-dir. The FIT files are read back
// by the FIT SDK (tools/fit-check) and gpsbabel.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "e2e/Program.h"
#include "rides/FitFile.h"
#include "rides/RideStore.h"
#include "rides/RideTestSupport.h"

namespace Tarnivo::Testing {
namespace {

using json = nlohmann::json;

// A time as the FIT SDK prints it.
std::string SdkTime(int64_t t) {
    return IsoTime(t).substr(0, 19) + ".000Z";
}

std::vector<StoredRide> StoredRides(const ScratchDir& dir) {
    std::vector<std::string> warnings;
    auto rides = RideStore(dir.File("data/tarnivo/rides")).List(warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    return rides;
}

// The FIT SDK's reading of `path`; an empty object (and the test skipped) without the SDK.
json FitSdkRead(const std::string& path) {
    RideScratch scratch;
    const ToolResult r = RunTool({FindProgram("node"), FitCheckScript(), path}, scratch);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    json fit = json::parse(r.out);
    EXPECT_EQ(fit["integrity"], true);
    EXPECT_EQ(fit["errors"], json::array());
    return fit;
}

// The one ride a headless run of `script` keeps (empty, the test failed, when it is not one).
std::vector<StoredRide> PlayOneRide(const ScratchDir& dir, const std::string& script) {
    dir.Write("ride.json", script);
    const ProgramResult play = RunTarnivo({"play", "--headless", "--ride", "ride.json"}, dir);
    EXPECT_EQ(play.exitCode, 0) << play.err;
    auto stored = StoredRides(dir);
    EXPECT_EQ(stored.size(), 1u) << play.err;
    if (stored.size() != 1) stored.clear();
    return stored;
}

std::string ExportFit(const ScratchDir& dir, const std::string& id) {
    const ProgramResult r =
        RunTarnivo({"rides", "--export", id, "--format", "fit", "--out", "ride.fit"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir.File("ride.fit");
}

// The first run falls at the first bend (about 14 s after Play); Replay comes 20 s after the
// fall, the resumed run falls again, and Escape quits.
constexpr const char* kFallAndLateReplay = R"({
    "input": {"click": [[3.0, "playButton"], [37.0, "replay"]],
              "keys": [[60.0, 60.1, "Escape"]]},
    "trainer": {"speed": [[0, 80]]}, "peers": {}})";

// A fall and a Replay 20 s later are one ride whose timer stood still between them: the file
// keeps a timer stop and start, the samples show the gap, and the FIT SDK reads the pause as
// elapsed time beyond the timer time, with stop_all and start events where they happened;
// gpsbabel reads every record.
TEST(FitRides, AReplayTwentySecondsAfterAFallIsATimerStopAndStartWithTheGapInTheRecords) {
    ScratchDir dir;
    const auto stored = PlayOneRide(dir, kFallAndLateReplay);
    ASSERT_FALSE(stored.empty());
    const Ride& ride = stored[0].ride;

    // The samples: the largest step between two is the pause, about 20 s.
    ASSERT_GE(ride.samples.size(), 10u);
    std::size_t resumedAt = 1;
    for (std::size_t i = 1; i < ride.samples.size(); ++i) {
        if (ride.samples[i].time - ride.samples[i - 1].time >
            ride.samples[resumedAt].time - ride.samples[resumedAt - 1].time) {
            resumedAt = i;
        }
    }
    const int64_t gap = ride.samples[resumedAt].time - ride.samples[resumedAt - 1].time;
    EXPECT_GE(gap, 20);
    EXPECT_LE(gap, 22);
    ASSERT_EQ(ride.events.size(), 4u);
    const RideEventKind kinds[] = {RideEventKind::TimerStart, RideEventKind::TimerStop,
                                   RideEventKind::TimerStart, RideEventKind::TimerStop};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ride.events[i].kind, kinds[i]) << i;
    EXPECT_NEAR(double(ride.events[2].time - ride.events[1].time), 20.0, 1.0);
    const RideTotals totals = Totals(ride);
    EXPECT_NEAR(double(totals.elapsedSeconds - totals.timerSeconds), 20.0, 1.0);

    const std::string fitPath = ExportFit(dir, stored[0].id);
    if (const std::string gpsbabel = FindProgram("gpsbabel"); !gpsbabel.empty()) {
        RideScratch scratch;
        const ToolResult fit = RunTool({gpsbabel, "-t", "-i", "garmin_fit,allpoints=1", "-f",
                                        fitPath, "-o", "unicsv", "-F", "-"},
                                       scratch);
        ASSERT_EQ(fit.exitCode, 0) << fit.err;
        EXPECT_EQ(std::count(fit.out.begin(), fit.out.end(), '\n'),
                  std::ptrdiff_t(ride.samples.size() + 1));
    }
    if (auto missing = FitCheckMissing(); !missing.empty()) GTEST_SKIP() << missing;
    const json fit = FitSdkRead(fitPath);
    ASSERT_EQ(fit["events"].size(), 4u) << fit["events"];
    const char* types[] = {"start", "stopAll", "start", "stopAll"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fit["events"][i]["event"], "timer") << i;
        EXPECT_EQ(fit["events"][i]["eventType"], types[i]) << i;
        EXPECT_EQ(fit["events"][i]["timestamp"], SdkTime(ride.events[i].time)) << i;
    }
    ASSERT_EQ(fit["records"].size(), ride.samples.size());
    EXPECT_EQ(fit["records"][resumedAt]["timestamp"], SdkTime(ride.samples[resumedAt].time));
    EXPECT_EQ(fit["records"][resumedAt - 1]["timestamp"],
              SdkTime(ride.samples[resumedAt - 1].time));
    ASSERT_EQ(fit["sessions"].size(), 1u);
    const json& session = fit["sessions"][0];
    const double elapsed = session["totalElapsedTime"], timer = session["totalTimerTime"];
    EXPECT_NEAR(elapsed - timer, 20.0, 1.0) << "elapsed " << elapsed << ", timer " << timer;
    EXPECT_EQ(timer, double(totals.timerSeconds));
    EXPECT_EQ(fit["activity"][0]["totalTimerTime"], timer);
    EXPECT_FALSE(session.contains("totalCalories")) << "the box counts no calories";
}

struct ConsoleCase {
    const char* name;
    const char* peers;
    int heartRate;  // what the samples carry
};

class ConsoleRide : public ::testing::TestWithParam<ConsoleCase> {};

// On a cross trainer the ride keeps the console's own power and step rate each second, and its
// heart rate while no strap is connected (a strap's wins); the FIT records and the session's
// averages and maxima carry them.
TEST_P(ConsoleRide, KeepsTheConsolesHeartRatePowerAndStepRate) {
    ScratchDir dir;
    const auto stored = PlayOneRide(dir, std::string(R"({"input": {"click": [[3.0, "playButton"]],
                                                      "keys": [[20.0, 20.1, "Escape"]]},
                                           "trainer": {"present": false},
                                           "peers": )") +
                                             GetParam().peers + "}");
    ASSERT_FALSE(stored.empty());
    const Ride& ride = stored[0].ride;
    ASSERT_GE(ride.samples.size(), 10u);
    // Its last seconds: the console found and ridden long since.
    const RideSample& s = ride.samples.back();
    EXPECT_EQ(s.heartRate, GetParam().heartRate);
    EXPECT_EQ(s.cadence, 130);
    ASSERT_TRUE(s.power);
    EXPECT_GT(*s.power, 0);

    if (auto missing = FitCheckMissing(); !missing.empty()) GTEST_SKIP() << missing;
    const json fit = FitSdkRead(ExportFit(dir, stored[0].id));
    ASSERT_EQ(fit["records"].size(), ride.samples.size());
    const json& last = fit["records"].back();
    EXPECT_EQ(last["heartRate"], GetParam().heartRate);
    EXPECT_EQ(last["cadence"], 130);
    EXPECT_EQ(last["power"], *s.power);
    const RideTotals totals = Totals(ride);
    const json& session = fit["sessions"][0];
    EXPECT_EQ(session["maxHeartRate"], GetParam().heartRate);
    EXPECT_EQ(session["maxCadence"], 130);
    EXPECT_EQ(session["avgCadence"], *totals.averageCadence);
    EXPECT_EQ(session["avgPower"], *totals.averagePower);
    EXPECT_EQ(session["maxPower"], *totals.maxPower);
    EXPECT_EQ(fit["laps"][0]["maxCadence"], 130);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleRide,
    ::testing::Values(ConsoleCase{"NoStrap",
                                  R"({"FTMS Cross Trainer": {"speed_kmh": 36, "heart_rate": 120,
                                               "step_rate": 130}})",
                                  120},
                      ConsoleCase{"StrapWins",
                                  R"({"FTMS Cross Trainer": {"speed_kmh": 36, "heart_rate": 120,
                                               "step_rate": 130},
                        "HR Strap": {"bpm": 150}})",
                                  150}),
    [](const auto& info) { return std::string(info.param.name); });

// A run ended 0.4 s after it began holds one sample: no ride is kept of it, and the log says so.
TEST(FitRides, ARunOfLessThanTwoSamplesIsNotKept) {
    ScratchDir dir;
    dir.Write("ride.json", R"({"input": {"click": [[3.0, "playButton"], [3.4, "endButton"]],
                                        "keys": [[6.0, 6.1, "Escape"]]},
                              "trainer": {"speed": [[0, 80]]}, "peers": {}})");
    const ProgramResult play = RunTarnivo({"play", "--headless", "--ride", "ride.json"}, dir);
    ASSERT_EQ(play.exitCode, 0) << play.err;
    EXPECT_NE(play.err.find("ride too short to keep"), std::string::npos) << play.err;
    EXPECT_EQ(play.err.find("ride saved"), std::string::npos) << play.err;
    EXPECT_TRUE(StoredRides(dir).empty());
}

// Every saved ride is also DIR/ID.fit, written again as a resumed ride saves again: the fall ride
// plays a run, resumes it, then starts afresh.
TEST(FitRides, EverySavedRideIsAlsoAFitFileInTheExportFolder) {
    ScratchDir dir;
    const std::string script = std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/game-fall.json";
    const ProgramResult play =
        RunTarnivo({"play", "--headless", "--ride", script, "--export-dir", "sync/fit"}, dir);
    ASSERT_EQ(play.exitCode, 0) << play.err;
    const auto stored = StoredRides(dir);
    ASSERT_EQ(stored.size(), 2u);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("sync/fit"))) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u) << "no temp file left beside them";
    for (const StoredRide& s : stored) {
        EXPECT_EQ(dir.Read("sync/fit/" + s.id + ".fit"), EncodeFit(s.ride))
            << s.id << ": the whole ride, resumed run and all";
    }
    EXPECT_EQ(play.err.find("not exported"), std::string::npos) << play.err;
}

// A ride that cannot be written there is a warning, as a save that fails; the ride is kept.
TEST(FitRides, AnExportThatFailsIsAWarningAndTheRideIsStillSaved) {
    ScratchDir dir;
    // The ride's ID is its start time: every name of the next minutes is taken by a folder.
    std::filesystem::create_directories(dir.File("sync"));
    const std::time_t now = std::time(nullptr);
    for (int s = 0; s < 240; ++s) {
        std::string id = IsoTime(now + s);
        std::replace(id.begin(), id.end(), ':', '-');
        std::filesystem::create_directory(dir.File("sync/" + id + ".fit"));
    }
    dir.Write("ride.json", R"({"input": {"click": [[3.0, "playButton"]],
                                        "keys": [[8.0, 8.1, "Escape"]]},
                              "trainer": {"speed": [[0, 80]]}, "peers": {}})");
    const ProgramResult play =
        RunTarnivo({"play", "--headless", "--ride", "ride.json", "--export-dir", "sync"}, dir);
    ASSERT_EQ(play.exitCode, 0) << play.err;
    EXPECT_NE(play.err.find("ride not exported: cannot write sync/"), std::string::npos)
        << play.err;
    EXPECT_NE(play.err.find("it is a folder"), std::string::npos) << play.err;
    EXPECT_EQ(StoredRides(dir).size(), 1u);
}

struct ExportDirCase {
    const char* name;
    const char* dir;
    const char* message;
};

class ExportDirRefused : public ::testing::TestWithParam<ExportDirCase> {};

TEST_P(ExportDirRefused, BeforeAnythingRunsWithExitCodeTwo) {
    ScratchDir dir;
    dir.Write("file", "x");
    const ProgramResult r = RunTarnivo({"play", "--headless", "--frames", "5", "--trace",
                                        "trace.jsonl", "--export-dir", GetParam().dir},
                                       dir);
    ExpectRefusedBeforeRunning(r, dir, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportDirRefused,
    ::testing::Values(
        ExportDirCase{"AFile", "file", "tarnivo: --export-dir file: it is not a folder"},
        ExportDirCase{"UnderAFile", "file/fit", "tarnivo: --export-dir file/fit: Not a directory"},
        ExportDirCase{"Empty", "", "--export-dir"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Tarnivo::Testing
