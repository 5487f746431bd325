/*
 * Logs through the real static Log interface into a temporary file and reads back what the console
 * showed, while the test moves the clock by hand. A line equal to the one before it is held back
 * as a count, which comes out when a different line arrives, a second has passed, the log is
 * flushed, the console is turned off or the process exits. Stream and clock are shared by the
 * whole process, so the fixture installs them before each test and takes them back afterwards. The
 * log file and the capturing sink are checked to receive the repeats the console hides.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

using Lines = std::vector<std::string>;

// Flushing first brings buffered output into the file before it is read from the start. Reading on
// to end of file leaves the position there, so later log output is appended and a test may call
// this repeatedly. A line longer than 511 characters would come back in pieces.
std::vector<std::string> ReadLines(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::vector<std::string> lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The console on a file of its own, with a clock the test moves.
class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        stream_ = std::tmpfile();
        ASSERT_NE(stream_, nullptr);
        Log::Flush();  // nothing of an earlier test carries into this one
        Log::SetConsoleStream(stream_);
        Log::SetConsoleClock([this] { return now_; });
        Log::SetConsole(true);
    }
    // The log must let go of both before the fixture ends: the stream is closed here, and the
    // clock's lambda reads a member of this object.
    void TearDown() override {
        Log::SetConsoleStream(nullptr);
        Log::SetConsoleClock(nullptr);
        std::fclose(stream_);
    }
    Lines Shown() { return ReadLines(stream_); }

    std::FILE* stream_ = nullptr;
    double now_ = 100.0;
};

struct Entry {
    LogLevel level;
    const char* text;
};

struct CollapseCase {
    const char* name;
    std::vector<Entry> logged;
    Lines shown;  // after a flush
};

class ConsoleCollapse : public Console, public ::testing::WithParamInterface<CollapseCase> {};

// The clock stands still throughout, so a count can only come from a different line or from the
// final flush.
TEST_P(ConsoleCollapse, ShowsARunOfIdenticalLinesOnceThenItsCount) {
    for (const Entry& e : GetParam().logged) Log::Write(e.level, e.text);
    Log::Flush();
    EXPECT_EQ(Shown(), GetParam().shown);
}

constexpr LogLevel I = LogLevel::Info;
constexpr LogLevel W = LogLevel::Warning;

// Three equal warnings give the line and a count of 2, since the first is shown and not counted.
// In SameTextOtherLevel the level is part of what is compared, so the first warning starts a new
// run.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleCollapse,
    ::testing::Values(
        CollapseCase{
            "RunThenOther",
            {{W, "speed from bkm 12"},
             {W, "speed from bkm 12"},
             {W, "speed from bkm 12"},
             {I, "its over"}},
            {"[warning] speed from bkm 12", "[warning] (repeated 2 times)", "[info] its over"}},
        CollapseCase{"NoRepeatNoCount", {{I, "a"}, {I, "b"}}, {"[info] a", "[info] b"}},
        CollapseCase{"SameTextOtherLevel",
                     {{I, "a"}, {W, "a"}, {W, "a"}},
                     {"[info] a", "[warning] a", "[warning] (repeated 1 times)"}},
        CollapseCase{"OnlyBackToBack",
                     {{I, "a"}, {I, "b"}, {I, "a"}, {I, "a"}, {I, "b"}},
                     {"[info] a", "[info] b", "[info] a", "[info] (repeated 1 times)", "[info] b"}},
        CollapseCase{"TextDiffersInOneCharacter",
                     {{W, "speed from bkm 12"}, {W, "speed from bkm 13"}},
                     {"[warning] speed from bkm 12", "[warning] speed from bkm 13"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Console, ALongRunShowsItsCountOnceASecondOfRealTime) {
    // Steps of the clock are binary fractions, so that a second is exactly a second.
    Log::Warning("tick");
    // Seven steps of 0.125 reach only 0.875 seconds, so all seven repeats are still held.
    for (int i = 0; i < 7; ++i) {
        now_ += 0.125;
        Log::Warning("tick");
    }
    EXPECT_EQ(Shown(), (Lines{"[warning] tick"})) << "counted before a second had passed";
    now_ += 0.125;  // a second since "tick" was shown
    Log::Warning("tick");
    EXPECT_EQ(Shown(), (Lines{"[warning] tick", "[warning] (repeated 8 times)"}));

    // 0.5 + 0.375 is again 0.875 since the count of 8. The next step completes the second and
    // shows 3; the repeat after it is held until "done" pushes it out as 1.
    now_ += 0.5;
    Log::Warning("tick");
    now_ += 0.375;
    Log::Warning("tick");
    EXPECT_EQ(Shown().size(), 2u) << "the second is counted from the last count shown";
    now_ += 0.125;
    Log::Warning("tick");
    Log::Warning("tick");
    Log::Info("done");
    EXPECT_EQ(Shown(), (Lines{"[warning] tick", "[warning] (repeated 8 times)",
                              "[warning] (repeated 3 times)", "[warning] (repeated 1 times)",
                              "[info] done"}));
}

TEST_F(Console, TheFileAndTheSinksKeepEveryLine) {
    auto path = (std::filesystem::temp_directory_path() /
                 ("tarnivo-log-" + std::to_string(::getpid()) + ".log"))
                    .string();
    // A file left under the same process id could otherwise add old lines to the comparison.
    std::filesystem::remove(path);
    ASSERT_TRUE(Log::SetFile(path));
    LogCapture capture;
    for (int i = 0; i < 5; ++i) Log::Warning("speed from bkm 7");
    Log::Info("its over");
    Log::SetFile("");
    Log::Flush();

    Lines every(5, "[warning] speed from bkm 7");
    every.push_back("[info] its over");
    std::ifstream in(path);
    Lines file;
    for (std::string line; std::getline(in, line);) file.push_back(line);
    EXPECT_EQ(file, every);
    // Stops the test here on a wrong size, because the next check indexes the fifth entry, a
    // repeat that the console only counted.
    ASSERT_EQ(capture.size(), 6u);
    EXPECT_EQ(capture.Lines()[4], (LogCapture::Line{LogLevel::Warning, "speed from bkm 7"}));
    EXPECT_EQ(Shown(), (Lines{"[warning] speed from bkm 7", "[warning] (repeated 4 times)",
                              "[info] its over"}));
    std::filesystem::remove(path);
}

// The third "a" is logged while the console is off and is not counted. Turning it on again starts
// afresh, so the fourth is shown in full.
TEST_F(Console, TurningTheConsoleOffWritesTheCountFirst) {
    Log::Info("a");
    Log::Info("a");
    Log::SetConsole(false);
    Log::Info("a");
    Log::SetConsole(true);
    Log::Info("a");
    EXPECT_EQ(Shown(), (Lines{"[info] a", "[info] (repeated 1 times)", "[info] a"}));
}

// The count held back when the process ends reaches the console without anyone flushing.
TEST(ConsoleAtExit, TheHeldCountIsWrittenWhenTheProcessEnds) {
    // This style runs the test binary again for the child, so the child does not inherit log state
    // from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's stderr, and the closing $ demands that nothing
    // follows the count. std::exit runs exit handlers and static destructors, which gives the held
    // count its chance to be written.
    EXPECT_EXIT(
        {
            Log::SetConsoleStream(nullptr);
            Log::SetConsole(true);
            for (int i = 0; i < 4; ++i) Log::Warning("speed from bkm 3");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[warning\\] speed from bkm 3\n\\[warning\\] \\(repeated 3 times\\)\n$");
}

}  // namespace
}  // namespace Tarnivo
