// Running a scene: the options of one run of the program and the loop that runs it headless.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace Tarnivo {

struct RunOptions {
    std::string scene;  // registered scene name
    bool headless = false;
    long long frames = 0;          // 0: until the application quits
    double dt = 1.0 / 60.0;        // frame time of a headless run, seconds
    bool realtime = false;         // headless: pace the frames to the wall clock whatever the radio
    std::string ridePath;          // ride script, optional
    std::string tracePath;         // trace output, optional
    std::string prefsPath;         // preferences file; empty: the user's data folder
    std::string logPath;           // log file, optional
    std::string coursePath;        // the Game scene's course file; empty: the shipped one
    std::string workoutPath;       // the workout ridden over the course; empty: none
    std::string ridesFolder;       // where the Game keeps each run's ride; empty: not recorded
    std::string exportFolder;      // where each saved ride is also written as ID.fit; empty: not
    std::string trainer = "auto";  // auto, sim or tcp:HOST[:PORT]
    std::string trainerName;       // the FTMS cross trainer to take when no box is found
    std::vector<std::string> strapNames;  // heart-rate straps to take, before the default one
    int screenWidth = 1280;  // the immediate-mode GUI's screen, until a window says otherwise
    int screenHeight = 720;
    std::vector<std::string> deniedPermissions;
    std::vector<std::string> deniedForGood;
};

// Whether a radio of this kind (its Kind(), the registry's name) answers in real time, so that a
// headless run on it has to be paced to the wall clock: every radio but the in-program sim.
bool RunsInRealTime(const std::string& radioKind);

// Paces frames of a fixed frame time to the wall clock: frame N (game time N * dt) starts no
// earlier than N * dt real seconds after the pacer was made, so game time never runs ahead of real
// time. The deadlines count from that start, so they do not drift. A frame that runs late makes
// the next ones start at once until the run is back on schedule, but the run never falls more
// than kMaxCatchUpFrames behind: after a longer stall the schedule moves later by the excess, so at
// most that many frames follow each other without a wait.
class FramePacer {
  public:
    static constexpr int kMaxCatchUpFrames = 5;
    using SteadyClock = std::chrono::steady_clock;

    explicit FramePacer(double dt, SteadyClock::time_point start = SteadyClock::now());
    // Sleeps until frame `frame` (counted from 1) may start.
    void AwaitFrame(long long frame);

  private:
    SteadyClock::duration dt_;
    SteadyClock::time_point origin_;
};

// Runs the scene without a window and prints a summary. The frames are paced to the wall clock
// when `options.realtime` asks it or the trainer's radio runs in real time; otherwise they are made
// as fast as they can be. Returns the exit code: 0, or 2 (with a message on stderr) when the run
// cannot start.
int RunHeadless(const RunOptions& options);

}  // namespace Tarnivo
