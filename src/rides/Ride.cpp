#include "rides/Ride.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Tarnivo {

std::optional<int> HeartRateOrNone(std::optional<int> bpm) {
    if (bpm && *bpm >= kLowestHeartRate && *bpm <= kHighestHeartRate) return bpm;
    return std::nullopt;
}

RideTotals Totals(const Ride& ride) {
    RideTotals totals;
    if (ride.samples.empty()) return totals;
    totals.elapsedSeconds = ride.samples.back().time - ride.samples.front().time;
    totals.distance = ride.samples.back().distance;
    if (totals.elapsedSeconds > 0) {
        totals.averageSpeed = totals.distance / double(totals.elapsedSeconds);
    }
    int64_t heartSum = 0;
    int heartCount = 0;
    for (const auto& s : ride.samples) {
        if (s.trainerSpeed) totals.maxSpeed = std::max(totals.maxSpeed, s.speed);
        if (s.heartRate) {
            heartSum += *s.heartRate;
            ++heartCount;
            totals.maxHeartRate = std::max(totals.maxHeartRate.value_or(0), *s.heartRate);
        }
    }
    if (heartCount > 0) {
        totals.averageHeartRate = int(std::lround(double(heartSum) / heartCount));
    }
    return totals;
}

void RideRecorder::Begin(int64_t startTime, std::string course) {
    ride_ = Ride{};
    ride_.startTime = startTime;
    ride_.course = std::move(course);
    // An hour's ride without growing the list in a frame.
    ride_.samples.reserve(3600);
    begun_ = true;
    recording_ = true;
    lastSeconds_.reset();
    distance_ = 0;
    nextSecond_ = 0;
}

void RideRecorder::Sample(double gameSeconds, const RideValues& values) {
    if (!recording_ || !std::isfinite(gameSeconds) || gameSeconds < 0) return;
    const double speed = std::isfinite(values.speed) ? std::max(values.speed, 0.0) : 0.0;
    // The box's reading is a signed number; a ride file holds 0 or more (a file with less would
    // not read back).
    std::optional<double> trainerSpeed;
    if (values.trainerSpeed) {
        trainerSpeed =
            std::isfinite(*values.trainerSpeed) ? std::max(*values.trainerSpeed, 0.0) : 0.0;
    }
    // Without the trainer the game keeps the rider going at the last speed, but nobody rides.
    const double ridden = trainerSpeed ? speed : 0.0;
    // Time going back (a frame out of order) adds nothing.
    const double from = lastSeconds_ ? std::min(*lastSeconds_, gameSeconds) : gameSeconds;
    while (double(nextSecond_) <= gameSeconds) {
        RideSample s;
        s.time = ride_.startTime + nextSecond_;
        s.distance = distance_ + ridden * std::max(0.0, double(nextSecond_) - from);
        s.speed = speed;
        s.trainerSpeed = trainerSpeed;
        s.friction = std::clamp(values.friction, 0, kMaxFriction);
        s.heartRate = HeartRateOrNone(values.heartRate);
        s.section = values.section;
        ride_.samples.push_back(std::move(s));
        ++nextSecond_;
    }
    distance_ += ridden * (gameSeconds - from);
    lastSeconds_ = gameSeconds;
}

bool RideRecorder::Resume() {
    if (!begun_) return false;
    recording_ = true;
    lastSeconds_.reset();
    return true;
}

const Ride& RideRecorder::End() {
    recording_ = false;
    lastSeconds_.reset();
    return ride_;
}

}  // namespace Tarnivo
