// Files a person names on the command line, when the name is a pipe nobody writes to: it is
// refused at once, with the name and the reason, instead of the program waiting on it for good.
// The preferences are then kept in memory only. The pipe is left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/Program.h"

namespace Tarnivo::Testing {
namespace {

namespace fs = std::filesystem;

struct NamedFile {
    std::vector<std::string> args;  // "NAME" stands for the path of the pipe
};

class NotAFile : public ::testing::TestWithParam<NamedFile> {};

TEST_P(NotAFile, IsRefusedBeforeAnythingRunsWithoutWaitingOnIt) {
    ScratchDir dir;
    const std::string pipe = dir.File("pipe.json");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args) {
        if (a == "NAME") a = pipe;
    }
    const ProgramResult r = RunTarnivo(args, dir, 30);
    ExpectRefusedBeforeRunning(r, dir, pipe + ": not a file");
    EXPECT_TRUE(fs::is_fifo(pipe));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotAFile,
    ::testing::Values(NamedFile{{"--headless", "--ride", "NAME", "--trace", "trace.jsonl"}},
                      NamedFile{{"--headless", "--course", "NAME", "--trace", "trace.jsonl"}},
                      NamedFile{{"peers", "--ride", "NAME"}}));

TEST(NamedFiles, PreferencesOnAPipeAreKeptInMemoryAndThePipeIsLeftAlone) {
    ScratchDir dir;
    const std::string prefs = dir.File("prefs.json");
    ASSERT_EQ(::mkfifo(prefs.c_str(), 0600), 0);
    const ProgramResult r = RunTarnivo({"--headless", "--frames", "30", "--prefs", prefs}, dir, 30);
    EXPECT_EQ(r.exitCode, 0) << "the program waited on the pipe\n" << r.err;
    EXPECT_NE(r.err.find("Cannot read preferences " + prefs + ": not a file"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_fifo(prefs));
}

}  // namespace
}  // namespace Tarnivo::Testing
