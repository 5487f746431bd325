// RidingCamera: the camera of a run. It stays behind and above the rider, level (its forward is
// the direction the controller moves the rider), and turns with the rider's heading. Depends on
// the scene's transforms only; it never moves the rider.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

// Keeps the camera behind the rider, level, and turns it by as much as the rider turned since the
// previous frame, so tilt steering carries the view and the direction of travel along while
// button turns stay.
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

}  // namespace Tarnivo
