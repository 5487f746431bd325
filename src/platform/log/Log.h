// The log: three levels (info, warning, error) of free text, to the console, a log file and any
// number of capturing sinks (the trace, tests). Safe to call from any thread; sinks run under one
// lock, in the order they were added. The console is for a person: a line repeated back to back is
// shown once and then counted; the file and the sinks get every line as it was logged. It knows
// nothing of the engine or the game.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnivo {

enum class LogLevel { Info, Warning, Error };

// "info", "warning" or "error".
std::string_view LogLevelName(LogLevel level);

class Log {
  public:
    using Sink = std::function<void(LogLevel, std::string_view)>;
    using Clock = std::function<double()>;  // seconds, only differences matter

    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);

    // Console output ("[level] TEXT" lines on stderr); on by default. A run of lines with the same
    // level and text shows the first, then "[level] (repeated N times)" for the N lines held back,
    // written when a different line comes, when a repeat finds a second gone since the run last
    // showed a line, and at Flush.
    static void SetConsole(bool on);
    // Where console lines go; null: stderr. The stream stays the caller's.
    static void SetConsoleStream(std::FILE* stream);
    // The real-time clock the console's once-a-second count reads; null: the steady clock.
    static void SetConsoleClock(Clock clock);
    // Writes the count of repeats held back, if any. Runs at process exit as well.
    static void Flush();
    // Appends every line to this file as well; empty path closes it. False when it cannot be
    // opened.
    static bool SetFile(const std::string& path);

    // Adds a sink; returns its id for RemoveSink. A sink must not log.
    static int AddSink(Sink sink);
    static void RemoveSink(int id);
};

// Collects every line logged while it lives (tests, the trace). Thread-safe.
class LogCapture {
  public:
    struct Line {
        LogLevel level;
        std::string text;
        bool operator==(const Line&) const = default;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines so far, oldest first.
    std::vector<Line> Lines() const;
    // The lines so far, and forget them.
    std::vector<Line> Take();
    // How many lines are held.
    std::size_t size() const;
    // True when a line with exactly this text (and level) was captured.
    bool Contains(std::string_view text) const;
    bool Contains(LogLevel level, std::string_view text) const;
    void Clear();

  private:
    struct State;
    std::shared_ptr<State> state_;
    int sink_ = 0;
};

}  // namespace Tarnivo
