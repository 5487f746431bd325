// A headless ride of the real program with and without the virtual heart-rate strap: the trace's
// `hr` follows the strap's rate (null without one) and the ride kept in the user's data folder
// holds the same rates.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "rides/RideStore.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

// What the trace shows from a game time on: a rate, none, or either (a reading on its way).
constexpr int kNone = 0;
constexpr int kAny = -1;
// Escape quits then; the last frame lets go of the strap.
constexpr double kQuit = 13.0;

struct Expect {
    double from;
    int bpm;  // or kNone, kAny
};

struct StrapCase {
    const char* what;
    const char* peers;                   // the ride script's "peers" section
    std::vector<Expect> expected;        // in time order
    std::vector<std::string> args = {};  // more of the program's options
};

void PrintTo(const StrapCase& c, std::ostream* os) {
    *os << c.what;
}

// What the trace must show at game time t: the last expectation due by then.
int ExpectedAt(const StrapCase& c, double t) {
    int due = kAny;
    for (const Expect& e : c.expected) {
        if (t >= e.from) due = e.bpm;
    }
    return due;
}

class HeartRateRide : public ::testing::TestWithParam<StrapCase> {};

TEST_P(HeartRateRide, TheTraceAndTheKeptRideFollowTheStrap) {
    const StrapCase& c = GetParam();
    ScratchDir dir;
    dir.Write("ride.json", std::string(R"({"input": {"click": [[3.0, "playButton"]],
                                                    "keys": [[13.0, 13.1, "Escape"]]},
                                          "trainer": {"speed": [[0, 40]]},
                                          "peers": )") +
                               c.peers + "}");
    std::vector<std::string> args = {"play",      "--headless", "--ride",
                                     "ride.json", "--trace",    "trace.jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = RunTarnivo(args, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const std::vector<json> rows = Rows(dir.Read("trace.jsonl"));
    ASSERT_GT(rows.size(), 100u);
    std::set<int> traced;
    std::size_t checked = 0;
    for (const json& row : rows) {
        ASSERT_TRUE(row.contains("hr")) << "frame " << row["frame"];
        const json& hr = row["hr"];
        ASSERT_TRUE(hr.is_null() || hr.is_number_integer()) << hr;
        if (!hr.is_null()) traced.insert(hr.get<int>());
        if (!row.contains("t")) continue;
        const int due = ExpectedAt(c, row["t"].get<double>());
        if (due == kAny) continue;
        ++checked;
        if (due != kNone) {
            EXPECT_EQ(hr, due) << "at " << row["t"];
        } else {
            EXPECT_TRUE(hr.is_null()) << "at " << row["t"] << ": " << hr;
        }
    }
    EXPECT_GT(checked, 50u);

    // The ride kept of the run: its samples' rates are the ones traced, and there are some
    // exactly when the strap gave some.
    std::vector<std::string> warnings;
    const auto stored = RideStore(dir.File("data/tarnivo/rides")).List(warnings);
    ASSERT_EQ(stored.size(), 1u);
    std::set<int> recorded;
    for (const RideSample& s : stored[0].ride.samples) {
        if (s.heartRate) recorded.insert(*s.heartRate);
    }
    std::set<int> strapRates;
    for (const Expect& e : c.expected) {
        if (e.bpm > 0) strapRates.insert(e.bpm);
    }
    EXPECT_EQ(recorded, strapRates);
    EXPECT_EQ(traced, strapRates);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeartRateRide,
    ::testing::Values(
        // Found by the first scan, connected, and its first reading a second later; the rate
        // changes at 8 s and the next reading, at most a second on, carries it.
        StrapCase{"Strap",
                  R"({"HR Strap": {"bpm": [[0, 68], [8.0, 120]]}})",
                  {{0, kNone}, {1.0, kAny}, {3.5, 68}, {8.0, kAny}, {9.5, 120}, {kQuit, kAny}}},
        // Lost at once when it goes; found by the first scan to end after it is back.
        StrapCase{"StrapDropsAndComesBack",
                  R"({"HR Strap": {"bpm": 75, "present": [[0, true], [6.0, false], [9.0, true]]}})",
                  {{3.5, 75}, {6.0, kAny}, {6.2, kNone}, {10.0, kAny}, {12.0, 75}, {kQuit, kAny}}},
        StrapCase{"NoStrap", "{}", {{0, kNone}}},
        // Another device offering heart rate, taken by the name --strap-name gives.
        StrapCase{"NamedStrap",
                  R"({"HUAWEI Y7 Prime 2018": {"heart_rate": 150}})",
                  {{0, kNone}, {1.0, kAny}, {3.5, 150}, {kQuit, kAny}},
                  {"--strap-name", "HUAWEI Y7 Prime 2018"}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace Tarnivo::Testing
