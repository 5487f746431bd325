// SpeedReadout: the run view's speedometer, the rider's speed in km/h written to a label every
// frame. The rider goes GameController::speed metres per second (the run step moves it by speed
// times the frame time along the camera's forward, the world unit being the metre), so its
// speed in km/h is that times 3.6. Depends on the controller only.
#pragma once

#include <string>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class GameController;

class SpeedReadout : public Cloneable<SpeedReadout, Behaviour> {
  public:
    GameController* controller = nullptr;
    Text* label = nullptr;

    // km/h of a speed in metres per second.
    static float Kmh(float metresPerSecond) { return metresPerSecond * 3.6f; }
    // What the label shows: whole km/h, rounded to the nearest ("36 km/h"); 0 for a standstill or
    // a speed backwards.
    static std::string Format(float metresPerSecond);

    void Update() override;
};

}  // namespace Tarnivo
