/*
 * Follows the target by adding its yaw change to the camera's own yaw, so other turns persist.
 */
#include "game/RidingCamera.h"

#include <cmath>

namespace Tarnivo {

namespace {
// Wraps into [-180, 180): a yaw going from 350 to 10 differs by -340, which becomes 20.
float WrapDegrees(float d) {
    d = std::fmod(d + 180.0f, 360.0f);
    if (d < 0) d += 360.0f;
    return d - 180.0f;
}
}  // namespace

void RidingCamera::Update() {
    if (!target) return;
    const float targetYaw = target->transform().eulerAngles().y;
    float yaw = transform().eulerAngles().y;
    if (snap_) {
        // A run starts or resumes: look where the rider looks.
        yaw = targetYaw;
        snap_ = false;
    } else {
        yaw += WrapDegrees(targetYaw - lastTargetYaw_);
    }
    // Stored after a snap too, so the next frame's difference starts from this yaw.
    lastTargetYaw_ = targetYaw;
    const Quaternion heading = Quaternion::Euler(0, yaw, 0);
    transform().SetPositionAndRotation(target->transform().position() + heading * offset, heading);
}

}  // namespace Tarnivo
