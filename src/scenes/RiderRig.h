// The rider's rig in the Game scene: the riding camera that follows the rider and turns with its
// heading, and arrow-key steering for keyboards. Scene wiring, not game rules: the controller
// moves the rider along the camera's forward, tilt turns the rider, buttons turn the camera.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class GameController;

// Keeps the camera behind the rider, level (its forward is the direction of motion), and turns it
// by as much as the rider turned since the previous frame, so tilt steering carries the view and
// the direction of travel along while button turns stay.
class RidingCamera : public Cloneable<RidingCamera, Behaviour> {
public:
    GameObject* target = nullptr;
    Vector3 offset{0, 2.4f, -6.0f};  // behind and above, in the camera's yaw frame

    void OnEnable() override { snap_ = true; }
    void Update() override;

private:
    float lastTargetYaw_ = 0;
    bool snap_ = true;
};

// While a run is in progress and an arrow key is held, the controller's keyboard steering runs
// (left/right turn the camera, up moves the rider at the keyboard speed).
class ArrowKeySteering : public Cloneable<ArrowKeySteering, Behaviour> {
public:
    GameController* controller = nullptr;
    void Update() override;
};

}  // namespace Tarnivo
