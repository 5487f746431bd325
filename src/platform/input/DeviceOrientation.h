// A browser's device orientation as the phone's gyroscope attitude. The browser reports the
// device's pose as three angles in degrees (alpha about the earth's vertical, then beta about the
// device's x, then gamma about its y: intrinsic Z-X'-Y'', device frame to earth frame) and the
// angle the screen's content is turned by (portrait 0, landscape 90 or 270). The game expects the
// attitude of the screen as the player sees it (x to the right edge of the picture, y to its top,
// z out of the screen; right-handed), so in landscape the device's axes turn with the picture.
// DeviceTilt puts that attitude in the place of the virtual phone's once the browser gives one;
// the phone's keys and drag then turn it further about the screen's axis.
// Pure input logic: no browser, no window.
#pragma once

#include <optional>

#include "platform/input/Attitude.h"
#include "platform/math/Quaternion.h"

namespace Tarnivo {

// One reading: angles in degrees, nullopt where the browser gave none (a desktop without the
// sensor sends an event with all three null).
struct DeviceOrientation {
    std::optional<double> alpha, beta, gamma;
    // How far the screen's content is turned clockwise from the device's natural portrait
    // (screen.orientation.angle, or window.orientation where -90 means 270). Any whole degrees;
    // read to the nearest quarter turn.
    double screenAngle = 0;
};

// The screen angle to the nearest quarter turn, in 0, 90, 180, 270 (non-finite: 0).
int QuarterTurnOf(double screenAngle);

// The attitude the phone's gyroscope gives for the pose `o` describes; nullopt when beta or gamma
// is missing or not finite (the device's lean is unknown). A missing alpha counts as 0: the
// compass heading does not steer. Held upright in portrait (alpha 0, beta 90, gamma 0) it is
// kUprightAttitude.
std::optional<Quaternion> AttitudeFromDeviceOrientation(const DeviceOrientation& o);

// The virtual phone until the browser reports an orientation, then the device's own attitude,
// turned further by the phone's roll (the keys and the drag keep working on top of the tilt).
// A locked phone (--no-gyro) keeps the attitude upright whatever the device does.
class DeviceTilt final : public AttitudeSource {
  public:
    explicit DeviceTilt(const VirtualPhone& phone) : phone_(phone) {}

    // The browser's latest reading; one without usable angles hands steering back to the phone.
    void Report(const DeviceOrientation& o) { device_ = AttitudeFromDeviceOrientation(o); }
    bool hasDevice() const { return device_.has_value(); }

    Quaternion Attitude() const override;

  private:
    const VirtualPhone& phone_;
    std::optional<Quaternion> device_;
};

}  // namespace Tarnivo
