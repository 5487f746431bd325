// SphereContRot: keeps its object moving so a status sphere reads as alive: it spins about its own
// z axis at a fixed rate and swings from side to side along x on a sine of game time. Depends on
// the engine only; knows nothing of links or colours and does nothing at creation.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class SphereContRot : public Cloneable<SphereContRot, Behaviour> {
  public:
    // Spin about the object's own z axis, degrees per second.
    static constexpr float kSpinDegreesPerSecond = 300;
    // Half the swing along x, world units; the swing's centre is x = 0.
    static constexpr float kSwingAmplitude = 2.5f;
    // Angular rate of the swing, radians per second of game time (a period of pi/2 s).
    static constexpr float kSwingRate = 4;
    // The height the object swings at, world units.
    static constexpr float kHeight = 1;

    void Update() override;
};

}  // namespace Tarnivo
