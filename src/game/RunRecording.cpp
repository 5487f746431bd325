#include "game/RunRecording.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "game/Biom.h"
#include "game/GameController.h"
#include "game/SectionFriction.h"
#include "platform/log/Log.h"
#include "rides/FitFile.h"
#include "rides/RideExport.h"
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
      exportFolder(other.exportFolder),
      folder_(other.folder_) {}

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
        runSeconds_ += engine().time().deltaTimeExact();
        RideValues values;
        values.speed = controller->speed;
        // While the link is down the game keeps the rider going at the last speed; the ride
        // keeps no reading of a trainer that is gone, and rides nothing on it.
        values.trainerSpeed.reset();
        if (bridge) {
            if (const BLEServices* link = bridge->link(); link && link->connectedOn) {
                values.trainerSpeed = bridge->trainerRawSpeed();
                // A cross trainer's console tells its own power, step rate, heart rate and
                // energy; the box tells none of them.
                const BLEServices::ConsoleReadings& console = link->console();
                values.power = console.powerW;
                values.cadence = console.stepRate;
                values.heartRate = HeartRateOrNone(console.heartRateBpm);
                values.calories = console.energyKcal;
            }
            values.friction = bridge->frictionLevel();
        }
        // A strap, when one is connected and reads, wins over the console's hand grips.
        if (const HeartRateLink* strap = HeartRateLink::Registered()) {
            if (auto bpm = HeartRateOrNone(strap->Bpm())) values.heartRate = bpm;
        }
        if (sections && sections->section()) values.section = sections->section()->name;
        recorder_.Sample(runSeconds_, Clock(), values);
    }
    if (!running && wasRunning_ && inRun_) Save();
    wasRunning_ = running;
}

void RunRecording::OnDestroy() {
    // Quitting (or leaving the scene) in a run: the ride so far is kept.
    if (inRun_) Save();
}

double RunRecording::Clock() {
    const Time& time = engine().time();
    return engine().awaitsBackgroundWork() ? time.time() : time.realtimeSinceStartup();
}

void RunRecording::TimerStop() {
    if (inRun_) recorder_.TimerStop(Clock());
}

void RunRecording::TimerStart() {
    if (inRun_) recorder_.TimerStart(Clock());
}

void RunRecording::StartLap(const std::string& name) {
    if (inRun_) {
        recorder_.StartLap(Clock(), name);
    } else if (!folder_.empty()) {
        pendingLap_ = name;
    }
}

void RunRecording::RunStarted(bool resumed) {
    if (folder_.empty()) return;
    if (notice) notice->text.clear();
    inRun_ = true;
    if (!resumed || !recorder_.TimerStart(Clock())) {
        recorder_.Begin(static_cast<std::int64_t>(std::time(nullptr)), course, Clock());
        ++rideNumber_;
        runSeconds_ = 0;
        file_ = std::make_shared<RideFile>();
        file_->waiting.startTime = recorder_.Current().startTime;
        file_->waiting.course = course;
        handedOver_ = 0;
        eventsHandedOver_ = 0;
    }
    if (pendingLap_) recorder_.StartLap(Clock(), *pendingLap_);
    pendingLap_.reset();
}

void RunRecording::Save() {
    inRun_ = false;
    pendingLap_.reset();
    const Ride& ride = recorder_.End(Clock());
    // A run that ended before its second second (a fall at the start) is no ride to keep; a
    // Replay of it goes on in the same ride, and that may be.
    if (ride.samples.size() < 2) {
        Log::Info("ride too short to keep");
        return;
    }
    if (ride.samples.size() <= handedOver_ && ride.events.size() <= eventsHandedOver_) return;
    // Only what the writer has not been given: a run end costs the same after an hour's ride.
    {
        std::lock_guard lock(file_->mutex);
        file_->waiting.samples.insert(file_->waiting.samples.end(),
                                      ride.samples.begin() + long(handedOver_), ride.samples.end());
        file_->waiting.events.insert(file_->waiting.events.end(),
                                     ride.events.begin() + long(eventsHandedOver_),
                                     ride.events.end());
    }
    handedOver_ = ride.samples.size();
    eventsHandedOver_ = ride.events.size();
    // Saves of one ride queued on a busy disk are one write: it takes whatever is waiting.
    const std::string key = "ride " + std::to_string(reinterpret_cast<std::uintptr_t>(file_.get()));
    engine().writer().Submit(
        [file = file_, folder = folder_, exportFolder = exportFolder, told = SavedText(ride),
         alive = std::weak_ptr<char>(alive_), this]() -> BackgroundWriter::Done {
            Ride more;
            {
                std::lock_guard lock(file->mutex);
                more.startTime = file->waiting.startTime;
                more.course = file->waiting.course;
                more.samples.swap(file->waiting.samples);
                more.events.swap(file->waiting.events);
            }
            if (more.samples.empty() && more.events.empty()) return {};  // a save before took them
            const RideStore store(folder);
            std::string error;
            bool saved = false;
            if (file->id.empty()) {
                if (auto id = store.Save(more, error, &file->size)) {
                    file->id = *id;
                    saved = true;
                }
            } else {
                saved = store.Append(file->id, more, file->size, error);
            }
            std::string exportError;
            if (saved && !exportFolder.empty()) {
                // The whole ride, written again: a fitness site's sync tool takes the file as it
                // is.
                file->whole.startTime = more.startTime;
                file->whole.course = more.course;
                file->whole.samples.insert(file->whole.samples.end(), more.samples.begin(),
                                           more.samples.end());
                file->whole.events.insert(file->whole.events.end(), more.events.begin(),
                                          more.events.end());
                const std::string path = exportFolder + "/" + file->id + ".fit";
                bool exists = false;
                exportError = WriteRideExport(store, path, EncodeFit(file->whole), true, exists);
                if (!exportError.empty()) exportError = "cannot write " + path + ": " + exportError;
            }
            if (!saved) {
                // They go with the ride's next save, before what comes after them.
                std::lock_guard lock(file->mutex);
                more.samples.insert(more.samples.end(),
                                    std::make_move_iterator(file->waiting.samples.begin()),
                                    std::make_move_iterator(file->waiting.samples.end()));
                file->waiting.samples.swap(more.samples);
                more.events.insert(more.events.end(),
                                   std::make_move_iterator(file->waiting.events.begin()),
                                   std::make_move_iterator(file->waiting.events.end()));
                file->waiting.events.swap(more.events);
            }
            return [this, alive, saved, id = file->id, text = saved ? told : error,
                    exportError = std::move(exportError)] {
                // On the main thread, told in the frame after the save (or at the program's end).
                if (saved) {
                    Log::Info("ride saved: " + text);
                } else {
                    Log::Warning("ride not saved: " + text);
                }
                if (!exportError.empty()) Log::Warning("ride not exported: " + exportError);
                if (alive.expired()) return;
                if (saved) lastSaved_ = id;
                if (!saved && notice) {
                    notice->text = "Ride not saved: " + text;
                } else if (!exportError.empty() && notice) {
                    notice->text = "Ride not exported: " + exportError;
                }
            };
        },
        key);
}

// What the log says of a saved ride: its length and distance, nothing of the wall clock.
std::string RunRecording::SavedText(const Ride& ride) {
    const RideTotals totals = Totals(ride);
    char text[64];
    std::snprintf(text, sizeof text, "%lld s, %.2f km",
                  static_cast<long long>(totals.elapsedSeconds), totals.distance / 1000.0);
    return text;
}

}  // namespace Tarnivo
