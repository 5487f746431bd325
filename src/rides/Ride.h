// A recorded ride: the samples of the runs of one ride, one a second of run time, each stamped with
// the time it was taken, the timer's stops and starts (a fall and its Replay, a pause) and the laps
// marked in it (a workout's steps), and the recorder the game drives frame by frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tarnivo {

// The highest heart rate and friction level a ride file holds.
inline constexpr int kMaxHeartRate = 255;
inline constexpr int kMaxFriction = 1000;
// The highest power (watts), step rate (steps a minute) and expended energy (kcal) a ride file
// holds: what the console's fields can say.
inline constexpr int kMaxPower = 4000;
inline constexpr int kMaxCadence = 255;
inline constexpr int kMaxCalories = 65535;

// The rates a heart beats at, in beats a minute. A strap's reading outside them is no rate: one
// of 0 has lost contact, and a two-byte field can say anything up to 65535.
inline constexpr int kLowestHeartRate = 20;
inline constexpr int kHighestHeartRate = 250;
// The reading when a heart can beat so, else none.
std::optional<int> HeartRateOrNone(std::optional<int> bpm);

struct RideSample {
    int64_t time = 0;     // UTC, seconds since 1970: when the sample was taken
    double distance = 0;  // metres ridden since the start (the integral of `speed` on the trainer)
    double speed = 0;     // the rider's speed, m/s
    // The trainer's own speed reading, in its raw units; none while the trainer was not
    // connected (the rider moved on at its last speed, but nothing was ridden).
    std::optional<double> trainerSpeed = 0.0;
    int friction = 0;              // the friction level the trainer was set to
    std::optional<int> heartRate;  // beats a minute; only with a heart-rate strap
    std::string section;           // the course section the rider was in
    std::optional<int> power;      // watts, the console's instantaneous power
    std::optional<int> cadence;    // steps a minute, the console's step rate
    // kcal, the console's expended energy as it counts it (from its own start, not the ride's).
    std::optional<int> calories;
};

// What happened to the ride's timer, and where a lap begins. A ride without events (a file of
// before) ran one timer from its first sample to its last, as one lap.
enum class RideEventKind { TimerStart, TimerStop, Lap };
struct RideEvent {
    int64_t time = 0;  // UTC, seconds since 1970
    RideEventKind kind = RideEventKind::TimerStart;
    std::string name;  // a lap's name (may be empty)
};

struct Ride {
    int64_t startTime = 0;  // UTC, seconds since 1970
    std::string course;
    std::vector<RideSample> samples;
    std::vector<RideEvent> events;  // in time order
};

// The totals of a ride (or of one of its laps), as the list and the exports show them.
struct RideTotals {
    int64_t startTime = 0;       // UTC: the first sample's time (the ride's start without one)
    int64_t endTime = 0;         // UTC: the last sample's time, or the timer's last stop after it
    int64_t elapsedSeconds = 0;  // from the start to the end
    int64_t timerSeconds = 0;    // of those, the seconds the timer ran
    double distance = 0;         // metres ridden
    double averageSpeed = 0;     // distance over timer time (0 for a ride of one sample)
    double maxSpeed = 0;         // over the samples with a trainer reading
    std::optional<int> averageHeartRate;  // over the samples that have one
    std::optional<int> maxHeartRate;
    std::optional<int> averagePower;  // watts, over the samples that have a reading
    std::optional<int> maxPower;
    std::optional<int> averageCadence;  // steps a minute, likewise
    std::optional<int> maxCadence;
    std::optional<int> calories;  // kcal the console counted, when it tells them
};

RideTotals Totals(const Ride& ride);

// One lap of a ride: from a lap mark (the ride's start for the first) to the next one.
struct RideLap {
    std::string name;
    std::size_t firstSample = 0, endSample = 0;  // the samples [first, end) taken in the lap
    RideTotals totals;
};
// The ride's laps, one when no lap was marked; none for a ride without samples.
std::vector<RideLap> Laps(const Ride& ride);

// The stretches of the ride the timer ran, [start, stop] in UTC seconds, in time order.
std::vector<std::pair<int64_t, int64_t>> TimerSpans(const Ride& ride);

// What the game knows of the rider at one frame.
struct RideValues {
    double speed = 0;
    std::optional<double> trainerSpeed = 0.0;  // none: the trainer is not connected
    int friction = 0;
    std::optional<int> heartRate;
    std::string section;
    std::optional<int> power;     // watts; none without a console that tells it
    std::optional<int> cadence;   // steps a minute
    std::optional<int> calories;  // kcal, the console's expended energy
};

// Turns the frames of a run into a ride. Sample is called every frame with the run's game time;
// it keeps one sample per whole second of game time: the sample of second n is taken at the first
// frame at or after n seconds, with that frame's values and the distance ridden up to n seconds
// exactly (a frame that spans several whole seconds gives one sample for each). The distance is
// the integral of the rider's speed: each frame's speed over the game time since the frame before,
// while the trainer is connected (a frame without a trainer reading rides nothing, though the game
// moves the rider on).
// Sample does no file I/O and allocates only as the sample list grows.
//
// Each sample is stamped with the clock: `clock` seconds (the caller's, rising: the wall clock in a
// run in real time, the game clock headless, which also runs while the run is stopped) after the
// `clock` given to Begin, rounded to a whole second and always after the sample before. So a ride
// that was stopped shows the time it was stopped between its samples.
//
// A resumed run continues its ride: Resume reopens the ride End finished, and run time goes on
// from where it was (samples for seconds already recorded are not taken again); the time between
// the last frame before End and the first after Resume adds no distance. Begin starts a new ride.
// The timer starts with Begin, stops with TimerStop and End and starts again with TimerStart and
// Resume: each is an event of the ride at that clock time. The forms without a clock (tests of
// one run) take the run time for the clock.
class RideRecorder {
  public:
    void Begin(int64_t startTime, std::string course, double clock = 0);
    void Sample(double runSeconds, double clock, const RideValues& values);
    void Sample(double runSeconds, const RideValues& values) {
        Sample(runSeconds, runSeconds, values);
    }
    // Stops the timer (a pause): no samples until TimerStart. Nothing when it is stopped.
    void TimerStop(double clock);
    // Starts the stopped timer again; false when there is no ride to go on with (nothing begun).
    bool TimerStart(double clock);
    // A lap begins at `clock` (a workout's step); the samples from here on are in it.
    void StartLap(double clock, std::string name);
    // TimerStart at the last clock seen.
    bool Resume() { return TimerStart(lastClock_); }
    // The ride so far (valid until the next Begin or Sample), the timer stopped (at the clock
    // given, else the last seen); the recorder takes no samples until Resume or Begin.
    const Ride& End(double clock);
    const Ride& End() { return End(lastClock_); }

    // Whether samples are taken: a ride begun and its timer running.
    bool Recording() const { return recording_; }
    bool Begun() const { return begun_; }
    const Ride& Current() const { return ride_; }

  private:
    // The whole second of the ride (UTC) for `clock`, not before `notBefore`.
    int64_t Stamp(double clock, int64_t notBefore) const;
    void Event(double clock, RideEventKind kind, std::string name = {});

    Ride ride_;
    bool begun_ = false;
    bool recording_ = false;
    std::optional<double> lastSeconds_;  // run time of the frame before, while recording
    double distance_ = 0;                // ridden up to lastSeconds_
    int64_t nextSecond_ = 0;             // the whole second of run time the next sample is for
    double clockAtStart_ = 0;            // the clock given to Begin
    double lastClock_ = 0;               // the last clock given
};

}  // namespace Tarnivo
