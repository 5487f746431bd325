#include "platform/files/BackgroundWriter.h"

#include <algorithm>
#include <utility>

#include "platform/compat/Threads.h"

namespace Tarnivo {

namespace {

// A write under a key that one still queued has takes that one's place; true when it did.
template <class Queue, class Work>
bool Coalesce(Queue& queue, const std::string& key, Work& work) {
    if (key.empty()) return false;
    auto same =
        std::find_if(queue.begin(), queue.end(), [&](const auto& job) { return job.key == key; });
    if (same == queue.end()) return false;
    same->work = std::move(work);
    return true;
}

}  // namespace

std::unique_ptr<BackgroundWriter> MakeBackgroundWriter() {
    if (ThreadsAvailable()) return std::make_unique<ThreadWriter>();
    return std::make_unique<CooperativeWriter>();
}

void InlineWriter::Submit(Work work, const std::string&) {
    if (Done done = work()) done();
    Landed();
}

void CooperativeWriter::Submit(Work work, const std::string& key) {
    if (Coalesce(queue_, key, work)) return;
    queue_.push_back({key, std::move(work)});
}

void CooperativeWriter::Run(bool all) {
    if (queue_.empty()) return;
    const auto started = std::chrono::steady_clock::now();
    bool ran = false;
    // A Done may queue another write, or flush (a store saved at once): the queue is looked at
    // afresh after each one.
    while (!queue_.empty()) {
        if (ran && !all && std::chrono::steady_clock::now() - started >= budget_) break;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        Done done = job.work();
        job.work = nullptr;
        ++writesRun_;
        ran = true;
        if (done) done();
    }
    Landed();
}

void CooperativeWriter::Deliver() {
    Run(false);
}

void CooperativeWriter::Flush() {
    Run(true);
}

ThreadWriter::ThreadWriter() : thread_([this] { Run(); }) {}

ThreadWriter::~ThreadWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ThreadWriter::Submit(Work work, const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (Coalesce(queue_, key, work)) return;
        queue_.push_back({key, std::move(work)});
    }
    wake_.notify_one();
}

void ThreadWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Stopping still runs what is queued: a write handed over is a write made.
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        Done done = job.work();
        job.work = nullptr;  // what the write held goes with it, not with the next wait
        lock.lock();
        running_ = false;
        ++writesRun_;
        ++undelivered_;
        done_.push_back(std::move(done));
        if (queue_.empty()) finished_.notify_all();
    }
}

void ThreadWriter::Deliver() {
    std::vector<Done> done;
    {
        std::lock_guard lock(mutex_);
        if (done_.empty()) return;
        done.swap(done_);
        undelivered_ -= done.size();
    }
    for (Done& d : done) {
        if (d) d();
    }
    Landed();
}

void ThreadWriter::Flush() {
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return queue_.empty() && !running_; });
    }
    Deliver();
}

std::size_t ThreadWriter::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + (running_ ? 1 : 0) + undelivered_;
}

std::uint64_t ThreadWriter::writesRun() const {
    std::lock_guard lock(mutex_);
    return writesRun_;
}

}  // namespace Tarnivo
