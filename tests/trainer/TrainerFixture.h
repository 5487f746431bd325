// The trainer tests' world: the real Game scene on a fixed clock, the simulated radio and its
// virtual "Elliptical" box, configured like a ride script's trainer section.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/peers/PeerScript.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/scene/Engine.h"
#include "support/TrainerBoxWrites.h"
#include "trainer/BikeManager.h"

namespace Tarnivo::Testing {

class TrainerFixture : public ::testing::Test {
  protected:
    void SetUp() override { BluetoothLink::ResetForTesting(); }
    void TearDown() override {
        engine_.reset();
        BluetoothLink::ResetForTesting();
    }

    // Configures the box as a ride script's "trainer" section would (and the other devices as
    // its "peers" section, when given), then starts the Game scene.
    void StartWithPeers(const char* trainerSection, const char* peersSection,
                        double dt = 1.0 / 60.0) {
        Start(trainerSection, dt, peersSection);
    }
    void Start(const char* trainerSection = "{}", double dt = 1.0 / 60.0,
               const char* peersSection = "null") {
        auto problem = ConfigurePeersFromScript(nlohmann::json::parse(trainerSection),
                                                nlohmann::json::parse(peersSection), SimWorld());
        ASSERT_FALSE(problem) << *problem;
        dt_ = dt;
        engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(dt));
        engine_->SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });
        ASSERT_TRUE(engine_->LoadSceneNow("Game"));
        bridge_ = engine_->Find("BikeManager")->GetComponent<BikeManager>();
        link_ = &BLEServices::Instance();
        engine_->Step();  // the start steps: the link service obtains its link
    }

    void Run(double seconds) {
        const long long frames = static_cast<long long>(seconds / dt_ + 0.5);
        for (long long i = 0; i < frames && !engine_->ended(); ++i) engine_->Step();
    }
    // Steps until the condition holds (at most `seconds` of game time); false if it never did.
    template <class F>
    bool RunUntil(F condition, double seconds = 10) {
        const double end = engine_->time().time() + seconds;
        while (!condition()) {
            if (engine_->ended() || engine_->time().time() > end) return false;
            engine_->Step();
        }
        return true;
    }
    void RunUntilConnected() {
        ASSERT_TRUE(RunUntil([&] { return link_->connectedOn; }));
    }

    TrainerBox& box() { return SimWorld().Trainer(); }
    // The box's writes since index `from`, as (characteristic, text).
    std::vector<std::pair<std::string, std::string>> WritesSince(std::size_t from) {
        return BoxWritesSince(box(), from);
    }
    std::string menuText() { return bridge_->menuText->text; }

    static constexpr const char* FR = TrainerBox::kFriction;
    static constexpr const char* VB = TrainerBox::kVibration;

    double dt_ = 1.0 / 60.0;
    std::unique_ptr<Engine> engine_;
    BikeManager* bridge_ = nullptr;
    BLEServices* link_ = nullptr;
};

}  // namespace Tarnivo::Testing
