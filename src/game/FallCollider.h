// FallCollider: a fall zone. Any physical collision with its object, by any object, ends the run.
// Depends on GameController::gameC only; it does not look at what touched it.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class FallCollider : public Cloneable<FallCollider, Behaviour> {
  public:
    void OnCollisionEnter(Collider& other) override;
};

}  // namespace Tarnivo
