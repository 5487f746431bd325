// The background writer: writes under one key coalesce to the latest, writes without a key are all
// made, outcomes come back on the thread that delivers and in order, Flush and the destructor wait
// for what is queued, and the inline writer behaves as a save made at once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/BackgroundWriter.h"

namespace Tarnivo {
namespace {

// Holds the writer's thread in a write until opened, so that what is queued meanwhile waits.
class Gate {
  public:
    BackgroundWriter::Work Hold() {
        return [this] {
            std::unique_lock lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            return BackgroundWriter::Done{};
        };
    }
    void AwaitEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

TEST(ThreadWriter, WritesUnderOneKeyQueuedMeanwhileCoalesceToTheLatest) {
    ThreadWriter writer;
    Gate gate;
    writer.Submit(gate.Hold());
    gate.AwaitEntered();
    std::atomic<int> written{-1};
    std::vector<int> told;
    for (int i = 0; i < 100; ++i) {
        writer.Submit(
            [&, i] {
                written = i;
                return [&told, i] { told.push_back(i); };
            },
            "prefs");
    }
    EXPECT_GE(writer.Pending(), 2u);
    gate.Open();
    writer.Flush();
    EXPECT_EQ(writer.writesRun(), 2u);  // the gate and the latest value
    EXPECT_EQ(written, 99);
    EXPECT_EQ(told, std::vector<int>{99});
    EXPECT_EQ(writer.Pending(), 0u);
}

TEST(ThreadWriter, WritesWithoutAKeyOrUnderOthersAreAllMadeInOrder) {
    ThreadWriter writer;
    Gate gate;
    writer.Submit(gate.Hold());
    gate.AwaitEntered();
    std::vector<std::string> made;  // only the writer's thread touches it until Flush
    std::vector<std::string> told;
    const auto write = [&](std::string what) {
        return [&, what] {
            made.push_back(what);
            return [&, what] { told.push_back(what); };
        };
    };
    writer.Submit(write("ride 1"));
    writer.Submit(write("prefs 1"), "prefs");
    writer.Submit(write("ride 2"));
    writer.Submit(write("prefs 2"), "prefs");  // takes the place of "prefs 1"
    writer.Submit(write("other"), "other");
    gate.Open();
    writer.Flush();
    const std::vector<std::string> want{"ride 1", "prefs 2", "ride 2", "other"};
    EXPECT_EQ(made, want);
    EXPECT_EQ(told, want);
}

TEST(ThreadWriter, OutcomesAreToldOnlyWhenDeliveredAndOnTheDeliveringThread) {
    ThreadWriter writer;
    std::thread::id toldOn;
    std::thread::id writtenOn;
    writer.Submit([&] {
        writtenOn = std::this_thread::get_id();
        return [&] { toldOn = std::this_thread::get_id(); };
    });
    // Until delivered, an outcome is pending even once its write is done.
    for (int i = 0; i < 1000 && writer.writesRun() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(writer.writesRun(), 1u);
    EXPECT_EQ(toldOn, std::thread::id());
    EXPECT_EQ(writer.Pending(), 1u);
    writer.Deliver();
    EXPECT_EQ(toldOn, std::this_thread::get_id());
    EXPECT_NE(writtenOn, std::this_thread::get_id());
    EXPECT_EQ(writer.Pending(), 0u);
}

TEST(ThreadWriter, TheDestructorMakesEveryWriteStillQueued) {
    std::atomic<int> made{0};
    Gate gate;
    {
        ThreadWriter writer;
        writer.Submit(gate.Hold());
        gate.AwaitEntered();
        for (int i = 0; i < 10; ++i) {
            writer.Submit([&] {
                ++made;
                return BackgroundWriter::Done{};
            });
        }
        gate.Open();
    }
    EXPECT_EQ(made, 10);
}

TEST(InlineWriter, WritesAndTellsAtOnce) {
    InlineWriter writer;
    std::vector<std::string> steps;
    writer.Submit(
        [&] {
            steps.push_back("written");
            return [&] { steps.push_back("told"); };
        },
        "prefs");
    EXPECT_EQ(steps, (std::vector<std::string>{"written", "told"}));
    EXPECT_EQ(writer.Pending(), 0u);
}

}  // namespace
}  // namespace Tarnivo
