// Saving: folders made on demand, failures that keep everything as it was, and a child process
// killed at every step of a save, after which the file must hold the old or the new store whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "PrefsTestSupport.h"
#include "platform/prefs/Prefs.h"

namespace Tarnivo {
namespace {

using Testing::HasLine;
using Testing::Listing;
using Testing::ReadAll;
using Testing::TempDir;
using Testing::WriteAll;
namespace fs = std::filesystem;

// The listing gives each name followed by a space, so matching it whole also proves that no temp
// file stayed in the new folder.
TEST(PrefsSave, CreatesMissingParentFolders) {
    TempDir dir;
    Prefs prefs(dir.File("a/b/c/prefs.json"));
    prefs.SetInt("Coins", 3);
    ASSERT_TRUE(prefs.Save());
    Prefs loaded(prefs.Path());
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.GetInt("Coins"), 3);
    EXPECT_EQ(Listing(dir.File("a/b/c")), "prefs.json ");
}

TEST(PrefsSave, RepeatedSavesLeaveOnlyTheFile) {
    TempDir dir;
    Prefs prefs(dir.File("prefs.json"));
    for (int i = 0; i < 5; ++i) {
        prefs.SetInt("Coins", i);
        ASSERT_TRUE(prefs.Save());
    }
    EXPECT_EQ(Listing(dir.Path()), "prefs.json ");
    Prefs loaded(prefs.Path());
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.GetInt("Coins"), 4);
}

// The arrange step is a plain function pointer, which a lambda converts to only if it captures
// nothing; that is why the folder is passed in.
struct FailureCase {
    const char* name;
    void (*arrange)(const TempDir& dir);  // makes dir.File("target/prefs.json") unwritable
    int reason;                           // errno whose text the error line must carry
};

class PrefsSaveFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PrefsSaveFailure, IsLoggedAndKeepsEverything) {
    const auto& c = GetParam();
    TempDir dir;
    c.arrange(dir);
    const std::string path = dir.File("target/prefs.json");
    // Taken after the obstacle is in place, so the later comparison shows only what the failed
    // save changed.
    const std::string before = Listing(dir.Path());
    LogCapture log;

    Prefs prefs(path);
    prefs.SetInt("Coins", 7);
    prefs.SetFloat("Best", 12.5f);
    EXPECT_FALSE(prefs.Save());

    // The path and the system's own text for the error must stand in the same line.
    EXPECT_TRUE(HasLine(log, LogLevel::Error, {path, std::strerror(c.reason)}))
        << "want an error naming " << path << " and \"" << std::strerror(c.reason) << "\"";
    EXPECT_EQ(prefs.GetInt("Coins"), 7);
    EXPECT_EQ(prefs.GetFloat("Best"), 12.5f);
    EXPECT_EQ(Listing(dir.Path()), before);
    // In the first case "target" is a regular file and has no contents to list.
    if (fs::is_directory(dir.File("target"))) {
        EXPECT_EQ(Listing(dir.File("target")).find(".tmp-"), std::string::npos)
            << "temp file left behind";
    }
}

// With a file where the parent folder belongs, the folder cannot be made or entered, hence
// ENOTDIR. With a folder at the target path, a file cannot be renamed over it, hence EISDIR.
INSTANTIATE_TEST_SUITE_P(Paths, PrefsSaveFailure,
                         ::testing::Values(FailureCase{"ParentIsARegularFile",
                                                       [](const TempDir& dir) {
                                                           WriteAll(dir.File("target"), "a file");
                                                       },
                                                       ENOTDIR},
                                           FailureCase{"TargetIsAFolder",
                                                       [](const TempDir& dir) {
                                                           fs::create_directories(dir.File(
                                                               "target/prefs.json/inside"));
                                                       },
                                                       EISDIR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrefsSave, AFailureThatRepeatsIsLoggedOnceAndShownUntilASaveWorks) {
    TempDir dir;
    WriteAll(dir.File("target"), "a file");
    const std::string path = dir.File("target/prefs.json");
    LogCapture log;
    Prefs prefs(path);
    // The starting value is kept because only the change matters: five equal failures must raise
    // the version by one, so whoever watches it sees one problem and not five.
    const unsigned quiet = prefs.ProblemVersion();
    for (int i = 0; i < 5; ++i) {
        prefs.SetInt("Coins", i);
        EXPECT_FALSE(prefs.Save());
    }
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(prefs.Problem().find(std::strerror(ENOTDIR)), std::string::npos) << prefs.Problem();
    EXPECT_EQ(prefs.ProblemVersion(), quiet + 1);

    // With the file gone, the next save creates the folder itself, clears the problem and logs the
    // recovery.
    fs::remove(dir.File("target"));
    EXPECT_TRUE(prefs.Save());
    EXPECT_EQ(prefs.Problem(), "");
    EXPECT_TRUE(HasLine(log, LogLevel::Info, {path, "saved again"}));
    Prefs loaded(path);
    ASSERT_TRUE(loaded.Load());
    // The last value set while saving was failing: it was held in memory and reached the disk with
    // the first save that worked.
    EXPECT_EQ(loaded.GetInt("Coins"), 4);
}

TEST(PrefsSave, ReadOnlyFolderFailsAndKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not stop root";
    TempDir dir;
    fs::create_directory(dir.File("target"));
    const std::string path = dir.File("target/prefs.json");
    Prefs prefs(path);
    prefs.SetInt("Coins", 1);
    ASSERT_TRUE(prefs.Save());
    const std::string old = ReadAll(path);
    // Mode 0500 still allows reading and entering the folder but not creating files in it. Write
    // permission is given back right after the save, before the checks, so the folder can be
    // cleaned up even if one of them fails.
    ASSERT_EQ(::chmod(dir.File("target").c_str(), 0500), 0);

    LogCapture log;
    prefs.SetInt("Coins", 2);
    EXPECT_FALSE(prefs.Save());
    ::chmod(dir.File("target").c_str(), 0700);

    EXPECT_TRUE(HasLine(log, LogLevel::Error, {path, std::strerror(EACCES)}));
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(prefs.GetInt("Coins"), 2);
}

// The old store has few keys, the new one many, so that half of the new bytes is a real prefix
// of a larger document and a torn write would be easy to see.
void FillOld(Prefs& prefs) {
    // Emptied first, because this is also called on a store that has just been loaded and may hold
    // the 200 new keys.
    prefs.DeleteAll();
    prefs.SetInt("Coins", 3);
    prefs.SetFloat("Best", 250.7f);
}

void FillNew(Prefs& prefs) {
    prefs.DeleteAll();
    // Each key gets its own value, such as 21 for Key3, so a lost or swapped entry shows up.
    for (int i = 0; i < 200; ++i) prefs.SetInt("Key" + std::to_string(i), i * 7);
    prefs.SetFloat("Best", 311.25f);
    prefs.SetInt("Coins", 4);
}

bool HoldsOld(const Prefs& prefs) {
    // The missing Key0 matters as much as the two values: a mixture of both stores must not pass
    // as the old one.
    return prefs.GetInt("Coins", -1) == 3 && prefs.GetFloat("Best") == 250.7f &&
           !prefs.HasKey("Key0");
}

bool HoldsNew(const Prefs& prefs) {
    // The default of -1 can never equal i * 7, so a missing key fails the check, even Key0 with
    // its value of 0.
    for (int i = 0; i < 200; ++i)
        if (prefs.GetInt("Key" + std::to_string(i), -1) != i * 7) return false;
    return prefs.GetInt("Coins", -1) == 4 && prefs.GetFloat("Best") == 311.25f;
}

// The crash code differs from success, failure and the -1 for a child that did not exit normally,
// so the caller can tell that the child died at the chosen step.
constexpr int kCrashed = 77;
constexpr int kFinished = 0;
constexpr int kChildFailed = 1;

// Runs a save of the new store in a child process that dies at the given step, and returns the
// child's exit code.
int SaveInChildDyingAt(const std::string& path, Prefs::SaveStep crashAt) {
    // A real process is needed: its temp file must carry the id of a process that is gone by the
    // time the parent looks.
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);  // a wedged child dies instead of hanging the suite
        Prefs prefs(path);
        prefs.Load();
        FillNew(prefs);
        prefs.SetSaveStepHookForTesting([crashAt](Prefs::SaveStep step) {
            // _exit ends the process on the spot, with no destructors and no flushing of buffers.
            // The temp file therefore stays as it was, and the child does not delete the parent's
            // temporary folder.
            if (step == crashAt) ::_exit(kCrashed);
        });
        ::_exit(prefs.Save() ? kFinished : kChildFailed);
    }
    int status = 0;
    // -1 covers a failed fork, a failed wait and a child ended by a signal, such as the one its
    // alarm raises.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bytes a save of the new store writes, taken from a save elsewhere.
std::string NewBytes(const TempDir& dir) {
    // Saved in a subfolder, so it touches neither the file under test nor the search for
    // leftovers, which looks only at the top folder.
    Prefs reference(dir.File("reference/prefs.json"));
    FillNew(reference);
    // An ASSERT cannot be used here, since it returns without a value and this function returns a
    // string.
    EXPECT_TRUE(reference.Save());
    return ReadAll(reference.Path());
}

// The path of a temp file left next to prefs.json, or empty.
std::string LeftoverTemp(const TempDir& dir) {
    for (const auto& e : fs::directory_iterator(dir.Path()))
        if (e.path().filename().string().starts_with("prefs.json.tmp-")) return e.path().string();
    return {};
}

// The step doubles as the crash point and as the key to what the temp file should hold.
struct CrashCase {
    Prefs::SaveStep step;
    const char* name;
    bool newInPlace;  // whether the new file has replaced the old one at this point
};

class PrefsSaveCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(PrefsSaveCrash, LeavesTheOldOrTheNewFileWhole) {
    const auto& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("prefs.json");
    Prefs old(path);
    FillOld(old);
    ASSERT_TRUE(old.Save());

    // Any other code means that the save ended without passing this step, and the checks below
    // would prove nothing.
    ASSERT_EQ(SaveInChildDyingAt(path, c.step), kCrashed) << "the child never reached the step";

    // The dead child's temp file shows how far it got.
    const std::string temp = LeftoverTemp(dir);
    // Renaming turns the temp file into prefs.json, so there is a leftover exactly as long as the
    // new file is not in place.
    EXPECT_EQ(temp.empty(), c.newInPlace) << Listing(dir.Path());
    if (c.step == Prefs::SaveStep::TempCreated) {
        EXPECT_EQ(ReadAll(temp), "");
    }
    if (c.step == Prefs::SaveStep::HalfWritten) {
        const std::string full = NewBytes(dir);
        // Half is rounded down: of 101 bytes, the first 50 must be there.
        EXPECT_EQ(ReadAll(temp), full.substr(0, full.size() / 2));
    }
    if (c.step == Prefs::SaveStep::Written) {
        EXPECT_EQ(ReadAll(temp), NewBytes(dir));
    }

    LogCapture log;
    Prefs after(path);
    ASSERT_TRUE(after.Load()) << "file broken after a crash at " << c.name;
    // An interrupted save must never look like a broken file to the next start.
    EXPECT_FALSE(fs::exists(path + ".corrupt"));
    if (c.newInPlace) {
        EXPECT_TRUE(HoldsNew(after)) << ReadAll(path);
    } else {
        EXPECT_TRUE(HoldsOld(after)) << ReadAll(path);
    }
    // The leftover of the dead process is cleared away by the next start.
    EXPECT_EQ(LeftoverTemp(dir), "") << Listing(dir.Path());
    if (!temp.empty()) {
        EXPECT_TRUE(
            log.Contains(LogLevel::Info, "Removed " + temp + ", left by an interrupted save"))
            << ReadAll(path);
    }

    // The store must be fully usable after the recovery: it is refilled, changed, saved and read
    // back.
    FillOld(after);
    after.SetInt("Coins", 10);
    ASSERT_TRUE(after.Save());
    Prefs again(path);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetInt("Coins"), 10);
    // At most the one line about the removed leftover; the later save and load add nothing.
    EXPECT_EQ(log.Lines().size(), temp.empty() ? 0u : 1u);
}

// With no earlier file, a crash before the rename leaves nothing at the path, and Load treats that
// as an empty store and succeeds.
TEST_P(PrefsSaveCrash, WithoutAnOldFileLeavesNoFileOrTheNewOne) {
    const auto& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("prefs.json");

    ASSERT_EQ(SaveInChildDyingAt(path, c.step), kCrashed);

    Prefs after(path);
    ASSERT_TRUE(after.Load());
    EXPECT_EQ(fs::exists(path), c.newInPlace);
    if (c.newInPlace) {
        EXPECT_TRUE(HoldsNew(after));
    }
}

// The answer flips at Renamed because a rename swaps the name in one go: before it the path leads
// to the old file, after it to the new one.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, PrefsSaveCrash,
    ::testing::Values(CrashCase{Prefs::SaveStep::TempCreated, "TempCreated", false},
                      CrashCase{Prefs::SaveStep::HalfWritten, "HalfWritten", false},
                      CrashCase{Prefs::SaveStep::Written, "Written", false},
                      CrashCase{Prefs::SaveStep::Synced, "Synced", false},
                      CrashCase{Prefs::SaveStep::Renamed, "Renamed", true},
                      CrashCase{Prefs::SaveStep::FolderSynced, "FolderSynced", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrefsSave, StepsRunInOrderOnASuccessfulSave) {
    TempDir dir;
    Prefs prefs(dir.File("prefs.json"));
    std::vector<Prefs::SaveStep> steps;
    prefs.SetSaveStepHookForTesting([&](Prefs::SaveStep s) { steps.push_back(s); });
    prefs.SetInt("Coins", 1);
    ASSERT_TRUE(prefs.Save());
    using S = Prefs::SaveStep;
    // The order is what protects the data. The contents are synced before the rename, so the name
    // cannot point to bytes that never reached the disk, and the folder is synced last to make the
    // rename itself durable. Comparing the whole list also catches a step reported twice.
    EXPECT_EQ(steps, (std::vector<S>{S::TempCreated, S::HalfWritten, S::Written, S::Synced,
                                     S::Renamed, S::FolderSynced}));
}

}  // namespace
}  // namespace Tarnivo
