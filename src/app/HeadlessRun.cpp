#include "app/HeadlessRun.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/Session.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/Radio.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// Counts what a run logged, for the closing summary.
class LogTally {
  public:
    LogTally() {
        sink_ = Log::AddSink([this](LogLevel level, std::string_view text) {
            ++counts_[static_cast<int>(level)];
            if (level == LogLevel::Warning) CountWarning(text);
        });
    }
    ~LogTally() { Log::RemoveSink(sink_); }
    long long count(LogLevel level) const { return counts_[static_cast<int>(level)]; }

    // The warnings by kind for the summary, the most frequent first: ` (1 kind: "speed from bkm"
    // 3651 times)`; empty without warnings. A kind is a text with its numbers left out, so the
    // same warning about other values counts once; it is shown as it first came.
    std::string WarningKinds() const {
        if (kinds_.empty()) return {};
        std::vector<const Kind*> order;
        for (const auto& [key, kind] : kinds_) order.push_back(&kind);
        std::stable_sort(order.begin(), order.end(),
                         [](const Kind* a, const Kind* b) { return a->count > b->count; });
        std::string out = " (" + std::to_string(kinds_.size()) +
                          (kinds_.size() == 1 ? " kind" : " kinds") +
                          (kinds_.size() >= kMaxKinds ? " or more" : "") + ": ";
        for (std::size_t i = 0; i < order.size() && i < kShown; ++i) {
            if (i > 0) out += "; ";
            out += "\"" + order[i]->text + "\" " +
                   (order[i]->count == 1 ? std::string("once")
                                         : std::to_string(order[i]->count) + " times");
        }
        if (order.size() > kShown)
            out += "; and " + std::to_string(order.size() - kShown) + " more";
        return out + ")";
    }

  private:
    struct Kind {
        std::string text;
        long long count = 0;
    };
    static constexpr std::size_t kMaxKinds = 64;  // a run of ever new texts stays bounded
    static constexpr std::size_t kShown = 3;

    void CountWarning(std::string_view text) {
        // The console's "(repeated N times)" lines stand for warnings already counted.
        if (text.rfind("(repeated ", 0) == 0) return;
        std::string key;
        for (char c : text) {
            if (c >= '0' && c <= '9') {
                if (key.empty() || key.back() != '#') key += '#';
            } else {
                key += c;
            }
        }
        auto it = kinds_.find(key);
        if (it == kinds_.end()) {
            if (kinds_.size() >= kMaxKinds) return;
            it = kinds_.emplace(std::move(key), Kind{std::string(text), 0}).first;
        }
        ++it->second.count;
    }

    int sink_ = 0;
    long long counts_[3] = {0, 0, 0};
    std::map<std::string, Kind> kinds_;
};

// SIGINT and SIGTERM end a headless run the way quitting does (the scene is shut down, so the ride
// of a run going on is saved), where they would kill the program; the old handlers come back with
// the run. A signal the program was started ignoring stays ignored; a second one ends the program
// at once.
volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal) {
    gStopSignal = signal;
}

class StopSignals {
  public:
    StopSignals() {
        gStopSignal = 0;
        Take(SIGINT, oldInt_);
        Take(SIGTERM, oldTerm_);
    }
    ~StopSignals() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that came, or 0.
    int received() const { return gStopSignal; }

  private:
    static void Take(int signal, struct sigaction& old) {
        ::sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) return;
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        ::sigaction(signal, &sa, nullptr);
    }

    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "tarnivo: %s\n", message.c_str());
    return 2;
}

}  // namespace

bool RunsInRealTime(const std::string& radioKind) {
    return radioKind != "sim";
}

FramePacer::FramePacer(double dt, SteadyClock::time_point start)
    : dt_(std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(dt))),
      origin_(start) {}

void FramePacer::AwaitFrame(long long frame) {
    const SteadyClock::time_point due = origin_ + frame * dt_;
    const SteadyClock::time_point now = SteadyClock::now();
    if (now < due) {
        std::this_thread::sleep_until(due);
        return;
    }
    const SteadyClock::duration behind = now - due;
    const SteadyClock::duration mostBehind = kMaxCatchUpFrames * dt_;
    if (behind > mostBehind) origin_ += behind - mostBehind;
}

int RunHeadless(const RunOptions& options) {
    std::string error;
    LogTally tally;
    auto started = std::chrono::steady_clock::now();
    auto session = Session::Create(options, std::make_unique<FixedClock>(options.dt), error);
    if (!session) return Fail(error);
    Engine& engine = session->engine();
    // A radio that answers in real time needs the game's seconds to be real ones, so the frames
    // keep to the wall clock, and work handed to a thread runs beside them as in a window. Game
    // time still advances by exactly dt a frame. Unpaced, game time runs as fast as frames can be
    // made, so such work is awaited in the frame that started it: a ride script's times then mean
    // the same in every run. Saves are not: they change nothing a frame reads, so they go to the
    // engine's background writer either way, and the run waits for them only at its end
    // (Shutdown), its real time included.
    const std::string radioKind = BluetoothLink::LocalRadio().Kind();
    std::string pacedBy;
    if (options.realtime) {
        pacedBy = "--realtime";
    } else if (RunsInRealTime(radioKind)) {
        pacedBy = "the " + radioKind + " radio answers in real time";
    }
    std::optional<FramePacer> pacer;
    if (!pacedBy.empty()) {
        pacer.emplace(options.dt);
    } else {
        engine.SetAwaitsBackgroundWork(true);
    }
    const StopSignals stopSignals;
    while (!engine.ended() && !stopSignals.received() &&
           (options.frames == 0 || engine.time().frameCount() < options.frames)) {
        if (pacer) pacer->AwaitFrame(engine.time().frameCount() + 1);
        engine.Step();
    }
    bool quitByItself = engine.ended();
    const int stoppedBy = quitByItself ? 0 : stopSignals.received();
    long long frames = engine.time().frameCount();
    double gameTime = engine.time().time();
    engine.Shutdown();
    Log::Flush();  // a repeat count still held belongs before the summary
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::string traceNote;
    if (!options.tracePath.empty()) {
        traceNote = " Trace: " + std::to_string(session->trace().rows()) + " rows in " +
                    options.tracePath + ".";
    }
    const std::string pacing =
        pacedBy.empty() ? "not paced" : "paced to real time (" + pacedBy + ")";
    std::string ending =
        quitByItself ? "the application quit by itself" : "the frame limit ended it";
    if (stoppedBy) {
        ending = std::string(stoppedBy == SIGINT ? "SIGINT" : "SIGTERM") + " ended it";
    }
    std::printf(
        "Headless run of scene \"%s\": %lld frames, %.3f s of game time at a frame time of %.6f s, "
        "in %.3f s of real time, %s; %s. Log: %lld info, %lld warnings%s, %lld errors.%s\n",
        options.scene.c_str(), frames, gameTime, options.dt, real, pacing.c_str(), ending.c_str(),
        tally.count(LogLevel::Info), tally.count(LogLevel::Warning), tally.WarningKinds().c_str(),
        tally.count(LogLevel::Error), traceNote.c_str());
    // As a shell tells a program a signal ended: 128 plus its number.
    return stoppedBy ? 128 + stoppedBy : 0;
}

}  // namespace Tarnivo
