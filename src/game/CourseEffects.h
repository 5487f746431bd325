// Course decorations and spawners: PlayPar plays a particle effect when it starts, CoinPlacer
// copies a template at its own position every `period` frames, RotateMe spins its object by
// Euler angles every frame. Depend on the engine's scene and media components only.
#pragma once

#include <cstdint>

#include "platform/media/Media.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

class PlayPar : public Cloneable<PlayPar, Behaviour> {
  public:
    ParticleSystem* particle = nullptr;  // required
    void Start() override;
};

class CoinPlacer : public Cloneable<CoinPlacer, Behaviour> {
  public:
    std::int32_t period = 20;    // frames between two copies; 0 or less: never
    std::int32_t counter = 0;    // frames since the last copy
    GameObject* coin = nullptr;  // the template (copies keep its name and rotation)

    void Start() override;
    void Update() override;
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
