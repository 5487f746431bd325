#include "platform/time/Time.h"

#include <algorithm>

namespace Tarnivo {

RealClock::RealClock(double maxFrameTime)
    : last_(std::chrono::steady_clock::now()), maxFrameTime_(maxFrameTime) {}

double RealClock::NextFrameTime() {
    auto now = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return std::clamp(dt, 0.0, maxFrameTime_);
}

double Time::realtimeSinceStartup() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Time::Advance(double dt) {
    deltaTime_ = dt;
    ++frameCount_;
    // With one constant step, game time is frames x step rather than a running sum, so that 30
    // frames of 1/60 s are exactly 0.5 s and timed waits end on the frame a reader expects.
    if (fixedStep_ < 0) fixedStep_ = dt;
    if (fixedStep_ > 0 && dt != fixedStep_) fixedStep_ = 0;
    time_ = fixedStep_ > 0 ? static_cast<double>(frameCount_) * fixedStep_ : time_ + dt;
}

}  // namespace Tarnivo
