// Tilt steering in a browser: the device's orientation, as web/lib/orientation.js keeps it, read
// once a frame and turned into the gyroscope's attitude (DeviceTilt). Until the page gets a
// reading (a desktop, a browser that was refused the sensor) the virtual phone steers.
// Web build only; main thread.
#pragma once

#include "platform/input/Attitude.h"
#include "platform/input/DeviceOrientation.h"

namespace Tarnivo {

class WebDeviceTilt final : public AttitudeSource {
  public:
    explicit WebDeviceTilt(const VirtualPhone& phone) : tilt_(phone) {}

    // Reads the browser's latest orientation, then answers as DeviceTilt does.
    Quaternion Attitude() const override;

  private:
    // Reading the sensor is the answer's own business: the source's state follows the browser.
    mutable DeviceTilt tilt_;
    mutable int seen_ = 0;
};

}  // namespace Tarnivo
