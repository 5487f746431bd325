// Frame time, game time and real time of the running engine. A window runs on a real clock, a
// headless run on a fixed clock, so that a headless run repeats exactly. Knows nothing of scenes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace Tarnivo {

// Where frame times come from.
class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since the previous frame (the first call measures from construction).
    virtual double NextFrameTime() = 0;
};

// Every frame lasts exactly `dt` seconds (headless runs, tests).
class FixedClock final : public Clock {
  public:
    explicit FixedClock(double dt) : dt_(dt) {}
    double NextFrameTime() override { return dt_; }

  private:
    double dt_;
};

// Wall-clock frame times, capped so that a stall (a debugger, a dragged window) is not one huge
// step.
class RealClock final : public Clock {
  public:
    explicit RealClock(double maxFrameTime = 0.1);
    double NextFrameTime() override;

  private:
    std::chrono::steady_clock::time_point last_;
    double maxFrameTime_;
};

// What behaviours read: the current frame's time step and the times since start.
class Time {
  public:
    // Frame time in seconds: time since the previous frame.
    float deltaTime() const { return static_cast<float>(deltaTime_); }
    double deltaTimeExact() const { return deltaTime_; }
    // Game time in seconds since the engine started (sum of frame times, exact for a fixed clock).
    double time() const { return time_; }
    // Real (wall-clock) seconds since the engine started.
    double realtimeSinceStartup() const;
    // Frames run so far; the frame being run counts.
    std::int64_t frameCount() const { return frameCount_; }

    // Engine side: begins the next frame with this frame time.
    void Advance(double dt);

  private:
    double deltaTime_ = 0;
    double time_ = 0;
    double fixedStep_ = -1;  // the single dt seen so far, or 0 once frame times vary
    std::int64_t frameCount_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace Tarnivo
