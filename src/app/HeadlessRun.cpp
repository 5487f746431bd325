#include "app/HeadlessRun.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/log/Log.h"
#include "platform/scene/Engine.h"
#include "platform/script/RideScript.h"
#include "platform/trace/TraceWriter.h"

namespace Tarnivo {

namespace {

// Counts what a run logged, for the closing summary.
class LogTally {
public:
    LogTally() {
        sink_ = Log::AddSink([this](LogLevel level, std::string_view) {
            ++counts_[static_cast<int>(level)];
        });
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

int RunHeadless(const RunOptions& options) {
    std::optional<RideScript> script;
    if (!options.ridePath.empty()) {
        std::string error;
        script = LoadRideScript(options.ridePath, error);
        if (!script) return Fail(error);
    }
    if (!options.logPath.empty() && !Log::SetFile(options.logPath)) {
        return Fail(options.logPath + ": the log file cannot be opened");
    }

    Engine engine(std::make_unique<FixedClock>(options.dt));
    auto prefs = std::make_unique<Prefs>(options.prefsPath.empty() ? Prefs::DefaultPath()
                                                                   : options.prefsPath);
    prefs->Load();
    engine.SetPrefs(std::move(prefs));
    for (auto& name : options.deniedPermissions) engine.permissions().Deny(name);
    for (auto& name : options.deniedForGood) {
        engine.permissions().Deny(name, PermissionDenial::DeniedForGood);
    }

    std::unique_ptr<ScriptedInput> input;
    if (script) {
        input = std::make_unique<ScriptedInput>(*script);
        engine.SetInputSource(input.get());
    }

    TraceWriter trace;
    if (!options.tracePath.empty()) {
        std::string error;
        if (!trace.Open(options.tracePath, error)) return Fail("cannot write the trace: " + error);
        engine.AddObserver(&trace);
    }

    LogTally tally;
    auto started = std::chrono::steady_clock::now();
    try {
        if (!engine.LoadSceneNow(options.scene)) return Fail("no scene named \"" + options.scene + "\"");
    } catch (const std::exception& e) {
        return Fail("scene \"" + options.scene + "\" cannot be built: " + e.what());
    }
    while (!engine.ended() && (options.frames == 0 || engine.time().frameCount() < options.frames)) {
        engine.Step();
    }
    bool quitByItself = engine.ended();
    long long frames = engine.time().frameCount();
    double gameTime = engine.time().time();
    engine.Shutdown();
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf(
        "Headless run of scene \"%s\": %lld frames, %.3f s of game time at a frame time of %.6f s, "
        "in %.3f s of real time; %s. Log: %lld info, %lld warnings, %lld errors.%s\n",
        options.scene.c_str(), frames, gameTime, options.dt, real,
        quitByItself ? "the application quit by itself" : "the frame limit ended it",
        tally.count(LogLevel::Info), tally.count(LogLevel::Warning), tally.count(LogLevel::Error),
        options.tracePath.empty()
            ? ""
            : (" Trace: " + std::to_string(trace.rows()) + " rows in " + options.tracePath + ".")
                  .c_str());
    return 0;
}

}  // namespace Tarnivo
