// Runs the real tarnivo program for the end-to-end tests: arguments in, exit code and output out,
// each run in a scratch folder of its own, with a time limit; in the foreground or in the
// background while the test plays a device; and reads what it printed.
#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace Tarnivo::Testing {

struct ProgramResult {
    int exitCode = -1;  // -1: did not exit in time (killed)
    std::string out, err;
};

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;

  private:
    std::string path_;
};

// The program the tests run: the build's own `tarnivo`, or the one TARNIVO_E2E_EXE names (a
// sanitized build's, so that a few of these tests run it under that sanitizer).
std::string TarnivoPath();

// Every run's environment is the test's with its user data folders pointed into its scratch
// folder, no audio device, no display, and BlueZ looked for on a bus that is not there; `env`
// changes it further ("NAME=value" sets NAME, a bare "NAME" removes it).

// The program started with `args` in `dir`, in the background, so the test can play a device
// while it runs. Killed if it is still running when this goes.
class BackgroundTarnivo {
  public:
    BackgroundTarnivo(const std::vector<std::string>& args, const ScratchDir& dir,
                      const std::vector<std::string>& env = {});
    ~BackgroundTarnivo();
    BackgroundTarnivo(const BackgroundTarnivo&) = delete;
    BackgroundTarnivo& operator=(const BackgroundTarnivo&) = delete;

    // Whether it has ended.
    bool Ended() { return child_.Ended(); }
    pid_t Pid() const { return child_.Pid(); }
    // Sends it the signal (SIGINT, as Ctrl+C does), without waiting.
    void Signal(int signal) { child_.Signal(signal); }
    // Waits at most `seconds` for its end (then kills it: exit code -1); its result. A sanitizer's
    // report on its stderr fails the test, whatever the exit code.
    ProgramResult Wait(double seconds = 120);

  private:
    const ScratchDir& dir_;
    ChildProcess child_;
};

// Runs the program with `args` in `dir` and waits for its end (at most `timeoutSeconds`).
ProgramResult RunTarnivo(const std::vector<std::string>& args, const ScratchDir& dir,
                         int timeoutSeconds = 120, const std::vector<std::string>& env = {});

// The entry of `tarnivo --help` for an option: from its first mention to the line of the next
// option (or the end). Expects the help to exit 0 and to name the option (empty when it does not).
std::string HelpEntry(const std::string& option);

// Expects a run refused before anything ran: exit code 2, `message` on stderr, no headless run
// summary and nothing written to trace.jsonl.
void ExpectRefusedBeforeRunning(const ProgramResult& r, const ScratchDir& dir,
                                const std::string& message);

}  // namespace Tarnivo::Testing
