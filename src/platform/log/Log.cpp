#include "platform/log/Log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace Tarnivo {

namespace {

struct LogState {
    std::mutex mutex;
    bool console = true;
    std::FILE* file = nullptr;
    int nextId = 1;
    std::vector<std::pair<int, Log::Sink>> sinks;
};

LogState& State() {
    static LogState state;
    return state;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    auto name = LogLevelName(level);
    if (s.console) {
        std::fprintf(stderr, "[%.*s] %.*s\n", int(name.size()), name.data(), int(text.size()),
                     text.data());
    }
    if (s.file) {
        std::fprintf(s.file, "[%.*s] %.*s\n", int(name.size()), name.data(), int(text.size()),
                     text.data());
        std::fflush(s.file);
    }
    for (auto& [id, sink] : s.sinks) sink(level, text);
}

void Log::SetConsole(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.console = on;
}

bool Log::SetFile(const std::string& path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    if (path.empty()) return true;
    s.file = std::fopen(path.c_str(), "a");
    return s.file != nullptr;
}

int Log::AddSink(Sink sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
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
    sink_ = Log::AddSink([state = state_](LogLevel level, std::string_view text) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back({level, std::string(text)});
    });
}

LogCapture::~LogCapture() { Log::RemoveSink(sink_); }

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<LogCapture::Line> LogCapture::Take() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->lines, {});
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
