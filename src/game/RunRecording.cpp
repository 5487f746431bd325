#include "game/RunRecording.h"

#include <cstdio>
#include <ctime>

#include "game/Biom.h"
#include "game/GameController.h"
#include "game/SectionFriction.h"
#include "platform/log/Log.h"
#include "rides/RideStore.h"
#include "trainer/BLEServices.h"
#include "trainer/BikeManager.h"
#include "trainer/HeartRateLink.h"

namespace Tarnivo {

RunRecording::RunRecording(const RunRecording& other)
    : Cloneable<RunRecording, Behaviour>(other),
      bridge(other.bridge),
      sections(other.sections),
      notice(other.notice),
      course(other.course),
      folder_(other.folder_) {}

RunRecording::~RunRecording() {
    AwaitSave();
}

void RunRecording::SetFolder(std::string folder) {
    folder_ = std::move(folder);
    if (folder_.empty()) return;
    for (const std::string& path : RideStore(folder_).RemoveLeftovers()) {
        Log::Info("Removed " + path + ", left by an interrupted save");
    }
}

void RunRecording::Update() {
    const GameController* controller = GameController::gameC;
    const bool running = controller && controller->game;
    if (running && !wasRunning_) RunStarted(controller->lastRunResumed());
    if (running && recorder_.Recording()) {
        runSeconds_ += engine().time().deltaTime();
        RideValues values;
        values.speed = controller->speed;
        // While the link is down the game keeps the rider going at the last speed; the ride
        // keeps no reading of a trainer that is gone, and rides nothing on it.
        values.trainerSpeed.reset();
        if (bridge) {
            if (bridge->link() && bridge->link()->connectedOn) {
                values.trainerSpeed = bridge->trainerRawSpeed();
            }
            values.friction = bridge->frictionLevel();
        }
        if (const HeartRateLink* strap = HeartRateLink::Registered()) {
            values.heartRate = strap->Bpm();
        }
        if (sections && sections->section()) values.section = sections->section()->name;
        recorder_.Sample(runSeconds_, values);
    }
    if (!running && wasRunning_ && recorder_.Recording()) Save();
    wasRunning_ = running;

    Report();
}

// On the main thread, so that the log line lands in a frame of its own run (a headless run's
// trace is the same every time).
void RunRecording::Report() {
    std::lock_guard lock(saved_);
    if (!outcome_) return;
    if (outcome_->saved) {
        Log::Info("ride saved: " + outcome_->text);
    } else {
        Log::Warning("ride not saved: " + outcome_->text);
        if (notice) notice->text = "Ride not saved: " + outcome_->text;
    }
    outcome_.reset();
}

void RunRecording::OnDestroy() {
    // Quitting (or leaving the scene) in a run: the ride so far is kept.
    if (recorder_.Recording()) Save();
    AwaitSave();
    Report();
}

std::string RunRecording::lastSaved() const {
    std::lock_guard lock(saved_);
    return lastSaved_;
}

void RunRecording::RunStarted(bool resumed) {
    if (folder_.empty()) return;
    if (notice) notice->text.clear();
    if (resumed && recorder_.Resume()) return;
    recorder_.Begin(static_cast<std::int64_t>(std::time(nullptr)), course);
    ++rideNumber_;
    runSeconds_ = 0;
}

void RunRecording::Save() {
    Ride ride = recorder_.End();
    if (ride.samples.empty()) return;
    AwaitSave();  // one save at a time, in the order the runs ended
    // A ride saved before (its run ended, then was resumed) is written over: one file a ride.
    std::string saved;
    {
        std::lock_guard lock(saved_);
        if (savedRide_ == rideNumber_) saved = lastSaved_;
    }
    const std::string told = SavedText(ride);
    saver_ = std::jthread(
        [this, ride = std::move(ride), folder = folder_, saved, told, number = rideNumber_] {
            std::string error;
            const RideStore store(folder);
            std::optional<std::string> id;
            if (saved.empty()) {
                id = store.Save(ride, error);
            } else if (store.Replace(saved, ride, error)) {
                id = saved;
            }
            std::lock_guard lock(saved_);
            if (id) {
                lastSaved_ = *id;
                savedRide_ = number;
                outcome_ = Outcome{true, told};
            } else {
                outcome_ = Outcome{false, error};
            }
        });
    if (engine().awaitsBackgroundWork()) AwaitSave();
}

// What the log says of a saved ride: its length and distance, nothing of the wall clock.
std::string RunRecording::SavedText(const Ride& ride) {
    const RideTotals totals = Totals(ride);
    char text[64];
    std::snprintf(text, sizeof text, "%lld s, %.2f km",
                  static_cast<long long>(totals.elapsedSeconds), totals.distance / 1000.0);
    return text;
}

void RunRecording::AwaitSave() {
    if (saver_.joinable()) saver_.join();
}

}  // namespace Tarnivo
