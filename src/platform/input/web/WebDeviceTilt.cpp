/*
 * Polls the page's orientation on each attitude query and passes it to the tilt logic only when
 * the reading count has changed.
 */
#include "platform/input/web/WebDeviceTilt.h"

#include <cmath>
#include <optional>

extern "C" int tarnivo_orientation_read(double* out);

namespace Tarnivo {

namespace {

std::optional<double> Angle(double v) {
    // NaN marks an angle the browser did not give.
    if (std::isnan(v)) return std::nullopt;
    return v;
}

}  // namespace

Quaternion WebDeviceTilt::Attitude() const {
    double angles[4] = {};
    const int readings = tarnivo_orientation_read(angles);
    if (readings != seen_) {
        seen_ = readings;
        tilt_.Report({Angle(angles[0]), Angle(angles[1]), Angle(angles[2]), angles[3]});
    }
    return tilt_.Attitude();
}

}  // namespace Tarnivo
