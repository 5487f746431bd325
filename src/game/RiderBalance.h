// RiderBalance: keeps the rider upright while the road is under it, as a rider balances a bike.
// Depends on the rider's Rigidbody and Collider and the scene's physics world (a ray down); it
// never moves the rider forward or turns its heading.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

// The lean, any tipping spin and any sliding are taken out each frame, the heading stays. With no
// road under it (over the edge) it lets physics have its way, so the rider falls, rolls onto its
// side or lands in a fall zone.
class RiderBalance : public Cloneable<RiderBalance, Behaviour> {
  public:
    float footDepth = 0.9f;  // from the rider's centre down to the bottom of its shape
    float reach = 0.6f;      // how far below its feet the road may be to count as under it
    void Update() override;
    bool grounded() const { return grounded_; }

  private:
    bool grounded_ = false;
};

}  // namespace Tarnivo
