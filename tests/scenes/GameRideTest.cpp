#include "support/GameRide.h"

#include "menu/DataSave.h"
#include "menu/MenuManager.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"

namespace Tarnivo::Testing {
namespace {

constexpr const char* kSteadyTrainer = R"({"speed": [[0, 80]], "battery": [[0, 90]]})";

TEST(AttitudeForWheel, ReadsBackAsTheWheelAxis) {
    for (float w : {-1.0f, -0.5f, 0.0f, 0.3333f, 1.0f}) {
        EXPECT_NEAR(RotationUtils::GetWheelAxisFromAttitude(AttitudeForWheel(w)), w, 1e-4) << w;
    }
}

TEST(GameRide, AFreshRideSteeredByTiltReachesTheFinish) {
    GameRide ride(kSteadyTrainer);
    ASSERT_TRUE(ride.RunUntil([] { return BLEServices::Registered() && BLEServices::Registered()->connectedOn; }, 10));
    ride.RunUntil([] { return false; }, 1);
    ride.Click("playButton");
    GameController& gc = ride.controller();
    ASSERT_TRUE(gc.game);
    ASSERT_TRUE(ride.RunUntil([&] { return !gc.game; }, 200)) << "still riding at " << ToString(gc.player->transform().position());
    EXPECT_TRUE(gc.endPoint) << "ended at " << ToString(gc.player->transform().position());
    EXPECT_TRUE(gc.partObject->activeSelf());
    EXPECT_FALSE(gc.gameOverImage->activeSelf());
    EXPECT_GE(DataSave::coins(), 40);
    EXPECT_GT(gc.score, 900);
}

TEST(GameRide, TheKeyboardPlaysReplaysAndGoesBackToTheMenu) {
    GameRide ride(kSteadyTrainer);
    ASSERT_TRUE(ride.RunUntil([] { return BLEServices::Registered() && BLEServices::Registered()->connectedOn; }, 10));
    ride.RunUntil([] { return false; }, 1);
    GameController& gc = ride.controller();
    ride.Tap(Key::Return);
    ASSERT_TRUE(gc.game);
    ride.pilot().steering = false;
    ASSERT_TRUE(ride.RunUntil([&] { return !gc.game; }, 60));  // off the road at the first bend
    ride.RunUntil([] { return false; }, 2);                     // the game-over page fades in
    ride.Tap(Key::Return);
    EXPECT_TRUE(gc.game);
    EXPECT_TRUE(gc.replayButtonInGame->activeSelf());  // a resumed run
    ASSERT_TRUE(ride.RunUntil([&] { return !gc.game; }, 60));
    ride.RunUntil([] { return false; }, 2);
    ride.Tap(Key::Backspace);
    ride.RunUntil([] { return false; }, 2);
    EXPECT_EQ(MenuManager::MenuPage::active, MenuManager::ui_mgr->mainmenu.get());
    EXPECT_FALSE(gc.game);
}

}  // namespace
}  // namespace Tarnivo::Testing
