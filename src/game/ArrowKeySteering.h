// ArrowKeySteering: the ride from a keyboard. While a run is in progress and an arrow key is held,
// the controller's keyboard steering runs (left/right turn the camera, up moves the rider at the
// keyboard speed). Depends on GameController and the engine's input; it holds no state of its own.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class GameController;

class ArrowKeySteering : public Cloneable<ArrowKeySteering, Behaviour> {
  public:
    GameController* controller = nullptr;
    void Update() override;
};

}  // namespace Tarnivo
