// RiderBalance: keeps the rider upright while the road is under it, as a rider balances a bike.
// Depends on the rider's Rigidbody and Collider and the scene's physics world (the rider's contacts
// of the last step); it never moves the rider forward or turns its heading.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

// The lean, any tipping spin and any sliding are taken out each frame, the heading stays. With no
// road under it (over the edge) it lets physics have its way, so the rider falls, rolls onto its
// side or lands in a fall zone.
class RiderBalance : public Cloneable<RiderBalance, Behaviour> {
  public:
    // The steepest road, in degrees, the rider counts as standing on.
    float maxSlope = 60.0f;
    void Update() override;
    bool grounded() const { return grounded_; }

  private:
    bool grounded_ = false;
};

}  // namespace Tarnivo
