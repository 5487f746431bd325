// A recorded ride: the samples of one run of the game, one a second of game time, and the
// recorder the game drives frame by frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tarnivo {

// The highest heart rate and friction level a ride file holds.
inline constexpr int kMaxHeartRate = 255;
inline constexpr int kMaxFriction = 1000;

// The rates a heart beats at, in beats a minute. A strap's reading outside them is no rate: one
// of 0 has lost contact, and a two-byte field can say anything up to 65535.
inline constexpr int kLowestHeartRate = 20;
inline constexpr int kHighestHeartRate = 250;
// The reading when a heart can beat so, else none.
std::optional<int> HeartRateOrNone(std::optional<int> bpm);

struct RideSample {
    int64_t time = 0;     // UTC wall clock, seconds since 1970: the start plus game seconds
    double distance = 0;  // metres ridden since the start (the integral of `speed` on the trainer)
    double speed = 0;     // the rider's speed, m/s
    // The trainer's own speed reading, in its raw units; none while the trainer was not
    // connected (the rider moved on at its last speed, but nothing was ridden).
    std::optional<double> trainerSpeed = 0.0;
    int friction = 0;              // the friction level the trainer was set to
    std::optional<int> heartRate;  // beats a minute; only with a heart-rate strap
    std::string section;           // the course section the rider was in
};

struct Ride {
    int64_t startTime = 0;  // UTC, seconds since 1970
    std::string course;
    std::vector<RideSample> samples;
};

// The totals of a ride, as the list and the exports show them.
struct RideTotals {
    int64_t elapsedSeconds = 0;           // from the first sample to the last
    double distance = 0;                  // metres, the last sample's
    double averageSpeed = 0;              // distance over elapsed time (0 for a ride of one sample)
    double maxSpeed = 0;                  // over the samples with a trainer reading
    std::optional<int> averageHeartRate;  // over the samples that have one
    std::optional<int> maxHeartRate;
};

RideTotals Totals(const Ride& ride);

// What the game knows of the rider at one frame.
struct RideValues {
    double speed = 0;
    std::optional<double> trainerSpeed = 0.0;  // none: the trainer is not connected
    int friction = 0;
    std::optional<int> heartRate;
    std::string section;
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
// A resumed run continues its ride: Resume reopens the ride End finished, and game time goes on
// from where it was (samples for seconds already recorded are not taken again); the time between
// the last frame before End and the first after Resume adds no distance. Begin starts a new ride.
class RideRecorder {
  public:
    void Begin(int64_t startTime, std::string course);
    void Sample(double gameSeconds, const RideValues& values);
    // False when there is no ride to resume (nothing begun).
    bool Resume();
    // The ride so far (valid until the next Begin or Sample); the recorder stops taking samples
    // until Resume or Begin.
    const Ride& End();

    bool Recording() const { return recording_; }
    const Ride& Current() const { return ride_; }

  private:
    Ride ride_;
    bool begun_ = false;
    bool recording_ = false;
    std::optional<double> lastSeconds_;  // game time of the frame before, while recording
    double distance_ = 0;                // ridden up to lastSeconds_
    int64_t nextSecond_ = 0;             // the whole second the next sample is for
};

}  // namespace Tarnivo
