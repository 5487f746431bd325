// EnterBiom: a section trigger that fires once in the life of its object, marking the run's
// first section entry (GameController::fCompleted). Objects named "noncolliderflag" neither fire
// nor use it up. Each time the rider (tagged "Player") comes in, the section's name goes up on the
// caption, when both are set, and the trainer's friction follows the section's (SectionFriction).
// Depends on GameController::gameC, the caption and the friction follower.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class Biom;
class SectionCaption;
class SectionFriction;

class EnterBiom : public Cloneable<EnterBiom, Behaviour> {
  public:
    // Not fired yet; true at creation and again when the behaviour starts.
    bool gone = true;
    Biom* section = nullptr;              // the section this trigger opens
    SectionCaption* caption = nullptr;    // where its name is shown
    SectionFriction* friction = nullptr;  // what sets the trainer's friction for it

    void Start() override;
    void OnTriggerEnter(Collider& other) override;
};

}  // namespace Tarnivo
