#include "app/VirtualPedals.h"

#include <algorithm>
#include <cmath>

namespace Tarnivo {

void VirtualPedals::Pedal(float dt, float effort) {
    if (dt <= 0) return;
    const float pace = kTopSpeed * std::clamp(effort, 0.0f, 1.0f);
    if (speed_ < pace) {
        // First-order spin-up: quick at first, levelling off at the rider's pace.
        speed_ += (pace - speed_) * (1.0f - std::exp(-dt / kSpinUpSeconds));
    } else {
        speed_ = std::max(pace, speed_ - (kCoastDrag + kCoastFriction * speed_) * dt);
    }
}

}  // namespace Tarnivo
