// Riding the real Game scene in-process for tests: the engine on a fixed clock, the simulated
// trainer configured like a ride script, and an autopilot that tilts the virtual phone to follow
// the course's road, recording the attitudes it chose so a ride script can replay the same ride.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "game/GameController.h"
#include "game/RotationUtils.h"
#include "platform/assets/Assets.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/peers/PeerScript.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "scenes/course/CourseFile.h"
#include "trainer/BLEServices.h"

namespace Tarnivo::Testing {

// The attitude of a phone held upright and turned by `wheel` quarter turns clockwise (as the
// player sees the screen): upright is +90 degrees about the device's x; the turn is about the
// device's own z (out of the screen), clockwise being negative.
inline Quaternion AttitudeForWheel(float wheel) {
    return Quaternion::AngleAxis(90, {1, 0, 0}) * Quaternion::AngleAxis(-90.0f * wheel, {0, 0, 1});
}

// Tilts toward a point on the road ahead of the rider.
class AutoPilot final : public InputSource {
  public:
    explicit AutoPilot(const CourseSpec& course) {
        for (const auto& piece : course.road) path_.push_back(piece.box.position);
    }
    Engine* engine = nullptr;
    bool steering = true;
    // (game time, attitude) of every frame it steered.
    std::vector<std::pair<double, Quaternion>> recorded;
    std::vector<std::pair<double, std::string>> clicks;  // replayed as UI clicks

    std::optional<Key> tap;  // held in the next frame only

    void Poll(double t, InputFrame& frame) override {
        frame.held.reset();
        if (tap) frame.held.set(static_cast<std::size_t>(*tap));
        tap.reset();
        for (auto& [at, target] : clicks) {
            if (at <= t && at > last_) frame.ui.push_back({UiEvent::Kind::Click, target});
        }
        last_ = t;
        GameController* gc = GameController::gameC;
        if (!steering || !gc || !gc->game || !gc->player) {
            frame.attitude = kUprightAttitude;
            recorded.emplace_back(t, frame.attitude);
            return;
        }
        const Vector3 at = gc->player->transform().position();
        // The nearest piece at or after the last one, then a point three pieces on.
        for (std::size_t i = near_; i < path_.size() && i < near_ + 8; ++i) {
            if (Vector3::Distance(path_[i], at) < Vector3::Distance(path_[near_], at)) near_ = i;
        }
        const Vector3 aim = path_[std::min(near_ + 3, path_.size() - 1)];
        const float wanted = std::atan2(aim.x - at.x, aim.z - at.z) * 57.29578f;
        float error =
            std::fmod(wanted - gc->player->transform().eulerAngles().y + 540.0f, 360.0f) - 180.0f;
        const float wheel = std::clamp(error / 25.0f, -1.0f, 1.0f);
        frame.attitude = AttitudeForWheel(wheel);
        recorded.emplace_back(t, frame.attitude);
    }

    // A ride script with the trainer section, the clicks and the recorded attitudes.
    std::string RideScript(const std::string& trainerSection, double escapeAt) const {
        std::ostringstream out;
        out.precision(17);
        out << R"({"trainer": )" << trainerSection << R"(, "input": {"click": [)";
        for (std::size_t i = 0; i < clicks.size(); ++i) {
            out << (i ? ", " : "") << "[" << clicks[i].first << ", \"" << clicks[i].second << "\"]";
        }
        out << R"(], "keys": [[)" << escapeAt << ", " << escapeAt + 0.1
            << R"(, "Escape"]], "attitude": [)";
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            const Quaternion& q = recorded[i].second;
            out << (i ? ",\n" : "\n") << "[" << recorded[i].first << ", [" << q.x << ", " << q.y
                << ", " << q.z << ", " << q.w << "]]";
        }
        out << "]}}\n";
        return out.str();
    }

  private:
    std::vector<Vector3> path_;
    std::size_t near_ = 0;
    double last_ = -1;
};

// A trainer box reporting a steady speed with a healthy battery.
inline constexpr const char* kSteadyTrainer = R"({"speed": [[0, 80]], "battery": [[0, 90]]})";

// The Game scene running on the simulated trainer.
class GameRide {
  public:
    explicit GameRide(const char* trainerSection) : trainer_(trainerSection) {
        BluetoothLink::ResetForTesting();
        auto problem =
            ConfigurePeersFromScript(nlohmann::json::parse(trainerSection), nullptr, SimWorld());
        EXPECT_FALSE(problem) << *problem;
        std::string error;
        course_ = LoadCourse(AssetPath("courses/lakeside.json"), error);
        EXPECT_TRUE(course_) << error;
        pilot_ = std::make_unique<AutoPilot>(*course_);
        engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(1.0 / 60.0));
        engine_->SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });
        pilot_->engine = engine_.get();
        engine_->SetInputSource(pilot_.get());
        EXPECT_TRUE(engine_->LoadSceneNow("Game"));
    }
    ~GameRide() {
        engine_.reset();
        BluetoothLink::ResetForTesting();
    }

    Engine& engine() { return *engine_; }
    AutoPilot& pilot() { return *pilot_; }
    const CourseSpec& course() const { return *course_; }
    GameController& controller() { return *GameController::gameC; }
    const std::string& trainerSection() const { return trainer_; }

    // Steps until `done` holds or `seconds` of game time have passed; false if it never held.
    template <class F>
    bool RunUntil(F done, double seconds) {
        const double end = engine_->time().time() + seconds;
        while (!done()) {
            if (engine_->ended() || engine_->time().time() >= end) return false;
            engine_->Step();
        }
        return true;
    }
    // Steps until the trainer link is connected (within 10 s), then a second more for the main
    // menu to fade in; false if it never connected.
    bool ConnectAndSettle() {
        if (!RunUntil(
                [] { return BLEServices::Registered() && BLEServices::Registered()->connectedOn; },
                10)) {
            return false;
        }
        RunUntil([] { return false; }, 1);
        return true;
    }
    void Tap(Key key) {
        pilot_->tap = key;
        engine_->Step();
    }
    void Click(const std::string& target) {
        pilot_->clicks.emplace_back(engine_->time().time() + 1e-6, target);
        engine_->Step();
    }

  private:
    std::string trainer_;
    std::optional<CourseSpec> course_;
    std::unique_ptr<AutoPilot> pilot_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace Tarnivo::Testing
