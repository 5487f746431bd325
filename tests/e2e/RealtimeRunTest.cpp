// Headless runs paced to the wall clock: `--realtime` makes each frame take at least its frame time
// of real time and the summary says so; a radio that answers in real time (tcp) paces the run by
// itself; a paced run's frames are the same, frame by frame, as an unpaced one's.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/Program.h"

namespace Tarnivo::Testing {
namespace {

// 30 frames of 0.05 s: 1.5 s of game time. Paced, the run cannot end before 1.5 s of real time;
// 1.4 leaves room for nothing but a pacer that lets frames run early.
const std::vector<std::string> kRun{"play", "--headless", "--frames", "30", "--dt", "0.05"};
constexpr double kPacedAtLeast = 1.4;

struct Summary {
    bool found = false;
    double realSeconds = 0;
    std::string pacing;  // "not paced" or "paced to real time (...)"
};

// The headless runner's closing line: "... in R s of real time, PACING; the frame limit ended it."
// (Read by hand: GCC 12's std::regex trips -Wmaybe-uninitialized in the sanitized build.)
Summary ReadSummary(const std::string& out) {
    const std::string head =
        "Headless run of scene \"Game\": 30 frames, 1.500 s of game time at a frame time of "
        "0.050000 s, in ";
    const std::string mid = " s of real time, ";
    const std::string tail = "; the frame limit ended it.";
    Summary summary;
    const std::size_t at = out.find(head);
    if (at == std::string::npos) return summary;
    const std::size_t seconds = at + head.size();
    const std::size_t afterSeconds = out.find(mid, seconds);
    if (afterSeconds == std::string::npos) return summary;
    const std::size_t pacing = afterSeconds + mid.size();
    const std::size_t end = out.find(tail, pacing);
    if (end == std::string::npos || out.find('\n', pacing) < end) return summary;
    const std::string number = out.substr(seconds, afterSeconds - seconds);
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos)
        return summary;
    summary.found = true;
    summary.realSeconds = std::stod(number);
    summary.pacing = out.substr(pacing, end - pacing);
    return summary;
}

struct Pacing {
    std::vector<std::string> extra;  // after kRun
    std::string says;                // the summary's pacing words; empty: "not paced"
};

class RealtimeRun : public ::testing::TestWithParam<Pacing> {};

TEST_P(RealtimeRun, SummarySaysWhetherTheRunWasPacedAndAPacedRunKeepsToTheWallClock) {
    ScratchDir dir;
    std::vector<std::string> args = kRun;
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    const auto started = std::chrono::steady_clock::now();
    auto r = RunTarnivo(args, dir);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Summary summary = ReadSummary(r.out);
    ASSERT_TRUE(summary.found) << r.out;
    if (GetParam().says.empty()) {
        EXPECT_EQ(summary.pacing, "not paced") << r.out;
        return;
    }
    EXPECT_EQ(summary.pacing, "paced to real time (" + GetParam().says + ")") << r.out;
    EXPECT_GE(summary.realSeconds, kPacedAtLeast) << r.out;
    EXPECT_GE(wall, kPacedAtLeast) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RealtimeRun,
    // sim named, not left to auto: auto takes a real radio where one answers.
    ::testing::Values(Pacing{{"--trainer", "sim"}, ""},
                      Pacing{{"--trainer", "sim", "--realtime"}, "--realtime"},
                      // Nothing listens at port 1: the game runs on all the same, in real time.
                      Pacing{{"--trainer", "tcp:127.0.0.1:1"},
                             "the tcp radio answers in real time"}));

TEST(RealtimeRun, APacedRideTracesTheSameFramesAsAnUnpacedOne) {
    // The game ride of the README up to a second past its click on Play: the menu, the trainer
    // connecting, the start of the ride.
    const std::string ride = std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/game-fall.json";
    std::string traces[2];
    for (int paced = 0; paced < 2; ++paced) {
        ScratchDir dir;
        std::vector<std::string> args{"play",    "--headless",  "--frames",  "40",
                                      "--dt",    "0.1",         "--ride",    ride,
                                      "--trace", "trace.jsonl", "--trainer", "sim"};
        if (paced) args.push_back("--realtime");
        auto r = RunTarnivo(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_NE(r.out.find(paced ? ", paced to real time (--realtime);" : ", not paced;"),
                  std::string::npos)
            << r.out;
        traces[paced] = dir.Read("trace.jsonl");
    }
    ASSERT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[1], traces[0]);
}

TEST(RealtimeRun, HelpSaysWhatRealtimeDoesAndARenderedRunRefusesIt) {
    const std::string entry = HelpEntry("--realtime");
    ASSERT_NE(entry, "");
    EXPECT_NE(entry.find("wall clock"), std::string::npos) << entry;
    EXPECT_NE(entry.find("every radio but sim"), std::string::npos) << entry;

    ScratchDir dir;
    auto rendered = RunTarnivo({"--headless", "--render", "--realtime", "--frames", "3"}, dir);
    EXPECT_EQ(rendered.exitCode, 2);
    EXPECT_NE(rendered.err.find("--realtime paces a headless run without --render"),
              std::string::npos)
        << rendered.err;
    EXPECT_EQ(rendered.out.find("run of scene"), std::string::npos) << rendered.out;
}

}  // namespace
}  // namespace Tarnivo::Testing
