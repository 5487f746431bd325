// Biom: one course section, with the markers where a ride through it starts and ends. Data only;
// the run controller activates the section and places the rider at `start`. It takes no steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/scene/GameObject.h"

namespace Tarnivo {

class Biom : public Cloneable<Biom> {
  public:
    // Placement markers: their world position and rotation are what is read.
    GameObject* start = nullptr;
    GameObject* end = nullptr;
    std::string name;  // the course's name for it, shown as the rider enters it
    // The trainer's friction level while the rider is in it; none: the section changes nothing.
    std::optional<std::int32_t> friction;
};

}  // namespace Tarnivo
