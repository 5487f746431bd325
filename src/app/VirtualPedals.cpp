#include "app/VirtualPedals.h"

#include <algorithm>
#include <cmath>

namespace Tarnivo {

void VirtualPedals::Step(float dt, bool pedalling) {
    if (dt <= 0) return;
    if (pedalling) {
        // First-order spin-up: quick at first, levelling off at the rider's pace.
        speed_ += (kTopSpeed - speed_) * (1.0f - std::exp(-dt / kSpinUpSeconds));
    } else {
        speed_ = std::max(0.0f, speed_ - (kCoastDrag + kCoastFriction * speed_) * dt);
    }
}

}  // namespace Tarnivo
