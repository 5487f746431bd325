// OpenEndPosition: the finish approach. When the rider (tag "Player") enters, it shows the end
// object and then the finish object. Depends on the scene only.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class OpenEndPosition : public Cloneable<OpenEndPosition, Behaviour> {
  public:
    GameObject* endObject = nullptr;
    GameObject* finishObject = nullptr;

    void OnTriggerEnter(Collider& other) override;
};

}  // namespace Tarnivo
