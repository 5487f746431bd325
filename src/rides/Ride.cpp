#include "rides/Ride.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Tarnivo {

std::optional<int> HeartRateOrNone(std::optional<int> bpm) {
    if (bpm && *bpm >= kLowestHeartRate && *bpm <= kHighestHeartRate) return bpm;
    return std::nullopt;
}

std::vector<std::pair<int64_t, int64_t>> TimerSpans(const Ride& ride) {
    std::vector<std::pair<int64_t, int64_t>> spans;
    if (ride.samples.empty()) return spans;
    const int64_t first = ride.samples.front().time, last = ride.samples.back().time;
    std::optional<int64_t> since;  // while the timer runs: when it started
    bool told = false;             // whether the ride says anything of its timer
    for (const RideEvent& e : ride.events) {
        if (e.kind == RideEventKind::TimerStart) {
            told = true;
            if (!since) since = e.time;
        } else if (e.kind == RideEventKind::TimerStop) {
            told = true;
            // A stop before anything started (a file that begins with one) stops a timer that
            // ran from the first sample.
            const int64_t from = since.value_or(first);
            if (since || spans.empty()) spans.emplace_back(from, std::max(from, e.time));
            since.reset();
        }
    }
    if (!told) return {{first, last}};
    if (since) spans.emplace_back(*since, std::max(*since, last));
    return spans;
}

namespace {

template <typename T>
struct Stat {
    int64_t sum = 0;
    int count = 0;
    std::optional<T> max;
    void Add(std::optional<T> v) {
        if (!v) return;
        sum += *v;
        ++count;
        max = std::max(max.value_or(*v), *v);
    }
    std::optional<int> Average() const {
        if (count == 0) return std::nullopt;
        return int(std::lround(double(sum) / count));
    }
};

// The totals of the samples [first, end) over the time from `from` to `to`.
RideTotals RangeTotals(const Ride& ride, const std::vector<std::pair<int64_t, int64_t>>& spans,
                       std::size_t first, std::size_t end, int64_t from, int64_t to) {
    RideTotals totals;
    totals.startTime = from;
    totals.endTime = std::max(from, to);
    totals.elapsedSeconds = totals.endTime - from;
    for (const auto& [a, b] : spans) {
        totals.timerSeconds +=
            std::max<int64_t>(0, std::min(b, totals.endTime) - std::max(a, from));
    }
    if (first >= end) return totals;
    const double before = first > 0 ? ride.samples[first - 1].distance : 0.0;
    totals.distance = std::max(0.0, ride.samples[end - 1].distance - before);
    if (totals.timerSeconds > 0)
        totals.averageSpeed = totals.distance / double(totals.timerSeconds);
    Stat<int> heart, power, cadence;
    // The console counts energy from its own start and may begin again at 0: what it adds from
    // one reading to the next is what the ride expended.
    std::optional<int> lastCalories;
    for (std::size_t i = first > 0 ? first - 1 : 0; i < end; ++i) {
        const RideSample& s = ride.samples[i];
        if (s.calories) {
            if (i >= first && lastCalories) {
                totals.calories =
                    totals.calories.value_or(0) + std::max(0, *s.calories - *lastCalories);
            } else if (i >= first) {
                totals.calories = totals.calories.value_or(0);
            }
            lastCalories = s.calories;
        }
        if (i < first) continue;
        if (s.trainerSpeed) totals.maxSpeed = std::max(totals.maxSpeed, s.speed);
        heart.Add(s.heartRate);
        power.Add(s.power);
        cadence.Add(s.cadence);
    }
    totals.averageHeartRate = heart.Average();
    totals.maxHeartRate = heart.max;
    totals.averagePower = power.Average();
    totals.maxPower = power.max;
    totals.averageCadence = cadence.Average();
    totals.maxCadence = cadence.max;
    return totals;
}

// The ride's end: its last sample, or the timer's stop after it.
int64_t EndTime(const Ride& ride) {
    int64_t end = ride.samples.back().time;
    for (const RideEvent& e : ride.events) {
        if (e.kind == RideEventKind::TimerStop) end = std::max(end, e.time);
    }
    return end;
}

}  // namespace

RideTotals Totals(const Ride& ride) {
    if (ride.samples.empty()) {
        RideTotals totals;
        totals.startTime = totals.endTime = ride.startTime;
        return totals;
    }
    return RangeTotals(ride, TimerSpans(ride), 0, ride.samples.size(), ride.samples.front().time,
                       EndTime(ride));
}

std::vector<RideLap> Laps(const Ride& ride) {
    std::vector<RideLap> laps;
    if (ride.samples.empty()) return laps;
    const auto spans = TimerSpans(ride);
    const int64_t rideEnd = EndTime(ride);
    // Where each lap begins and its name; a mark at or before the first sample names the first.
    std::vector<std::pair<int64_t, std::string>> marks{{ride.samples.front().time, {}}};
    for (const RideEvent& e : ride.events) {
        if (e.kind != RideEventKind::Lap) continue;
        if (e.time <= marks.back().first) {
            marks.back().second = e.name;
        } else if (e.time <= rideEnd) {
            marks.emplace_back(e.time, e.name);
        }
    }
    std::size_t sample = 0;
    std::vector<int64_t> ends;  // where each lap's time ends
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const int64_t to = i + 1 < marks.size() ? marks[i + 1].first : rideEnd;
        const std::size_t first = sample;
        while (sample < ride.samples.size() &&
               (i + 1 == marks.size() || ride.samples[sample].time < to)) {
            ++sample;
        }
        // A lap no sample was taken in (a step shorter than a second, a mark while stopped) has
        // nothing to tell: its time goes with the lap before.
        if (sample == first) {
            if (!ends.empty()) ends.back() = to;
            continue;
        }
        RideLap lap;
        lap.name = marks[i].second;
        lap.firstSample = first;
        lap.endSample = sample;
        lap.totals.startTime = marks[i].first;
        laps.push_back(std::move(lap));
        ends.push_back(to);
    }
    for (std::size_t i = 0; i < laps.size(); ++i) {
        RideLap& lap = laps[i];
        lap.totals =
            RangeTotals(ride, spans, lap.firstSample, lap.endSample, lap.totals.startTime, ends[i]);
    }
    return laps;
}

void RideRecorder::Begin(int64_t startTime, std::string course, double clock) {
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
    clockAtStart_ = std::isfinite(clock) ? clock : 0;
    lastClock_ = clockAtStart_;
    Event(clock, RideEventKind::TimerStart);
}

int64_t RideRecorder::Stamp(double clock, int64_t notBefore) const {
    const double since = std::clamp(clock - clockAtStart_, 0.0, double(int64_t(1) << 31));
    return std::max(ride_.startTime + int64_t(std::llround(since)), notBefore);
}

void RideRecorder::Event(double clock, RideEventKind kind, std::string name) {
    if (std::isfinite(clock)) lastClock_ = std::max(lastClock_, clock);
    int64_t notBefore = ride_.startTime;
    if (!ride_.samples.empty()) {
        // A stop comes after the sample it ends on; a start or a lap is before the next sample.
        notBefore = ride_.samples.back().time + (kind == RideEventKind::TimerStop ? 0 : 1);
    }
    if (!ride_.events.empty()) notBefore = std::max(notBefore, ride_.events.back().time);
    ride_.events.push_back({Stamp(lastClock_, notBefore), kind, std::move(name)});
}

void RideRecorder::TimerStop(double clock) {
    if (!recording_) return;
    Event(clock, RideEventKind::TimerStop);
    recording_ = false;
    lastSeconds_.reset();
}

bool RideRecorder::TimerStart(double clock) {
    if (!begun_) return false;
    if (recording_) return true;
    Event(clock, RideEventKind::TimerStart);
    recording_ = true;
    lastSeconds_.reset();
    return true;
}

void RideRecorder::StartLap(double clock, std::string name) {
    if (!begun_) return;
    Event(clock, RideEventKind::Lap, std::move(name));
}

void RideRecorder::Sample(double runSeconds, double clock, const RideValues& values) {
    if (!recording_ || !std::isfinite(runSeconds) || runSeconds < 0) return;
    if (std::isfinite(clock)) lastClock_ = std::max(lastClock_, clock);
    const double speed = std::isfinite(values.speed) ? std::max(values.speed, 0.0) : 0.0;
    // The box's reading is a signed number; a ride file holds 0 or more (a file with less would
    // not read back).
    std::optional<double> trainerSpeed;
    if (values.trainerSpeed) {
        trainerSpeed =
            std::isfinite(*values.trainerSpeed) ? std::max(*values.trainerSpeed, 0.0) : 0.0;
    }
    const auto level = [](std::optional<int> v, int max) -> std::optional<int> {
        if (!v || *v < 0) return std::nullopt;
        return std::min(*v, max);
    };
    // Without the trainer the game keeps the rider going at the last speed, but nobody rides.
    const double ridden = trainerSpeed ? speed : 0.0;
    // Time going back (a frame out of order) adds nothing.
    const double from = lastSeconds_ ? std::min(*lastSeconds_, runSeconds) : runSeconds;
    while (double(nextSecond_) <= runSeconds) {
        RideSample s;
        // Events are stamped no earlier than the last sample: samples come after them.
        int64_t notBefore = ride_.samples.empty() ? ride_.startTime : ride_.samples.back().time + 1;
        if (!ride_.events.empty()) notBefore = std::max(notBefore, ride_.events.back().time);
        // Second n of the run came (runSeconds - n) before this frame's clock.
        s.time = Stamp(lastClock_ - (runSeconds - double(nextSecond_)), notBefore);
        s.distance = distance_ + ridden * std::max(0.0, double(nextSecond_) - from);
        s.speed = speed;
        s.trainerSpeed = trainerSpeed;
        s.friction = std::clamp(values.friction, 0, kMaxFriction);
        s.heartRate = HeartRateOrNone(values.heartRate);
        s.section = values.section;
        s.power = level(values.power, kMaxPower);
        s.cadence = level(values.cadence, kMaxCadence);
        s.calories = level(values.calories, kMaxCalories);
        ride_.samples.push_back(std::move(s));
        ++nextSecond_;
    }
    distance_ += ridden * (runSeconds - from);
    lastSeconds_ = runSeconds;
}

const Ride& RideRecorder::End(double clock) {
    TimerStop(clock);
    recording_ = false;
    lastSeconds_.reset();
    return ride_;
}

}  // namespace Tarnivo
