#include "app/HeadlessRun.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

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
        sink_ = Log::AddSink(
            [this](LogLevel level, std::string_view) { ++counts_[static_cast<int>(level)]; });
    }
    ~LogTally() { Log::RemoveSink(sink_); }
    long long count(LogLevel level) const { return counts_[static_cast<int>(level)]; }

  private:
    int sink_ = 0;
    long long counts_[3] = {0, 0, 0};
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
    // the same in every run.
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
    while (!engine.ended() &&
           (options.frames == 0 || engine.time().frameCount() < options.frames)) {
        if (pacer) pacer->AwaitFrame(engine.time().frameCount() + 1);
        engine.Step();
    }
    bool quitByItself = engine.ended();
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
    std::printf(
        "Headless run of scene \"%s\": %lld frames, %.3f s of game time at a frame time of %.6f s, "
        "in %.3f s of real time, %s; %s. Log: %lld info, %lld warnings, %lld errors.%s\n",
        options.scene.c_str(), frames, gameTime, options.dt, real, pacing.c_str(),
        quitByItself ? "the application quit by itself" : "the frame limit ended it",
        tally.count(LogLevel::Info), tally.count(LogLevel::Warning), tally.count(LogLevel::Error),
        traceNote.c_str());
    return 0;
}

}  // namespace Tarnivo
