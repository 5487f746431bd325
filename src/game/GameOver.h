// GameOver: the finish trigger. When the rider (tag "Player") enters, it shows the finish effect,
// marks the run as finished and ends it on its controller. Depends on GameController; distinct
// from GameController::GameOver and from the menu's game-over page.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class GameController;

class GameOver : public Cloneable<GameOver, Behaviour> {
  public:
    // Scene references, required.
    GameController* gameController = nullptr;
    GameObject* partObject = nullptr;

    void OnTriggerEnter(Collider& other) override;
};

}  // namespace Tarnivo
