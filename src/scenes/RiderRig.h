// The rider's rig in the Game scene: the riding camera that follows the rider and turns with its
// heading, and arrow-key steering for keyboards. Scene wiring, not game rules: the controller
// moves the rider along the camera's forward, tilt turns the rider, buttons turn the camera.
#pragma once

#include <vector>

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

// Keeps the rider upright while the road is under it, as a rider balances a bike: the lean, any
// tipping spin and any sliding are taken out each frame, the heading stays. With no road under it (over the edge)
// it lets physics have its way, so the rider falls, rolls onto its side or lands in a fall zone.
class RiderBalance : public Cloneable<RiderBalance, Behaviour> {
public:
    float footDepth = 0.9f;   // from the rider's centre down to the bottom of its shape
    float reach = 0.6f;       // how far below its feet the road may be to count as under it
    void Update() override;
    bool grounded() const { return grounded_; }

private:
    bool grounded_ = false;
};

// The menus from the keyboard: Return presses the first of `confirm` that is on screen (play on the
// main menu, replay on the game-over page), Backspace the first of `cancel` (back to the menu), as
// a mouse click on it would.
class MenuKeys : public Cloneable<MenuKeys, Behaviour> {
public:
    std::vector<GameObject*> confirm;
    std::vector<GameObject*> cancel;
    void Update() override;
};

// While a run is in progress and an arrow key is held, the controller's keyboard steering runs
// (left/right turn the camera, up moves the rider at the keyboard speed).
class ArrowKeySteering : public Cloneable<ArrowKeySteering, Behaviour> {
public:
    GameController* controller = nullptr;
    void Update() override;
};

}  // namespace Tarnivo
