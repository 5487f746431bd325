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

float ApplyDeadZone(float deflection, float deadZone) {
    const float size = std::abs(deflection);
    if (!(size > deadZone) || deadZone >= 1.0f) return 0.0f;
    return std::copysign(std::min(1.0f, (size - deadZone) / (1.0f - deadZone)), deflection);
}

void VirtualPhone::SetStick(float deflection) {
    stick_ = std::clamp(deflection, -1.0f, 1.0f);
}

void VirtualPhone::SetGyroRate(std::optional<float> clockwiseDegreesPerSecond) {
    if (!clockwiseDegreesPerSecond && gyroRate_) {
        // The controller went away: its roll goes with it, and the phone eases upright.
        gyroRoll_ = 0;
        easeTime_ = -1;
    }
    gyroRate_ = clockwiseDegreesPerSecond;
}

void VirtualPhone::RecentreGyro() {
    gyroRoll_ = 0;
    easeTime_ = -1;
}

float VirtualPhone::Rest() const {
    return std::clamp(gyroRoll_, -kGyroShownRollDegrees, kGyroShownRollDegrees);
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
        gyroRoll_ = 0;
    }
}

void VirtualPhone::Step(float dt, bool tiltLeft, bool tiltRight) {
    if (locked_) return;
    bool gyroTurning = false;
    if (gyroRate_) {
        const float rate = *gyroRate_;
        if (std::abs(rate) >= kGyroStillDegreesPerSecond) {
            gyroRoll_ =
                std::clamp(gyroRoll_ + rate * dt, -kGyroMaxRollDegrees, kGyroMaxRollDegrees);
        }
        gyroTurning = std::abs(rate) >= kGyroTakeOverDegreesPerSecond;
    }
    if (drag_) {
        roll_ = *drag_;
        easeTime_ = -1;
        return;
    }
    if (gyroTurning) {
        roll_ = Rest();
        easeTime_ = -1;
        return;
    }
    if (stick_ != 0) {
        roll_ = stick_ * kMaxRollDegrees;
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
    const float rest = Rest();
    if (roll_ == rest) return;
    if (easeTime_ < 0) {
        easeFrom_ = roll_;
        easeTime_ = 0;
    }
    // Smooth back over kEaseBackSeconds, like a wheel let go; once there, a controller's roll
    // that still creeps is followed as it goes.
    easeTime_ += dt;
    const float t = std::min(1.0f, easeTime_ / kEaseBackSeconds);
    const float eased = 1.0f - (1.0f - t) * (1.0f - t);
    roll_ = t >= 1.0f ? rest : rest + (easeFrom_ - rest) * (1.0f - eased);
}

}  // namespace Tarnivo
