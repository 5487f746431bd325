/*
 * Sends each logged line, under one mutex, to the console, then the file, then the sinks. Only the
 * console path folds repeats: it keeps one open run and a count of what it held back, while the
 * file and the sinks get the text untouched. The public functions that write or change settings
 * all reach one shared state and lock it first. LogCapture is itself a sink, with its own buffer
 * and a second lock that is taken inside the log's when a line arrives.
 */
#include "platform/log/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace Tarnivo {

namespace {

void WriteLine(std::FILE* out, LogLevel level, std::string_view text) {
    auto name = LogLevelName(level);
    // The explicit precision matters: a string_view need not end in a null character.
    std::fprintf(out, "[%.*s] %.*s\n", int(name.size()), name.data(), int(text.size()),
                 text.data());
}

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The console's view of the log: the run of identical lines it is in the middle of.
struct ConsoleRun {
    bool open = false;
    LogLevel level = LogLevel::Info;
    std::string text;
    long long held = 0;  // repeats not yet shown
    double shownAt = 0;  // when the run last put a line on the console
};

struct LogState {
    std::mutex mutex;
    bool console = true;
    std::FILE* consoleStream = nullptr;
    Log::Clock consoleClock;
    ConsoleRun run;
    std::FILE* file = nullptr;
    int nextId = 1;
    std::vector<std::pair<int, Log::Sink>> sinks;

    ~LogState() { EndRun(); }

    std::FILE* out() const { return consoleStream ? consoleStream : stderr; }
    double now() const { return consoleClock ? consoleClock() : SteadySeconds(); }

    void WriteHeld() {
        if (run.held == 0) return;
        WriteLine(out(), run.level, "(repeated " + std::to_string(run.held) + " times)");
        run.held = 0;
    }
    void EndRun() {
        WriteHeld();
        // With the run closed, the next line is shown in full even if it equals the last one.
        run = {};
    }

    void Console(LogLevel level, std::string_view text) {
        // A fresh run looks like an empty info line, so without open a first line of that kind
        // would be counted instead of shown.
        if (run.open && run.level == level && run.text == text) {
            ++run.held;
            // A line that repeats for long still shows that it does, once a second.
            double t = now();
            // Checked only when a repeat arrives; there is no timer. Shown at 0, repeated at 0.4,
            // 0.9 and 1.2: the last one writes "(repeated 3 times)" and the next count waits until
            // 2.2 or later.
            if (t - run.shownAt >= 1.0) {
                WriteHeld();
                run.shownAt = t;
            }
            return;
        }
        // Must come before run.level changes, since the count is printed with the old run's level.
        WriteHeld();
        WriteLine(out(), level, text);
        run.open = true;
        run.level = level;
        run.text.assign(text);
        run.shownAt = now();
    }
};

LogState& State() {
    // Built on first use, so logging works even from other static constructors; its destructor
    // writes any held count at normal exit.
    static LogState state;
    return state;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

void Log::Info(std::string_view text) {
    Write(LogLevel::Info, text);
}
void Log::Warning(std::string_view text) {
    Write(LogLevel::Warning, text);
}
void Log::Error(std::string_view text) {
    Write(LogLevel::Error, text);
}

void Log::Write(LogLevel level, std::string_view text) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.console) s.Console(level, text);
    if (s.file) {
        WriteLine(s.file, level, text);
        std::fflush(s.file);
    }
    // The mutex is still held here and is not recursive, which is why a sink must not log.
    for (auto& [id, sink] : s.sinks) sink(level, text);
}

void Log::SetConsole(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.console) s.EndRun();
    s.console = on;
}

void Log::SetConsoleStream(std::FILE* stream) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Ends the run before the switch, so its count lands on the stream that showed its first line.
    if (s.console) s.EndRun();
    s.consoleStream = stream;
}

void Log::SetConsoleClock(Clock clock) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.consoleClock = std::move(clock);
}

void Log::Flush() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.EndRun();
    std::fflush(s.out());
}

bool Log::SetFile(const std::string& path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // The old file is closed first, so a failed open leaves file logging off.
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    if (path.empty()) return true;
    s.file = std::fopen(path.c_str(), "a");
    return s.file != nullptr;
}

int Log::AddSink(Sink sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Ids are not reused, so removing a stale one cannot hit a later sink.
    int id = s.nextId++;
    s.sinks.emplace_back(id, std::move(sink));
    return id;
}

void Log::RemoveSink(int id) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.sinks, [id](auto& entry) { return entry.first == id; });
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    // The sink shares ownership of the buffer and does not hold this.
    sink_ = Log::AddSink([state = state_](LogLevel level, std::string_view text) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back({level, std::string(text)});
    });
}

LogCapture::~LogCapture() {
    // Waits for the log's mutex, so no delivery to this sink is still running afterwards.
    Log::RemoveSink(sink_);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<LogCapture::Line> LogCapture::Take() {
    std::lock_guard lock(state_->mutex);
    // Copying and clearing under one lock means no line can slip in between and be lost.
    return std::exchange(state_->lines, {});
}

std::size_t LogCapture::size() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines.size();
}

bool LogCapture::Contains(std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->lines.begin(), state_->lines.end(),
                       [&](const Line& l) { return l.text == text; });
}

bool LogCapture::Contains(LogLevel level, std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->lines.begin(), state_->lines.end(),
                       [&](const Line& l) { return l.level == level && l.text == text; });
}

void LogCapture::Clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace Tarnivo
