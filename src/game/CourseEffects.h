// Course decorations and spawners: PlayPar plays a particle effect when it starts, CoinPlacer
// copies a template at its own position every `period` frames and keeps no more than `maxLive` of
// those copies waiting to be taken, RotateMe spins its object by Euler angles every frame. Depend
// on the engine's scene and media components only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/Media.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

class PlayPar : public Cloneable<PlayPar, Behaviour> {
  public:
    ParticleSystem* particle = nullptr;  // required
    void Start() override;
};

// The copies are children of the placer's object, so they go with it; every child of that object
// counts as a copy. A copy is taken once it is inactive or its Diamond is marked taken.
class CoinPlacer : public Cloneable<CoinPlacer, Behaviour> {
  public:
    std::int32_t period = 20;    // frames between two copies; 0 or less: never
    std::int32_t counter = 0;    // frames since the last copy
    GameObject* coin = nullptr;  // the template (copies keep its name and rotation)
    // Untaken copies at most; a new copy first destroys the oldest untaken ones beyond it.
    // 0 or less: no copies.
    std::int32_t maxLive = 8;

    void Start() override;
    void Update() override;

    // Copies not yet taken, oldest first (those being destroyed left out).
    std::vector<GameObject*> LiveCopies() const;

  private:
    void Spawn();
};

class RotateMe : public Cloneable<RotateMe, Behaviour> {
  public:
    Vector3 rotation{};  // degrees per frame, about the object's own axes

    void Update() override;

  private:
    Vector3 turnFor_{};
    Quaternion turn_{};
};

}  // namespace Tarnivo
