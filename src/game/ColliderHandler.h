// ColliderHandler: the rider's contact handler. Counts a diamond it touches once per run (by the
// exact object name "Diamond") and ends the run at the object named "end". Depends on
// GameController::gameC and Diamond; it matches names exactly and never by tag.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class ColliderHandler : public Cloneable<ColliderHandler, Behaviour> {
  public:
    void OnTriggerEnter(Collider& other) override;
};

}  // namespace Tarnivo
