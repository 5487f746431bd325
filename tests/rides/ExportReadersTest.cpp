#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "rides/FitFile.h"
#include "rides/RideStore.h"
#include "rides/RideTestSupport.h"
#include "rides/TcxFile.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

constexpr int64_t kStart = 1798146000;  // 2026-12-24T21:00:00Z

struct RideCase {
    const char* name;
    int seconds;  // the ride has seconds + 1 samples
    bool heartRate;
    std::string course;
    std::pair<int, int> noTrainer = {0, 0};  // the seconds the trainer was not connected
};

class ExportedRide : public ::testing::TestWithParam<RideCase> {
  protected:
    // The totals' average and maximum heart rate; absent (or null) for a ride without.
    void ExpectHeartRates(const json& totals, const char* averageKey, const char* maxKey) const {
        const json average = totals.value(averageKey, json()), max = totals.value(maxKey, json());
        if (GetParam().heartRate) {
            EXPECT_EQ(average, *totals_.averageHeartRate);
            EXPECT_EQ(max, *totals_.maxHeartRate);
        } else {
            EXPECT_TRUE(average.is_null()) << average;
            EXPECT_TRUE(max.is_null()) << max;
        }
    }

    Ride ride_ = MadeRide(kStart, GetParam().seconds, GetParam().heartRate, GetParam().course,
                          GetParam().noTrainer);
    RideTotals totals_ = Totals(ride_);
    RideScratch scratch_;
};

std::string SdkTime(int64_t t) {
    return IsoTime(t).substr(0, 19) + ".000Z";
}

// A point a sample, read back with its time (as `timeText` writes it), distance, speed (absent or
// null while the trainer was not connected: nothing was ridden) and heart rate (absent or null
// without one).
void ExpectEverySample(const json& points, const char* timeKey, std::string (*timeText)(int64_t),
                       const Ride& ride) {
    ASSERT_EQ(points.size(), ride.samples.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const json& p = points[i];
        const RideSample& s = ride.samples[i];
        EXPECT_EQ(p[timeKey], timeText(s.time)) << i;
        EXPECT_NEAR(p["distance"].get<double>(), s.distance, 0.005) << i;
        const json speed = p.value("speed", json());
        if (s.trainerSpeed) {
            EXPECT_NEAR(speed.get<double>(), s.speed, 0.0005) << i;
        } else {
            EXPECT_TRUE(speed.is_null()) << i << ": " << speed;
        }
        const json heartRate = p.value("heartRate", json());
        if (s.heartRate) {
            EXPECT_EQ(heartRate, *s.heartRate) << i;
        } else {
            EXPECT_TRUE(heartRate.is_null()) << i;
        }
    }
}

// The FIT SDK checks the file's integrity, reads it without an error, and finds the ride's
// totals and every sample.
TEST_P(ExportedRide, FitIsReadBackByTheFitSdkWithTheRidesTotals) {
    if (auto missing = FitCheckMissing(); !missing.empty()) GTEST_SKIP() << missing;
    scratch_.Write("ride.fit", EncodeFit(ride_));
    const ToolResult r =
        RunTool({FindProgram("node"), FitCheckScript(), scratch_.File("ride.fit")}, scratch_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json fit = json::parse(r.out);
    EXPECT_EQ(fit["isFit"], true);
    EXPECT_EQ(fit["integrity"], true);
    EXPECT_EQ(fit["errors"], json::array());

    ASSERT_EQ(fit["fileId"].size(), 1u);
    EXPECT_EQ(fit["fileId"][0]["type"], "activity");
    EXPECT_EQ(fit["fileId"][0]["manufacturer"], "development");
    EXPECT_EQ(fit["fileId"][0]["timeCreated"], SdkTime(kStart));
    ASSERT_EQ(fit["deviceInfo"].size(), 1u);
    EXPECT_EQ(fit["deviceInfo"][0]["deviceIndex"], "creator");
    ASSERT_EQ(fit["events"].size(), 2u);
    EXPECT_EQ(fit["events"][0]["event"], "timer");
    EXPECT_EQ(fit["events"][0]["eventType"], "start");
    EXPECT_EQ(fit["events"][0]["timestamp"], SdkTime(kStart));
    EXPECT_EQ(fit["events"][1]["eventType"], "stopAll");
    EXPECT_EQ(fit["events"][1]["timestamp"], SdkTime(ride_.samples.back().time));

    ExpectEverySample(fit["records"], "timestamp", SdkTime, ride_);

    ASSERT_EQ(fit["laps"].size(), 1u);
    ASSERT_EQ(fit["sessions"].size(), 1u);
    for (const json& total : {fit["laps"][0], fit["sessions"][0]}) {
        EXPECT_EQ(total["startTime"], SdkTime(kStart));
        EXPECT_EQ(total["timestamp"], SdkTime(ride_.samples.back().time));
        EXPECT_EQ(total["totalElapsedTime"], double(GetParam().seconds));
        EXPECT_EQ(total["totalTimerTime"], double(GetParam().seconds));
        EXPECT_NEAR(total["totalDistance"].get<double>(), totals_.distance, 0.005);
        EXPECT_NEAR(total["avgSpeed"].get<double>(), totals_.averageSpeed, 0.0005);
        EXPECT_NEAR(total["maxSpeed"].get<double>(), totals_.maxSpeed, 0.0005);
        EXPECT_EQ(total["sport"], "fitnessEquipment");
        EXPECT_EQ(total["subSport"], "elliptical");
        ExpectHeartRates(total, "avgHeartRate", "maxHeartRate");
        // Nobody counted them: unknown, not 0.
        EXPECT_FALSE(total.contains("totalCalories")) << total["totalCalories"];
    }
    EXPECT_EQ(fit["sessions"][0]["numLaps"], 1);
    ASSERT_EQ(fit["activity"].size(), 1u);
    EXPECT_EQ(fit["activity"][0]["numSessions"], 1);
    EXPECT_EQ(fit["activity"][0]["totalTimerTime"], double(GetParam().seconds));
}

// unicsv rows after the heading: No,Latitude,Longitude,Speed[,Heartrate],Date,Time.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::istringstream cellText(line);
        for (std::string cell; std::getline(cellText, cell, ',');) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// gpsbabel reads every record back with its time, speed and heart rate. A ride has no positions:
// gpsbabel keeps records without one only when asked (allpoints), and carries no distance of its
// own, so the distance is the FIT SDK's to check.
TEST_P(ExportedRide, FitIsReadBackByGpsbabelPointForPoint) {
    const std::string gpsbabel = FindProgram("gpsbabel");
    if (gpsbabel.empty()) GTEST_SKIP() << "gpsbabel is not installed (scripts/install-deps)";
    scratch_.Write("ride.fit", EncodeFit(ride_));
    const ToolResult r = RunTool({gpsbabel, "-t", "-i", "garmin_fit,allpoints=1", "-f",
                                  scratch_.File("ride.fit"), "-o", "unicsv,utc=0", "-F", "-"},
                                 scratch_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = CsvRows(r.out);
    ASSERT_EQ(rows.size(), ride_.samples.size() + 1) << r.out.substr(0, 400);
    const std::vector<std::string> heading =
        GetParam().heartRate
            ? std::vector<std::string>{"No",        "Latitude", "Longitude", "Speed",
                                       "Heartrate", "Date",     "Time"}
            : std::vector<std::string>{"No", "Latitude", "Longitude", "Speed", "Date", "Time"};
    ASSERT_EQ(rows[0], heading);
    for (size_t i = 0; i < ride_.samples.size(); ++i) {
        const auto& row = rows[i + 1];
        const RideSample& s = ride_.samples[i];
        ASSERT_EQ(row.size(), heading.size()) << i;
        const std::string iso = IsoTime(s.time);  // 2026-12-24T21:00:00Z
        std::string date = iso.substr(0, 10);
        std::replace(date.begin(), date.end(), '-', '/');
        EXPECT_EQ(row[heading.size() - 2], date) << i;
        EXPECT_EQ(row[heading.size() - 1], iso.substr(11, 8)) << i;
        if (s.trainerSpeed) {
            EXPECT_NEAR(std::stod(row[3]), s.speed, 0.011) << i;  // printed to 0.01
        } else {
            EXPECT_EQ(row[3], "") << i;
        }
        if (s.heartRate) {
            EXPECT_EQ(std::stoi(row[4]), *s.heartRate) << i;
        }
    }
}

// gpsbabel takes the TCX as a Training Center file: it reads the activity, named by its Id,
// without a complaint. (It keeps only trackpoints with a position, which a ride has not; the
// points are read back by an XML parser below.)
TEST_P(ExportedRide, TcxIsReadByGpsbabel) {
    const std::string gpsbabel = FindProgram("gpsbabel");
    if (gpsbabel.empty()) GTEST_SKIP() << "gpsbabel is not installed (scripts/install-deps)";
    scratch_.Write("ride.tcx", EncodeTcx(ride_));
    const ToolResult r = RunTool(
        {gpsbabel, "-t", "-i", "gtrnctr", "-f", scratch_.File("ride.tcx"), "-o", "gpx", "-F", "-"},
        scratch_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("<trk>\n    <name>" + IsoTime(kStart) + "</name>"), std::string::npos)
        << r.out;
}

// Python's XML parser reads the namespaces, the lap's totals and a trackpoint a sample.
TEST_P(ExportedRide, TcxHoldsTheLapTotalsAndATrackpointASample) {
    const std::string python = FindProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    scratch_.Write("ride.tcx", EncodeTcx(ride_));
    const ToolResult r =
        RunTool({python, std::string(TARNIVO_SOURCE_DIR) + "/tests/rides/read_tcx.py",
                 scratch_.File("ride.tcx")},
                scratch_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json tcx = json::parse(r.out);
    EXPECT_EQ(tcx["declarationFirst"], true);
    EXPECT_EQ(tcx["root"],
              "{http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2}"
              "TrainingCenterDatabase");
    ASSERT_EQ(tcx["activities"].size(), 1u);
    EXPECT_EQ(tcx["activities"][0]["sport"], "Other");
    EXPECT_EQ(tcx["activities"][0]["id"], IsoTime(kStart));
    EXPECT_EQ(tcx["activities"][0]["notes"], GetParam().course);
    ASSERT_EQ(tcx["laps"].size(), 1u);
    const json& lap = tcx["laps"][0];
    EXPECT_EQ(lap["startTime"], IsoTime(kStart));
    EXPECT_EQ(lap["totalTimeSeconds"], double(GetParam().seconds));
    EXPECT_NEAR(lap["distanceMeters"].get<double>(), totals_.distance, 0.005);
    EXPECT_NEAR(lap["maximumSpeed"].get<double>(), totals_.maxSpeed, 0.0005);
    EXPECT_EQ(lap["calories"], 0);
    EXPECT_EQ(lap["intensity"], "Active");
    EXPECT_EQ(lap["triggerMethod"], "Manual");
    ExpectHeartRates(lap, "averageHeartRate", "maximumHeartRate");
    ExpectEverySample(tcx["trackpoints"], "time", IsoTime, ride_);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportedRide,
    ::testing::Values(RideCase{"WithHeartRate", 300, true, "Lakeside"},
                      RideCase{"WithoutHeartRate", 300, false, "Lakeside"},
                      RideCase{"SingleSample", 0, true, "Lakeside"},
                      RideCase{"AnHour", 3600, true, "Lakeside"},
                      RideCase{"CourseNameToEscape", 20, false, "Tom & Jerry's <climb> \"2\""},
                      RideCase{"TrainerLostForAMinute", 300, true, "Lakeside", {100, 160}}),
    [](const auto& info) { return std::string(info.param.name); });

// 10 s ridden on the box, a fall and 20 s on the game-over page, then a Replay that begins the lap
// "Climb" on a cross trainer's console (power, step rate, heart rate, energy from 5 to 15 kcal):
// the FIT SDK reads the timer's events, two laps with their own totals and the console's values;
// the TCX holds two laps, the second's calories counted, the first's 0 (nobody counted them).
TEST(ExportedLaps, TimerStopsLapsAndTheConsolesValuesReadBack) {
    RideRecorder recorder;
    recorder.Begin(kStart, "Lakeside", 0);
    for (double t = 0; t <= 10.0; t += 0.5)
        recorder.Sample(t, t, {2.0, 16, 2, {}, "a", {}, {}, {}});
    recorder.End(10.2);
    recorder.TimerStart(30.2);
    recorder.StartLap(30.2, "Climb");
    for (double t = 10.5; t <= 20.0; t += 0.5) {
        recorder.Sample(t, t + 20, {2.0, 16, 4, 130, "b", 150, 120, int(5 + (t - 10.5))});
    }
    const Ride ride = recorder.End(40.0);
    ASSERT_EQ(Laps(ride).size(), 2u);

    RideScratch scratch;
    if (auto missing = FitCheckMissing(); missing.empty()) {
        scratch.Write("laps.fit", EncodeFit(ride));
        const ToolResult r =
            RunTool({FindProgram("node"), FitCheckScript(), scratch.File("laps.fit")}, scratch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const json fit = json::parse(r.out);
        EXPECT_EQ(fit["integrity"], true);
        EXPECT_EQ(fit["errors"], json::array());
        ASSERT_EQ(fit["events"].size(), 4u);
        EXPECT_EQ(fit["events"][1]["eventType"], "stopAll");
        EXPECT_EQ(fit["events"][1]["timestamp"], SdkTime(kStart + 10));
        EXPECT_EQ(fit["events"][2]["eventType"], "start");
        EXPECT_EQ(fit["events"][2]["timestamp"], SdkTime(kStart + 30));
        ASSERT_EQ(fit["laps"].size(), 2u);
        EXPECT_EQ(fit["laps"][0]["totalTimerTime"], 10.0);
        EXPECT_EQ(fit["laps"][0]["totalElapsedTime"], 30.0) << "the pause is the first lap's";
        EXPECT_FALSE(fit["laps"][0].contains("totalCalories"));
        EXPECT_FALSE(fit["laps"][0].contains("avgPower"));
        EXPECT_EQ(fit["laps"][1]["startTime"], SdkTime(kStart + 30));
        EXPECT_EQ(fit["laps"][1]["totalTimerTime"], 10.0);
        EXPECT_EQ(fit["laps"][1]["totalCalories"], 9);
        EXPECT_EQ(fit["laps"][1]["avgPower"], 150);
        EXPECT_EQ(fit["laps"][1]["maxCadence"], 120);
        EXPECT_EQ(fit["laps"][1]["avgHeartRate"], 130);
        const json& session = fit["sessions"][0];
        EXPECT_EQ(session["numLaps"], 2);
        EXPECT_EQ(session["totalElapsedTime"], 40.0);
        EXPECT_EQ(session["totalTimerTime"], 20.0);
        EXPECT_EQ(session["totalCalories"], 9);
        EXPECT_EQ(session["maxPower"], 150);
        ASSERT_EQ(fit["records"].size(), ride.samples.size());
        EXPECT_EQ(fit["records"][11]["timestamp"], SdkTime(kStart + 31));
        EXPECT_EQ(fit["records"][11]["power"], 150);
        EXPECT_EQ(fit["records"][11]["cadence"], 120);
        EXPECT_FALSE(fit["records"][10].contains("power"));
    }
    const std::string python = FindProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    scratch.Write("laps.tcx", EncodeTcx(ride));
    const ToolResult r =
        RunTool({python, std::string(TARNIVO_SOURCE_DIR) + "/tests/rides/read_tcx.py",
                 scratch.File("laps.tcx")},
                scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json tcx = json::parse(r.out);
    ASSERT_EQ(tcx["laps"].size(), 2u);
    EXPECT_EQ(tcx["laps"][0]["totalTimeSeconds"], 10.0);
    EXPECT_EQ(tcx["laps"][0]["calories"], 0);
    EXPECT_EQ(tcx["laps"][0]["tracks"], json::array({11}));
    EXPECT_EQ(tcx["laps"][1]["startTime"], IsoTime(kStart + 30));
    EXPECT_EQ(tcx["laps"][1]["calories"], 9);
    EXPECT_EQ(tcx["laps"][1]["averageWatts"], 150);
    EXPECT_EQ(tcx["laps"][1]["maximumRunCadence"], 120);
    EXPECT_EQ(tcx["trackpoints"][11]["watts"], 150);
    EXPECT_EQ(tcx["trackpoints"][11]["runCadence"], 120);
    if (const std::string gpsbabel = FindProgram("gpsbabel"); !gpsbabel.empty()) {
        const ToolResult read = RunTool({gpsbabel, "-t", "-i", "gtrnctr", "-f",
                                         scratch.File("laps.tcx"), "-o", "gpx", "-F", "-"},
                                        scratch);
        EXPECT_EQ(read.exitCode, 0) << read.err;
        EXPECT_EQ(read.err, "");
    }
}

TEST(FitCrc, IsTheCrc16OfTheFitProtocol) {
    EXPECT_EQ(FitCrc("123456789"), 0xBB3D);  // the check value of CRC-16/ARC
    EXPECT_EQ(FitCrc(""), 0);
    EXPECT_EQ(FitCrc("56789", FitCrc("1234")), 0xBB3D);
}

// The 14-byte header: its size, protocol 2.0, the data's size, ".FIT" and its own CRC; the file
// ends with the CRC of everything before it.
TEST(FitFile, HeaderAndFileCrcFrameTheMessages) {
    const std::string fit = EncodeFit(MadeRide(kStart, 10, true));
    ASSERT_GT(fit.size(), 16u);
    EXPECT_EQ(uint8_t(fit[0]), 14);
    EXPECT_EQ(uint8_t(fit[1]), 0x20);
    const uint32_t dataSize = uint8_t(fit[4]) | uint8_t(fit[5]) << 8 | uint8_t(fit[6]) << 16 |
                              uint32_t(uint8_t(fit[7])) << 24;
    EXPECT_EQ(dataSize, fit.size() - 16);
    EXPECT_EQ(fit.substr(8, 4), ".FIT");
    EXPECT_EQ(FitCrc(fit.substr(0, 12)), uint8_t(fit[12]) | uint8_t(fit[13]) << 8);
    // A CRC over the bytes and their own CRC comes to 0.
    EXPECT_EQ(FitCrc(fit), 0);
}

// The SDK's integrity check is a real check: one changed byte fails it.
TEST(FitFile, ACorruptedByteFailsTheSdksIntegrityCheck) {
    if (auto missing = FitCheckMissing(); !missing.empty()) GTEST_SKIP() << missing;
    RideScratch scratch;
    std::string fit = EncodeFit(MadeRide(kStart, 10, true));
    fit[fit.size() / 2] ^= 0x01;
    scratch.Write("bad.fit", fit);
    const ToolResult r =
        RunTool({FindProgram("node"), FitCheckScript(), scratch.File("bad.fit")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["integrity"], false);
}

TEST(XmlEscaped, EscapesMarkupAndDropsWhatXmlCannotHold) {
    EXPECT_EQ(XmlEscaped("a&b<c>d\"e'f\x01g\th"), "a&amp;b&lt;c&gt;d&quot;e&apos;fg\th");
}

}  // namespace
}  // namespace Tarnivo::Testing
