// GetPlayerPosition: a checkpoint. Each entry of the rider (tag "Player") stores this trigger's
// world position raised by 1.5 units, and its rotation, as the controller's respawn pose.
// Depends on GameController only.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class GameController;

class GetPlayerPosition : public Cloneable<GetPlayerPosition, Behaviour> {
  public:
    // Scene reference, required.
    GameController* gameController = nullptr;

    void OnTriggerEnter(Collider& other) override;

    // How far above the trigger the rider respawns (world units, y).
    static constexpr float kRaise = 1.5f;
};

}  // namespace Tarnivo
