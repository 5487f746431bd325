// RunRecording: every run of the game kept as a ride. A fresh run (GameStart) begins a new ride, a
// resumed run (GameRstart) goes on with the ride before it; while the run lasts, each frame gives
// the recorder the rider's speed (GameController::speed, metres a second), the trainer's raw speed
// while it is connected (none, and nothing ridden, while the link is down) and friction level
// (through the ride bridge), the current heart rate (HeartRateLink, none
// without a strap) and the section the rider is in (SectionFriction), and the recorder keeps one
// sample a second of the run's time. The run's end (game over, the finish) saves the ride into
// the ride store on a thread of its own, so no frame waits for the disk (a headless run waits for
// it within the frame, so that runs repeat exactly); quitting in a run saves it before the program
// ends. A save that fails is logged and shown on the game-over page ("Ride not saved: ..."), never
// more. Without a folder (SetFolder not called: the scene built in-process by tests and
// benchmarks) nothing is recorded.
// Depends on GameController::gameC, BikeManager, HeartRateLink and SectionFriction.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

    RunRecording() = default;
    RunRecording(const RunRecording& other);
    ~RunRecording() override;

    // Where the rides go; empty: runs are not recorded. Removes what saves killed before they
    // ended left in it.
    void SetFolder(std::string folder);
    const std::string& folder() const { return folder_; }

    void Update() override;
    void OnDestroy() override;

    // The ride of the run going on or ended last (tests, the trace).
    const RideRecorder& recorder() const { return recorder_; }
    // The ID of the ride saved last, once its save has finished; empty before.
    std::string lastSaved() const;

  private:
    void RunStarted(bool resumed);
    void Save();
    void AwaitSave();
    void Report();
    static std::string SavedText(const Ride& ride);

    std::string folder_;
    RideRecorder recorder_;
    bool wasRunning_ = false;
    double runSeconds_ = 0;  // the ride's game time, over all its runs
    std::jthread saver_;
    int rideNumber_ = 0;        // counts the rides begun
    mutable std::mutex saved_;  // guards the two below, written by the saver
    std::string lastSaved_;
    int savedRide_ = 0;  // the number of the ride saved as lastSaved_
    // How the save ended, until it is told: saved (what of it) or not (why).
    struct Outcome {
        bool saved = false;
        std::string text;
    };
    std::optional<Outcome> outcome_;
};

}  // namespace Tarnivo
