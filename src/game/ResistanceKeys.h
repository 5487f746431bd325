// ResistanceKeys: the rider sets the trainer's friction by hand during a run. Plus (the = / + key,
// the keypad's +, a gamepad's right shoulder) raises the level by one, Minus (the - key, the
// keypad's -, the left shoulder) lowers it, within 0 to kMaxFrictionLevel; the level is sent at
// once through BikeManager::SetFriction, as every friction command, so the ride records it. It
// holds until the next course section or workout step sets another. The run view shows the level
// the trainer was sent last ("Level 4"). Keys do nothing outside a run or while it is paused.
// Depends on GameController::gameC and BikeManager.
#pragma once

#include <cstdint>
#include <string>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class BikeManager;

class ResistanceKeys : public Cloneable<ResistanceKeys, Behaviour> {
  public:
    BikeManager* bmanager = nullptr;  // required
    Text* label = nullptr;            // the run view's "Level N" (optional)

    void Update() override;

    // What the run view says of a level.
    static std::string LevelText(std::int32_t level);
};

}  // namespace Tarnivo
