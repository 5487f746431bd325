// RunRecording: every run of the game kept as a ride. A fresh run (GameStart) begins a new ride, a
// resumed run (GameRstart) goes on with the ride before it; while the run lasts, each frame gives
// the recorder the rider's speed (GameController::speed, metres a second), the trainer's raw speed
// while it is connected (none, and nothing ridden, while the link is down) and friction level
// (through the ride bridge), the current heart rate (HeartRateLink, none
// without a strap) and the section the rider is in (SectionFriction), and the recorder keeps one
// sample a second of the run's time, stamped with the clock (the wall clock in a run in real time,
// the game clock headless, which runs on over the game-over page). A fall stops the ride's timer
// and the Replay that resumes it starts it again; the game's own pauses and a workout's steps come
// through TimerStop, TimerStart and StartLap. A ride of fewer than two samples is not kept. The
// run's end (game over, the finish) hands the ride to the
// engine's background writer, so no frame waits for the disk; the first run of a ride writes its
// file, a resumed run adds only its new samples at the end (saves of one ride waiting on a busy
// disk make one write). Quitting in a run saves it before the program ends (the engine's shutdown
// waits for the writer). A save that fails is logged and shown on the game-over page ("Ride not
// saved: ...") when the writer tells it, never more; the samples it did not keep go with the next
// save of the ride. With an export folder each save also writes the whole ride there as ID.fit.
// Without a folder (SetFolder not called: the scene built in-process by tests and benchmarks)
// nothing is recorded. Depends on GameController::gameC, BikeManager, HeartRateLink and
// SectionFriction.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "rides/Ride.h"

namespace Tarnivo {

class BikeManager;
class SectionFriction;

class RunRecording : public Cloneable<RunRecording, Behaviour> {
  public:
    BikeManager* bridge = nullptr;        // the trainer's readings
    SectionFriction* sections = nullptr;  // the section the rider is in
    Text* notice = nullptr;               // where a failed save says so
    std::string course;                   // the course's name, kept with each ride
    // Where each saved ride is also written as ID.fit (again, whole, each time the ride is
    // saved); empty: nowhere. A write that fails is told like a save that fails.
    std::string exportFolder;

    RunRecording() = default;
    RunRecording(const RunRecording& other);

    // Where the rides go; empty: runs are not recorded. Removes what saves killed before they
    // ended left in it.
    void SetFolder(std::string folder);
    const std::string& folder() const { return folder_; }

    void Update() override;
    void OnDestroy() override;

    // The ride's timer stops now (the run is paused): no samples are taken, and the run time does
    // not go on, until TimerStart. The ride gets a timer stop event. Nothing outside a run or when
    // stopped already; a run's end stops it by itself.
    void TimerStop();
    // The stopped timer starts again now: a timer start event, samples again. Nothing outside a
    // run or while it runs; a Replay starts it by itself.
    void TimerStart();
    // Whether the timer runs: in a run and not stopped.
    bool timerRunning() const { return recorder_.Recording(); }
    // A lap named `name` begins now (a workout's step as it starts); the samples from here on are
    // in it, until the next. Called in the frame a run begins (before this behaviour has seen it
    // begin), the lap begins with the run. A ride with no lap marked is one lap.
    void StartLap(const std::string& name);

    // The ride of the run going on or ended last (tests, the trace).
    const RideRecorder& recorder() const { return recorder_; }
    // The ID of the ride saved last, once the writer has told its save finished; empty before.
    const std::string& lastSaved() const { return lastSaved_; }

  private:
    // The current ride's file. The run ends hand their new samples over in `waiting`; the
    // writer's saves (one at a time) take them from there and alone touch the rest.
    struct RideFile {
        std::mutex mutex;        // guards waiting
        Ride waiting;            // the ride's start and course, and samples not on the disk yet
        std::string id;          // empty until written
        std::uint64_t size = 0;  // bytes this program wrote there
        Ride whole;              // with an export folder: the ride saved so far (the writer's)
    };
    void RunStarted(bool resumed);
    void Save();
    // The ride's clock, in seconds: real time when the frames run in real time, else game time.
    double Clock();
    static std::string SavedText(const Ride& ride);

    std::string folder_;
    RideRecorder recorder_;
    bool wasRunning_ = false;
    double runSeconds_ = 0;  // the ride's game time, over all its runs
    int rideNumber_ = 0;     // counts the rides begun
    std::shared_ptr<RideFile> file_;
    std::size_t handedOver_ = 0;             // samples of the ride given to the writer
    std::size_t eventsHandedOver_ = 0;       // and its events
    bool inRun_ = false;                     // a run of the ride is going on (paused or not)
    std::optional<std::string> pendingLap_;  // a lap asked for before the run was seen to begin
    std::string lastSaved_;
    // Outlived by the writer's messages: they touch this behaviour only while it is there.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace Tarnivo
