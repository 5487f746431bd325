// The benchmarks' rider: tilts the virtual phone toward the road three pieces ahead of the rider,
// so a run of the real course keeps riding without a person. Input only; reads the controller.
// The steering is worked out by Aim, which a benchmark calls before it starts its clock for a frame
// (the player's hand is not part of the game's frame); a frame that was not aimed first aims in
// Poll.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/GameController.h"
#include "platform/input/Input.h"
#include "scenes/course/CourseFile.h"

namespace Tarnivo {

class TiltPilot final : public InputSource {
  public:
    explicit TiltPilot(const CourseSpec& course) {
        for (auto& piece : course.road) path.push_back(piece.box.position);
    }
    std::vector<Vector3> path;
    std::size_t near = 0;

    void Poll(double, InputFrame& frame) override {
        if (!aimed_) Aim();
        aimed_ = false;
        frame.held.reset();
        frame.attitude = attitude_;
    }

    // The tilt for the next frame.
    void Aim() {
        aimed_ = true;
        attitude_ = kUprightAttitude;
        GameController* gc = GameController::gameC;
        if (!gc || !gc->game || !gc->player) return;
        const Vector3 at = gc->player->transform().position();
        for (std::size_t i = near; i < path.size() && i < near + 8; ++i) {
            if (Vector3::Distance(path[i], at) < Vector3::Distance(path[near], at)) near = i;
        }
        const Vector3 aim = path[std::min(near + 3, path.size() - 1)];
        const float wanted = std::atan2(aim.x - at.x, aim.z - at.z) * 57.29578f;
        const float error =
            std::fmod(wanted - gc->player->transform().eulerAngles().y + 540.0f, 360.0f) - 180.0f;
        const float wheel = std::clamp(error / 25.0f, -1.0f, 1.0f);
        attitude_ =
            Quaternion::AngleAxis(90, {1, 0, 0}) * Quaternion::AngleAxis(-90 * wheel, {0, 0, 1});
    }

  private:
    Quaternion attitude_ = kUprightAttitude;
    bool aimed_ = false;
};

}  // namespace Tarnivo
