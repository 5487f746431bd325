#include "game/RunRecording.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>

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
}

void RunRecording::OnDestroy() {
    // Quitting (or leaving the scene) in a run: the ride so far is kept.
    if (recorder_.Recording()) Save();
}

void RunRecording::RunStarted(bool resumed) {
    if (folder_.empty()) return;
    if (notice) notice->text.clear();
    if (resumed && recorder_.Resume()) return;
    recorder_.Begin(static_cast<std::int64_t>(std::time(nullptr)), course);
    ++rideNumber_;
    runSeconds_ = 0;
    file_ = std::make_shared<RideFile>();
    file_->waiting.startTime = recorder_.Current().startTime;
    file_->waiting.course = course;
    handedOver_ = 0;
}

void RunRecording::Save() {
    const Ride& ride = recorder_.End();
    if (ride.samples.size() <= handedOver_) return;
    // Only what the writer has not been given: a run end costs the same after an hour's ride.
    {
        std::lock_guard lock(file_->mutex);
        file_->waiting.samples.insert(file_->waiting.samples.end(),
                                      ride.samples.begin() + long(handedOver_), ride.samples.end());
    }
    handedOver_ = ride.samples.size();
    // Saves of one ride queued on a busy disk are one write: it takes whatever is waiting.
    const std::string key = "ride " + std::to_string(reinterpret_cast<std::uintptr_t>(file_.get()));
    engine().writer().Submit(
        [file = file_, folder = folder_, told = SavedText(ride),
         alive = std::weak_ptr<char>(alive_), this]() -> BackgroundWriter::Done {
            Ride more;
            {
                std::lock_guard lock(file->mutex);
                more.startTime = file->waiting.startTime;
                more.course = file->waiting.course;
                more.samples.swap(file->waiting.samples);
            }
            if (more.samples.empty()) return {};  // a save before took them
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
            if (!saved) {
                // They go with the ride's next save, before what comes after them.
                std::lock_guard lock(file->mutex);
                more.samples.insert(more.samples.end(),
                                    std::make_move_iterator(file->waiting.samples.begin()),
                                    std::make_move_iterator(file->waiting.samples.end()));
                file->waiting.samples.swap(more.samples);
            }
            return [this, alive, saved, id = file->id, text = saved ? told : error] {
                // On the main thread, told in the frame after the save (or at the program's end).
                if (saved) {
                    Log::Info("ride saved: " + text);
                } else {
                    Log::Warning("ride not saved: " + text);
                }
                if (alive.expired()) return;
                if (saved) {
                    lastSaved_ = id;
                } else if (notice) {
                    notice->text = "Ride not saved: " + text;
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
