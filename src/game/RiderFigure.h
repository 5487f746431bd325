// RiderFigure: what is drawn of the rider: a low-poly person on an elliptical trainer made of the
// renderer's primitives, children of the rider, and a soft shadow on the ground below it. The
// rider's own mesh (the shape of its physics capsule) is hidden; its collider and body are left as
// they are, so the ride plays the same. The pedals go round their ellipse at a rate that follows
// the rider's speed (GameController::speed), the legs reach from the hips to the pedals and the
// arms swing against them; at a standstill everything holds still. Depends on GameController::gameC
// and the scene's physics world (the ground under the rider, for the shadow).
// The pedals' phase advances every frame; the parts and the shadow are placed only in frames that
// are drawn (a headless ride pays nothing for them), or when Pose is called.
#pragma once

#include <array>

#include "platform/scene/Engine.h"

namespace Tarnivo {

class RiderFigure : public Cloneable<RiderFigure, Behaviour> {
  public:
    // Metres ridden per turn of the pedals.
    float metresPerStride = 1.6f;

    // Builds the figure and the shadow on `rider` (hiding its own mesh) and returns its behaviour.
    static RiderFigure& Build(Scene& s, GameObject& rider);

    void Update() override;

    // The pedals' turn, in radians (0 to 2 pi).
    float phase() const { return phase_; }
    GameObject* shadow() const { return shadow_; }
    // Places the parts for the current phase and the shadow under the rider (every drawn frame
    // does this).
    void Pose();

  private:
    void PlaceShadow();
    std::array<Transform*, 2> legs_{}, arms_{}, pedals_{};
    GameObject* shadow_ = nullptr;
    float phase_ = 0;
};

}  // namespace Tarnivo
