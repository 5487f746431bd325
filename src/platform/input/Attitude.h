// The gyroscope's attitude behind one seam: a phone build plugs its sensor in as an
// AttitudeSource; the desktop has the VirtualPhone, tilted with two keys or a mouse drag and
// turned into the attitude quaternion of the device frame (x to the screen's right edge, y to its
// top edge, z out of the screen; right-handed), so tilt steering runs as it does on a phone.
// Pure input logic: no window, no scene.
#pragma once

#include <optional>

#include "platform/math/Quaternion.h"

namespace Tarnivo {

// Where the attitude of each frame comes from.
class AttitudeSource {
  public:
    virtual ~AttitudeSource() = default;
    // The device's attitude now.
    virtual Quaternion Attitude() const = 0;
};

// The attitude of an upright phone turned about the axis through its screen by `clockwiseDegrees`
// (clockwise as the player looking at the screen sees it; 0 is kUprightAttitude).
Quaternion AttitudeFromRoll(float clockwiseDegrees);

// A phone that is not there: held upright and turned like a steering wheel from the keyboard or
// the mouse.
class VirtualPhone final : public AttitudeSource {
  public:
    // The keys tilt gently, about as far as the course's bends need: the rider turns by
    // (speed x 5 + 15) x roll / 90 degrees a second, so following a bend of 63 to 76 m radius at
    // riding pace (10 to 11 m/s) takes a roll of 10 to 13 degrees. Capped at 12, a key held from a
    // bend's start until the road straightens keeps the rider on the road; from a cap of about 15
    // on, no such hold does: the rider turns faster than the road and crosses its inside edge. Half
    // a second to the cap: a tap turns the phone a little, not all the way. A mouse drag reaches
    // the same cap.
    static constexpr float kMaxRollDegrees = 12.0f;
    static constexpr float kTiltDegreesPerSecond = 24.0f;  // while a tilt key is held
    static constexpr float kEaseBackSeconds = 0.3f;        // back to upright once released

    // Advances by dt seconds with the tilt keys (left: anticlockwise, right: clockwise) held or
    // not. A drag in progress overrides the keys.
    void Step(float dt, bool tiltLeft, bool tiltRight);
    // A drag sets the roll directly (degrees, clockwise positive, clamped); nullopt ends it.
    void SetDrag(std::optional<float> clockwiseDegrees);
    // Kept upright whatever is pressed (--no-gyro).
    void SetLocked(bool locked);

    float roll() const { return roll_; }
    Quaternion Attitude() const override { return AttitudeFromRoll(roll_); }

  private:
    float roll_ = 0;
    float easeFrom_ = 0;   // the roll when the keys were released
    float easeTime_ = -1;  // seconds since release; < 0: not easing
    std::optional<float> drag_;
    bool locked_ = false;
};

}  // namespace Tarnivo
