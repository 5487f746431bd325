// The seam for writes that must not hold up a frame: the preferences and the rides hand their
// file writes here. A write runs on the writer (a thread of its own on the desktop; in slices at
// the start of the next frames where no thread can be started, as on the web; at once, in the
// caller, for tests) and hands back what the caller must learn of it, which runs on the main
// thread when the caller delivers: errors reach the player as they would from a write made in the
// frame. Writes under one key coalesce: one not started yet is replaced by a newer one (the latest
// value wins). Depends on nothing of ours but the threads question; holds no file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tarnivo {

class BackgroundWriter {
  public:
    // What the main thread learns of a write (logging its outcome, showing a failure); may be
    // empty.
    using Done = std::function<void()>;
    // The write itself: runs off the main thread, so it touches nothing the frame uses; returns
    // its Done.
    using Work = std::function<Done()>;

    virtual ~BackgroundWriter() = default;

    // Queues `work`. A write queued under the same non-empty `key` that has not started yet is
    // dropped for this one, which keeps the older one's place in the order; its Done never runs.
    // Writes with an empty key are never dropped. Writes run one at a time, in queue order.
    virtual void Submit(Work work, const std::string& key = {}) = 0;
    // Runs, on the calling (main) thread, the Done of every write finished since the last call, in
    // the order they finished. Cheap when there is none: the engine calls it every frame.
    virtual void Deliver() = 0;
    // Waits until every write queued so far has finished, then delivers. For the program's exit,
    // and for an owner about to go away with writes of its own still queued.
    virtual void Flush() = 0;
    // Writes queued or running, not yet delivered.
    virtual std::size_t Pending() const = 0;

    // Runs on the main thread after writes have landed on the disk and their Done has run: once
    // per Deliver or Flush that delivered any (and after each InlineWriter write), never inside a
    // write. Where the files live in memory until copied out (the web's IndexedDB), this is when
    // to copy them. Set and called on the main thread only; empty: nothing runs.
    void SetOnWritesLanded(std::function<void()> landed) { landed_ = std::move(landed); }

  protected:
    void Landed() const {
        if (landed_) landed_();
    }

  private:
    std::function<void()> landed_;
};

// The writer for this program: a ThreadWriter where threads can be started, a CooperativeWriter
// where they cannot (see platform/compat/Threads.h).
std::unique_ptr<BackgroundWriter> MakeBackgroundWriter();

// Runs each write in Submit, and its Done right after it: the order and timing of a synchronous
// save. Tests, and the engine until it is given its writer.
class InlineWriter final : public BackgroundWriter {
  public:
    void Submit(Work work, const std::string& key = {}) override;
    void Deliver() override {}
    void Flush() override {}
    std::size_t Pending() const override { return 0; }
};

// Runs the writes on the main thread, in the calls the engine makes every frame anyway: each
// Deliver runs writes queued since (the oldest first, each followed by its Done) until `budget`
// has passed, at least one; Flush runs them all. A frame thus pays for at most about one write,
// and never for a write queued in that same frame, as with a thread. For a program that cannot
// start threads.
class CooperativeWriter final : public BackgroundWriter {
  public:
    static constexpr std::chrono::milliseconds kDefaultBudget{4};
    explicit CooperativeWriter(std::chrono::nanoseconds budget = kDefaultBudget)
        : budget_(budget) {}

    void Submit(Work work, const std::string& key = {}) override;
    void Deliver() override;
    void Flush() override;
    std::size_t Pending() const override { return queue_.size(); }

    // How many writes have run.
    std::uint64_t writesRun() const { return writesRun_; }

  private:
    struct Job {
        std::string key;
        Work work;
    };
    // Runs writes until the queue is empty or, with a budget, the budget is spent.
    void Run(bool all);

    std::chrono::nanoseconds budget_;
    std::deque<Job> queue_;
    std::uint64_t writesRun_ = 0;
};

// Runs the writes on one thread of its own, started with the writer and joined by its destructor
// (after finishing every queued write: the destructor flushes, so nothing queued is lost to a
// normal exit; the Done of what is left is dropped there).
class ThreadWriter final : public BackgroundWriter {
  public:
    ThreadWriter();
    ~ThreadWriter() override;
    ThreadWriter(const ThreadWriter&) = delete;
    ThreadWriter& operator=(const ThreadWriter&) = delete;

    void Submit(Work work, const std::string& key = {}) override;
    void Deliver() override;
    void Flush() override;
    std::size_t Pending() const override;

    // How many writes have run (tests: coalesced writes run fewer times than they were queued).
    std::uint64_t writesRun() const;

  private:
    struct Job {
        std::string key;
        Work work;
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;      // the thread: work queued or stopping
    std::condition_variable finished_;  // Flush: the queue ran dry
    std::deque<Job> queue_;
    std::vector<Done> done_;  // finished, to be delivered
    bool running_ = false;    // the thread is in a write
    bool stopping_ = false;
    std::uint64_t writesRun_ = 0;
    std::size_t undelivered_ = 0;  // finished but not delivered
    std::thread thread_;
};

}  // namespace Tarnivo
