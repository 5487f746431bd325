// The gyroscope's attitude behind one seam: a phone build plugs its sensor in as an
// AttitudeSource; the desktop has the VirtualPhone, tilted with two keys or a mouse drag and
// turned into the attitude quaternion of the device frame (x to the screen's right edge, y to its
// top edge, z out of the screen; right-handed), so tilt steering runs as it does on a phone. A
// gamepad feeds the same phone: its stick sets the roll, its gyroscope turns it.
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

// A stick's deflection (-1 to 1) with a dead zone of `deadZone` (0 to 1) around its centre: 0
// inside it, then growing evenly to +-1 at full deflection, so the roll does not jump at its edge.
float ApplyDeadZone(float deflection, float deadZone);

// A phone that is not there: held upright and turned like a steering wheel from the keyboard, the
// mouse or a gamepad.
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
    // A gyroscope's roll rate below this (degrees per second) is taken as the sensor's own drift
    // and not integrated: a controller lying still keeps its roll.
    static constexpr float kGyroStillDegreesPerSecond = 2.0f;
    // From this rate on the gyroscope takes the phone over from the stick and the keys: a hand
    // holding the controller trembles by less.
    static constexpr float kGyroTakeOverDegreesPerSecond = 15.0f;
    // How far the controller's integrated roll may wander (degrees either way); the phone itself
    // shows at most kGyroShownRollDegrees of it.
    static constexpr float kGyroMaxRollDegrees = 180.0f;
    // A controller tilted by hand steers as the phone the game was made for does, which the
    // game does not cap: as far as a wrist turns it comfortably. The keys' gentler cap is for
    // holding a key, not for a tilt the player sees and feels.
    static constexpr float kGyroShownRollDegrees = 60.0f;

    // Advances by dt seconds with the tilt keys (left: anticlockwise, right: clockwise) held or
    // not. A drag in progress overrides the keys.
    void Step(float dt, bool tiltLeft, bool tiltRight);
    // A drag sets the roll directly (degrees, clockwise positive, clamped); nullopt ends it.
    void SetDrag(std::optional<float> clockwiseDegrees);
    // Kept upright whatever is pressed (--no-gyro).
    void SetLocked(bool locked);
    bool locked() const { return locked_; }

    // A gamepad's stick for the next Steps: -1 (full left, anticlockwise) to 1 (full right), 0 at
    // rest (dead zone already applied). Off centre it sets the roll (full deflection:
    // kMaxRollDegrees) over the keys; back at rest the phone eases back as after the keys.
    void SetStick(float deflection);
    // A controller's gyroscope for the next Step: its roll rate in degrees per second, clockwise
    // positive as the player sees the controller; nullopt when none is there. Step integrates the
    // rate into the controller's roll (see kGyroStillDegreesPerSecond for drift). While the
    // controller turns faster than kGyroTakeOverDegreesPerSecond the phone follows it, whatever
    // the stick and the keys say; otherwise its roll is where the phone eases back to.
    void SetGyroRate(std::optional<float> clockwiseDegreesPerSecond);
    // The controller's pose now counts as upright (its integrated roll goes back to 0).
    void RecentreGyro();
    // The controller's integrated roll (degrees, clockwise positive; 0 without a gyroscope).
    float gyroRoll() const { return gyroRoll_; }

    float roll() const { return roll_; }
    Quaternion Attitude() const override { return AttitudeFromRoll(roll_); }

  private:
    // Where the phone rests when nothing steers it: upright, or the controller's roll.
    float Rest() const;

    float roll_ = 0;
    float easeFrom_ = 0;   // the roll when the keys were released
    float easeTime_ = -1;  // seconds since release; < 0: not easing
    std::optional<float> drag_;
    float stick_ = 0;
    std::optional<float> gyroRate_;
    float gyroRoll_ = 0;
    bool locked_ = false;
};

}  // namespace Tarnivo
