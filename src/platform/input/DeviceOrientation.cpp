#include "platform/input/DeviceOrientation.h"

#include <cmath>

#include "platform/input/Input.h"

namespace Tarnivo {

namespace {

constexpr double kHalfDegree = 3.14159265358979323846 / 360.0;

// Rotations about the device's own axes, angles in degrees, in double precision until the end.
struct Turn {
    double x = 0, y = 0, z = 0, w = 1;
};

Turn operator*(const Turn& a, const Turn& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Turn AboutX(double degrees) {
    return {std::sin(degrees * kHalfDegree), 0, 0, std::cos(degrees * kHalfDegree)};
}
Turn AboutY(double degrees) {
    return {0, std::sin(degrees * kHalfDegree), 0, std::cos(degrees * kHalfDegree)};
}
Turn AboutZ(double degrees) {
    return {0, 0, std::sin(degrees * kHalfDegree), std::cos(degrees * kHalfDegree)};
}

}  // namespace

int QuarterTurnOf(double screenAngle) {
    if (!std::isfinite(screenAngle)) return 0;
    const double quarters = std::round(screenAngle / 90.0);
    const double turned = std::fmod(quarters, 4.0);
    return static_cast<int>(turned < 0 ? turned + 4 : turned) * 90;
}

std::optional<Quaternion> AttitudeFromDeviceOrientation(const DeviceOrientation& o) {
    if (!o.beta || !o.gamma || !std::isfinite(*o.beta) || !std::isfinite(*o.gamma)) {
        return std::nullopt;
    }
    const double alpha = o.alpha && std::isfinite(*o.alpha) ? *o.alpha : 0.0;
    const Turn device = AboutZ(alpha) * AboutX(*o.beta) * AboutY(*o.gamma);
    // The picture's axes are the device's turned back by the screen angle: at 90 (content turned
    // a quarter clockwise on a device turned anticlockwise) the picture's top is the device's
    // right edge.
    const Turn screen = device * AboutZ(-double(QuarterTurnOf(o.screenAngle)));
    return Quaternion{float(screen.x), float(screen.y), float(screen.z), float(screen.w)};
}

Quaternion DeviceTilt::Attitude() const {
    if (phone_.locked()) return kUprightAttitude;
    if (!device_) return phone_.Attitude();
    if (phone_.roll() == 0) return *device_;
    // The phone's attitude is upright turned by its roll; that turn, in the screen's own frame,
    // goes on top of the device's attitude.
    return *device_ * (Quaternion::Inverse(kUprightAttitude) * phone_.Attitude());
}

}  // namespace Tarnivo
