// The background writer: writes under one key coalesce to the latest, writes without a key are all
// made, outcomes come back on the thread that delivers and in order, Flush and the destructor wait
// for what is queued, the inline writer behaves as a save made at once, and the cooperative writer
// (no threads) makes the writes in the frames after they were queued, each told right after it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/compat/Threads.h"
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

// What a writer did, in order: "write X", "told X", "landed".
struct Steps {
    std::vector<std::string> seen;
    BackgroundWriter::Work Write(std::string what) {
        return [this, what] {
            seen.push_back("write " + what);
            return [this, what] { seen.push_back("told " + what); };
        };
    }
    void Watch(BackgroundWriter& writer) {
        writer.SetOnWritesLanded([this] { seen.push_back("landed"); });
    }
    std::vector<std::string> Take() { return std::exchange(seen, {}); }
};

using V = std::vector<std::string>;

TEST(CooperativeWriter, WritesWaitForTheNextDeliverAndEachIsToldRightAfterIt) {
    CooperativeWriter writer;
    Steps steps;
    steps.Watch(writer);
    writer.Submit(steps.Write("ride 1"));
    writer.Submit(steps.Write("prefs 1"), "prefs");
    writer.Submit(steps.Write("ride 2"));
    writer.Submit(steps.Write("prefs 2"), "prefs");  // takes the place of "prefs 1"
    EXPECT_EQ(steps.Take(), V{});                    // nothing in the frame that queued them
    EXPECT_EQ(writer.Pending(), 3u);
    writer.Deliver();
    EXPECT_EQ(steps.Take(), (V{"write ride 1", "told ride 1", "write prefs 2", "told prefs 2",
                               "write ride 2", "told ride 2", "landed"}));
    EXPECT_EQ(writer.Pending(), 0u);
    EXPECT_EQ(writer.writesRun(), 3u);
    writer.Deliver();
    EXPECT_EQ(steps.Take(), V{});  // nothing landed: the hook is not called
}

TEST(CooperativeWriter, AFrameMakesWritesOnlyWithinItsBudgetAndFlushMakesTheRest) {
    CooperativeWriter writer(std::chrono::nanoseconds(0));
    Steps steps;
    steps.Watch(writer);
    for (const char* what : {"a", "b", "c"}) writer.Submit(steps.Write(what));
    writer.Deliver();  // a spent budget still makes one write a frame
    EXPECT_EQ(steps.Take(), (V{"write a", "told a", "landed"}));
    EXPECT_EQ(writer.Pending(), 2u);
    writer.Flush();
    EXPECT_EQ(steps.Take(), (V{"write b", "told b", "write c", "told c", "landed"}));
    writer.Flush();
    EXPECT_EQ(steps.Take(), V{});
}

TEST(CooperativeWriter, AnOutcomeThatSavesAtOnceFlushesWithoutWaitingOnItself) {
    // A store saved at once flushes the writer first (Prefs::Save): from inside a Done that must
    // make the queued writes there and then, not wait for a thread that does not exist.
    CooperativeWriter writer(std::chrono::nanoseconds(0));
    Steps steps;
    writer.Submit([&] {
        steps.seen.push_back("write a");
        return [&] {
            steps.seen.push_back("told a");
            writer.Flush();
            steps.seen.push_back("flushed");
        };
    });
    writer.Submit(steps.Write("b"));
    writer.Deliver();
    EXPECT_EQ(steps.Take(), (V{"write a", "told a", "write b", "told b", "flushed"}));
    EXPECT_EQ(writer.Pending(), 0u);
}

TEST(BackgroundWriter, EveryWriterSaysWhenWritesHaveLandedAfterTheirOutcomes) {
    {
        InlineWriter writer;
        Steps steps;
        steps.Watch(writer);
        writer.Submit(steps.Write("a"));
        EXPECT_EQ(steps.Take(), (V{"write a", "told a", "landed"}));
    }
    ThreadWriter writer;
    Steps steps;
    writer.Submit(steps.Write("a"));
    writer.Flush();  // `steps` is the writer thread's until here
    steps.Watch(writer);
    writer.Deliver();
    EXPECT_EQ(steps.Take(), (V{"write a", "told a"}));  // told before the hook was set
    writer.Submit(steps.Write("b"));
    writer.Flush();
    EXPECT_EQ(steps.Take(), (V{"write b", "told b", "landed"}));
}

TEST(BackgroundWriter, TheProgramsWriterRunsOnAThreadOnlyWhereThreadsCanStart) {
    EXPECT_NE(dynamic_cast<ThreadWriter*>(MakeBackgroundWriter().get()), nullptr);
    const ScopedNoThreads noThreads;
    EXPECT_FALSE(ThreadsAvailable());
    EXPECT_NE(dynamic_cast<CooperativeWriter*>(MakeBackgroundWriter().get()), nullptr);
}

}  // namespace
}  // namespace Tarnivo
