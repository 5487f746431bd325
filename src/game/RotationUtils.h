// RotationUtils: turns the phone's gyroscope attitude into a steering-wheel axis (0 upright,
// quarter turns about the axis through the screen, positive clockwise as the player sees it).
// Depends on the math module only. Class-level, pure and stateless apart from a constant offset;
// it must not read input or touch the scene.
#pragma once

#include "platform/math/Quaternion.h"

namespace Tarnivo {

class RotationUtils {
  public:
    RotationUtils() = delete;

    // Degrees to quarter turns (the float nearest 1/90).
    static constexpr float divide90 = 1.0f / 90.0f;
    // +90 degrees about x: makes the converted attitude of an upright phone read as no rotation.
    static const Quaternion engineOffset;

    // The wheel axis of a device-frame attitude (right-handed: x right edge, y top edge, z out of
    // the screen), in quarter turns, in (-2, 2]. A phone lying flat has no wheel direction: 0.
    static float GetWheelAxisFromAttitude(Quaternion attitude);
    // Floored remainder a - floor(a / b) * b; for b > 0 in [0, b).
    static float Modulo(float a, float b);
};

}  // namespace Tarnivo
