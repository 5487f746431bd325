// Saves handed to a background writer: many saves while the disk is busy make few writes and the
// file ends with the latest values; a failure is told on the main thread when delivered; the store
// waits for its saves before it goes; and a child process saving all the time, killed at random
// moments, leaves a whole file holding at least what it was told was saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "PrefsTestSupport.h"
#include "platform/files/BackgroundWriter.h"
#include "platform/prefs/Prefs.h"
#include "support/KilledChild.h"

namespace Tarnivo {
namespace {

using Testing::HasLine;
using Testing::Listing;
using Testing::TempDir;
using Testing::WriteAll;

TEST(PrefsSaveLater, ManySavesWhileTheDiskIsBusyMakeFewWritesAndKeepTheLatestValues) {
    TempDir dir;
    ThreadWriter writer;
    Prefs prefs(dir.File("prefs.json"));
    prefs.SetWriter(&writer);
    std::atomic<int> writes{0};
    // Each write takes a while, as on a disk whose flush is slow.
    prefs.SetSaveStepHookForTesting([&](Prefs::SaveStep step) {
        if (step == Prefs::SaveStep::Synced) {
            ++writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (int i = 0; i <= 200; ++i) {
        prefs.SetInt("Coins", i);
        prefs.SaveLater();
        writer.Deliver();
    }
    EXPECT_TRUE(prefs.SavePending());
    writer.Flush();
    EXPECT_FALSE(prefs.SavePending());
    EXPECT_LE(writes.load(), 10);
    EXPECT_GE(writes.load(), 1);
    Prefs loaded(prefs.Path());
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.GetInt("Coins"), 200);
    EXPECT_EQ(Listing(dir.Path()), "prefs.json ");
}

TEST(PrefsSaveLater, AFailureIsToldOnTheMainThreadWhenDeliveredAndClearedByASaveThatWorks) {
    TempDir dir;
    WriteAll(dir.File("target"), "a file");
    const std::string path = dir.File("target/prefs.json");
    ThreadWriter writer;
    LogCapture log;
    Prefs prefs(path);
    prefs.SetWriter(&writer);
    const unsigned quiet = prefs.ProblemVersion();
    for (int i = 0; i < 5; ++i) {
        prefs.SetInt("Coins", i);
        prefs.SaveLater();
        writer.Flush();
    }
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(HasLine(log, LogLevel::Error, {path, std::strerror(ENOTDIR)}));
    EXPECT_NE(prefs.Problem().find(std::strerror(ENOTDIR)), std::string::npos) << prefs.Problem();
    EXPECT_EQ(prefs.ProblemVersion(), quiet + 1);

    std::filesystem::remove(dir.File("target"));
    prefs.SaveLater();
    writer.Flush();
    EXPECT_EQ(prefs.Problem(), "");
    EXPECT_TRUE(HasLine(log, LogLevel::Info, {path, "saved again"}));
}

TEST(PrefsSaveLater, AStoreThatGoesWaitsForItsSave) {
    TempDir dir;
    ThreadWriter writer;
    {
        Prefs prefs(dir.File("prefs.json"));
        prefs.SetWriter(&writer);
        prefs.SetSaveStepHookForTesting([](Prefs::SaveStep step) {
            if (step == Prefs::SaveStep::TempCreated) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        prefs.SetInt("Coins", 9);
        prefs.SaveLater();
    }
    Prefs loaded(dir.File("prefs.json"));
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.GetInt("Coins"), 9);
}

TEST(PrefsSaveLater, ASaveMadeAtOnceComesAfterTheOneQueued) {
    TempDir dir;
    ThreadWriter writer;
    Prefs prefs(dir.File("prefs.json"));
    prefs.SetWriter(&writer);
    prefs.SetInt("Coins", 1);
    prefs.SaveLater();
    prefs.SetInt("Coins", 2);
    ASSERT_TRUE(prefs.Save());
    EXPECT_FALSE(prefs.SavePending());
    Prefs loaded(prefs.Path());
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.GetInt("Coins"), 2);
}

// A child that counts up Coins, saving each value through a background writer; every eighth value
// it waits to be told its save is done (none pending once delivered) and writes the value to
// `report`. It runs until it is killed.
[[noreturn]] void SaveUntilKilled(const std::string& path, int report) {
    ThreadWriter writer;
    Prefs prefs(path);
    prefs.Load();
    prefs.SetWriter(&writer);
    for (int32_t i = prefs.GetInt("Coins") + 1;; ++i) {
        prefs.SetInt("Coins", i);
        for (int k = 0; k < 50; ++k) prefs.SetInt("Key" + std::to_string(k), i + k);
        prefs.SaveLater();
        writer.Deliver();
        if (i % 8 != 0) continue;
        while (prefs.SavePending()) {
            ::usleep(100);
            writer.Deliver();
        }
        if (::write(report, &i, sizeof i) != sizeof i) ::_exit(1);
    }
}

TEST(PrefsSaveLater, AKillAtAnyMomentLeavesAWholeFileWithEverythingToldSaved) {
    TempDir dir;
    const std::string path = dir.File("prefs.json");
    std::mt19937 random(24);
    std::uniform_int_distribution<int> delay(1, 60);
    int32_t told = 0;
    for (int round = 0; round < 25; ++round) {
        const auto reported = Testing::LastReportBeforeKill<int32_t>(
            std::chrono::milliseconds(delay(random)),
            [&](int report) { SaveUntilKilled(path, report); });
        told = std::max(told, reported.value_or(0));

        LogCapture log;
        Prefs after(path);
        ASSERT_TRUE(after.Load()) << "round " << round << ": " << Testing::ReadAll(path);
        const int32_t coins = after.GetInt("Coins");
        EXPECT_GE(coins, told) << "round " << round << ": a value told saved was lost";
        for (int k = 0; k < 50 && coins > 0; ++k) {
            ASSERT_EQ(after.GetInt("Key" + std::to_string(k)), coins + k) << "a mixed file";
        }
        EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
    }
    EXPECT_GT(told, 0) << "no save was ever told finished";
}

}  // namespace
}  // namespace Tarnivo
