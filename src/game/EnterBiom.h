// EnterBiom: a section trigger that fires once in the life of its object, marking the run's
// first section entry (GameController::fCompleted). Objects named "noncolliderflag" neither fire
// nor use it up. Depends on GameController::gameC only.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class EnterBiom : public Cloneable<EnterBiom, Behaviour> {
  public:
    // Not fired yet; true at creation and again when the behaviour starts.
    bool gone = true;

    void Start() override;
    void OnTriggerEnter(Collider& other) override;
};

}  // namespace Tarnivo
