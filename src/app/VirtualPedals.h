// VirtualPedals: the keyboard-pedalled trainer. While the pedal key is held the virtual box's
// reported speed spins up toward a riding pace (about 2.5 s to get there); released, it coasts
// down to a stop (about 4 s from full pace), as a flywheel would. A gamepad's trigger pedals with
// an effort: half pressed, the speed settles at half the pace. Speeds are the box's raw units
// (the game's rider speed is raw / 8 m/s). Pure arithmetic; the window run feeds the box with it.
#pragma once

#include <cstdint>

namespace Tarnivo {

class VirtualPedals {
  public:
    static constexpr float kTopSpeed = 90.0f;      // raw units, about 11 m/s
    static constexpr float kSpinUpSeconds = 0.8f;  // time constant toward kTopSpeed
    static constexpr float kCoastDrag = 12.0f;     // raw units per second, at any speed
    static constexpr float kCoastFriction = 0.3f;  // per second, times the speed

    // Advances by dt seconds with the pedal key held or not.
    void Step(float dt, bool pedalling) { Pedal(dt, pedalling ? 1.0f : 0.0f); }
    // Advances by dt seconds at an effort of 0 (not pedalling) to 1 (the pedal key): the speed
    // spins up toward effort x kTopSpeed, or coasts down to it when it is faster.
    void Pedal(float dt, float effort);
    // The speed now, raw units.
    float speed() const { return speed_; }
    // What the box reports: the speed rounded to a whole raw unit.
    std::int32_t reported() const { return static_cast<std::int32_t>(speed_ + 0.5f); }

  private:
    float speed_ = 0;
};

}  // namespace Tarnivo
