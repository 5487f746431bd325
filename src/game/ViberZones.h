// Vibration and friction zones of the course: ViberOn and ViberOff switch the trainer's vibration
// motor through the ride bridge on every entry of the rider (tag "Player"); Fricon reacts to the
// rider and changes nothing. Depends on BikeManager; never on the trainer link directly.
#pragma once

#include <cstdint>

#include "platform/scene/Engine.h"

namespace Tarnivo {

class BikeManager;

class ViberOn : public Cloneable<ViberOn, Behaviour> {
  public:
    BikeManager* btmanager = nullptr;  // required
    void OnTriggerEnter(Collider& other) override;
};

class ViberOff : public Cloneable<ViberOff, Behaviour> {
  public:
    BikeManager* btmanager = nullptr;  // required
    void OnTriggerEnter(Collider& other) override;
};

class Fricon : public Cloneable<Fricon, Behaviour> {
  public:
    BikeManager* btmanager = nullptr;
    std::int32_t frictNo = 0;
    void OnTriggerEnter(Collider& other) override;
};

}  // namespace Tarnivo
