// Headless rides of the real program on the virtual FTMS cross trainer, read from the trace: the
// trainer link picks it when the box is out of range, rides its speed as the box's raw speed,
// takes control through its control point and asks for each section's friction as target
// resistance, carries on without control when the console never answers, prefers the box when
// both are there, and takes the device --trainer-name names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "trainer/BikeManager.h"
#include "trainer/FitnessData.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

constexpr const char* kConsole = "FTMS Cross Trainer";

json FtmsRide() {
    std::ifstream in(std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/ftms.json");
    return json::parse(in);
}

std::vector<json> Ride(const json& script, std::vector<std::string> extra = {}) {
    ScratchDir dir;
    dir.Write("ride.json", script.dump());
    std::vector<std::string> args = {"play",      "--headless", "--ride",
                                     "ride.json", "--trace",    "trace.jsonl"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = RunTarnivo(args, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? Rows(dir.Read("trace.jsonl")) : std::vector<json>{};
}

// The control point writes that reached the console, in order, as hex.
std::vector<std::string> ControlWrites(const std::vector<json>& rows) {
    std::vector<std::string> out;
    for (const json& row : rows) {
        for (const json& w : row["ble"]["writes"]) {
            if (w["device"] == kConsole && w["uuid"] == FitnessUuids::kControlPoint)
                out.push_back(w["hex"]);
        }
    }
    return out;
}

std::size_t WritesTo(const std::vector<json>& rows, const std::string& device) {
    std::size_t n = 0;
    for (const json& row : rows) {
        for (const json& w : row["ble"]["writes"]) n += w["device"] == device ? 1 : 0;
    }
    return n;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The link's kind: null until the trainer is picked, then `kind` to the end.
void ExpectKindOnceConnected(const std::vector<json>& rows, const std::string& kind) {
    bool picked = false, connected = false;
    for (const json& row : rows) {
        const json& link = row["link"];
        if (link.is_null()) continue;
        if (!picked && !link["kind"].is_null()) picked = true;
        if (picked) {
            EXPECT_EQ(link["kind"], kind) << "frame " << row["frame"];
        }
        connected = connected || link["connectedOn"].get<bool>();
        if (connected) {
            EXPECT_TRUE(picked) << "frame " << row["frame"];
        }
    }
    EXPECT_TRUE(connected);
}

// The ride at the console's 36 km/h: raw 80, the rider at 10 m/s; the last frame asks for rest
// and closes the link.
void ExpectRiddenAndLeftAtRest(const std::vector<json>& rows) {
    ASSERT_GE(rows.size(), 2u);
    double fastest = 0;
    for (const json& row : rows) {
        if (!row["run"].is_null()) fastest = std::max(fastest, row["run"]["speed"].get<double>());
    }
    EXPECT_NEAR(fastest, 10.0, 1e-3);
    const json& atQuit = rows[rows.size() - 2];
    EXPECT_EQ(atQuit["link"]["speedGet"], RawSpeedFromKmh(36));
    bool rest = false;
    for (const json& w : atQuit["ble"]["writes"]) rest = rest || w["hex"] == "0400";
    EXPECT_TRUE(rest) << "Set Target Resistance 0 in the quitting frame";
    EXPECT_FALSE(atQuit["link"]["connectedOn"].get<bool>());
    EXPECT_FALSE(atQuit["link"]["vibrationOn"].get<bool>());
    EXPECT_TRUE(rows.back()["quit"].get<bool>());
    EXPECT_EQ(WritesTo(rows, "Elliptical"), 0u);
}

TEST(FtmsRide, RidesTheCrossTrainerAndAsksForEachSectionsResistance) {
    const std::vector<json> rows = Ride(FtmsRide());
    ASSERT_FALSE(rows.empty());
    ExpectKindOnceConnected(rows, "ftms");
    ExpectRiddenAndLeftAtRest(rows);
    const std::vector<std::string> writes = ControlWrites(rows);
    ASSERT_GE(writes.size(), 4u);
    // Request Control, Start or Resume, then the Lakeside's level 2 and the Lake climb's 6 (in
    // tenths), and rest at the end.
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 2),
              (std::vector<std::string>{"00", "07"}));
    EXPECT_TRUE(Contains(writes, "0414"));
    EXPECT_TRUE(Contains(writes, "043c"));
    EXPECT_EQ(writes.back(), "0400");
    for (const json& row : rows) {
        if (!row["bridge"].is_null()) {
            EXPECT_NE(row["bridge"]["menuText"], BikeManager::kNoControlText);
        }
    }
}

TEST(FtmsRide, ASilentConsoleSaysNoControlAndTheRidePlaysOn) {
    json script = FtmsRide();
    script["peers"][kConsole]["answers_control"] = false;
    const std::vector<json> rows = Ride(script);
    ASSERT_FALSE(rows.empty());
    ExpectKindOnceConnected(rows, "ftms");
    ExpectRiddenAndLeftAtRest(rows);
    const std::vector<std::string> writes = ControlWrites(rows);
    ASSERT_GE(writes.size(), 6u);
    // Three unanswered tries of Request Control, then everything without waiting.
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 5),
              (std::vector<std::string>{"00", "00", "00", "07", "0414"}));
    EXPECT_TRUE(Contains(writes, "043c"));
    const std::size_t shown = [&] {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i]["bridge"].is_null() &&
                rows[i]["bridge"]["menuText"] == BikeManager::kNoControlText)
                return i;
        }
        return rows.size();
    }();
    ASSERT_LT(shown, rows.size()) << "the status line never said no control";
    // Given up 3 s after connecting (about 1.2 s in), with the run already going.
    EXPECT_NEAR(rows[shown]["t"].get<double>(), 4.2, 0.1);
    EXPECT_TRUE(rows[shown]["run"]["game"].get<bool>());
}

TEST(FtmsRide, TheBoxIsPreferredWhenBothAreThere) {
    json script = FtmsRide();
    script["trainer"] = {{"speed", {{0, 80}}}};
    const std::vector<json> rows = Ride(script);
    ASSERT_FALSE(rows.empty());
    ExpectKindOnceConnected(rows, "box");
    EXPECT_EQ(WritesTo(rows, kConsole), 0u);
    EXPECT_GT(WritesTo(rows, "Elliptical"), 0u);
    EXPECT_EQ(rows[rows.size() - 2]["link"]["speedGet"], 80);
}

struct Named {
    const char* name;
    bool connects;
};

class TrainerName : public ::testing::TestWithParam<Named> {};

TEST_P(TrainerName, OnlyTheNamedDeviceIsTaken) {
    json script = FtmsRide();
    script.erase("input");
    const std::vector<json> rows =
        Ride(script, {"--trainer-name", GetParam().name, "--frames", "300"});
    ASSERT_FALSE(rows.empty());
    // The last frame with the link service (a quit row after it has none).
    auto lastRow = std::find_if(rows.rbegin(), rows.rend(),
                                [](const json& row) { return !row["link"].is_null(); });
    ASSERT_NE(lastRow, rows.rend());
    const json& last = *lastRow;
    EXPECT_GE(last["frame"].get<int>(), 300);
    if (GetParam().connects) {
        ExpectKindOnceConnected(rows, "ftms");
        EXPECT_EQ(last["ble"]["links"][0]["name"], kConsole);
        EXPECT_EQ(last["link"]["speedGet"], 80);
    } else {
        for (const json& row : rows) {
            if (row["link"].is_null()) continue;
            EXPECT_TRUE(row["link"]["kind"].is_null()) << "frame " << row["frame"];
            EXPECT_FALSE(row["link"]["connectedOn"].get<bool>()) << "frame " << row["frame"];
        }
        EXPECT_EQ(WritesTo(rows, kConsole), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TrainerName,
                         ::testing::Values(Named{kConsole, true}, Named{"Nobody", false}),
                         [](const auto& info) {
                             return info.param.connects ? "Present" : "Absent";
                         });

TEST(FtmsRide, HelpShowsTheTrainerNameAndAnEmptyOneIsRefused) {
    EXPECT_NE(HelpEntry("--trainer-name").find("Fitness Machine"), std::string::npos);
    ScratchDir dir;
    auto r =
        RunTarnivo({"play", "--headless", "--trainer-name", "", "--trace", "trace.jsonl"}, dir);
    ExpectRefusedBeforeRunning(r, dir, "--trainer-name");
}

}  // namespace
}  // namespace Tarnivo::Testing
