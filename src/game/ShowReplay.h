// ShowReplay: reveals the replay button when the rider (tag "Player") passes. Depends on the
// scene only.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class ShowReplay : public Cloneable<ShowReplay, Behaviour> {
  public:
    GameObject* RestartButton = nullptr;

    void OnTriggerEnter(Collider& other) override;
};

}  // namespace Tarnivo
