#include "platform/input/Attitude.h"

#include <algorithm>
#include <cmath>

#include "platform/input/Input.h"

namespace Tarnivo {

Quaternion AttitudeFromRoll(float clockwiseDegrees) {
    // Turning clockwise as seen from the front is a negative turn about the screen's own z (out
    // of the screen, right-handed), applied in the device's frame after holding it upright.
    const float half = -clockwiseDegrees * 3.14159265f / 360.0f;
    const Quaternion turn{0, 0, std::sin(half), std::cos(half)};
    return kUprightAttitude * turn;
}

void VirtualPhone::SetDrag(std::optional<float> clockwiseDegrees) {
    if (clockwiseDegrees) {
        drag_ = std::clamp(*clockwiseDegrees, -kMaxRollDegrees, kMaxRollDegrees);
    } else {
        if (drag_) {
            easeFrom_ = roll_;
            easeTime_ = 0;
        }
        drag_.reset();
    }
}

void VirtualPhone::SetLocked(bool locked) {
    locked_ = locked;
    if (locked) {
        roll_ = 0;
        drag_.reset();
        easeTime_ = -1;
    }
}

void VirtualPhone::Step(float dt, bool tiltLeft, bool tiltRight) {
    if (locked_) return;
    if (drag_) {
        roll_ = *drag_;
        easeTime_ = -1;
        return;
    }
    const int direction = (tiltRight ? 1 : 0) - (tiltLeft ? 1 : 0);
    if (direction != 0) {
        roll_ = std::clamp(roll_ + float(direction) * kTiltDegreesPerSecond * dt, -kMaxRollDegrees,
                           kMaxRollDegrees);
        easeTime_ = -1;
        return;
    }
    if (roll_ == 0) return;
    if (easeTime_ < 0) {
        easeFrom_ = roll_;
        easeTime_ = 0;
    }
    // Smooth back to upright over kEaseBackSeconds, like a wheel let go.
    easeTime_ += dt;
    const float t = std::min(1.0f, easeTime_ / kEaseBackSeconds);
    const float eased = 1.0f - (1.0f - t) * (1.0f - t);
    roll_ = t >= 1.0f ? 0.0f : easeFrom_ * (1.0f - eased);
}

}  // namespace Tarnivo
