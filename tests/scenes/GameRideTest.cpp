#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "menu/DataSave.h"
#include "menu/MenuManager.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "support/GameRide.h"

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
    ASSERT_TRUE(ride.RunUntil(
        [] { return BLEServices::Registered() && BLEServices::Registered()->connectedOn; }, 10));
    ride.RunUntil([] { return false; }, 1);
    ride.Click("playButton");
    GameController& gc = ride.controller();
    ASSERT_TRUE(gc.game);
    ASSERT_TRUE(ride.RunUntil([&] { return !gc.game; }, 200))
        << "still riding at " << ToString(gc.player->transform().position());
    EXPECT_TRUE(gc.endPoint) << "ended at " << ToString(gc.player->transform().position());
    EXPECT_TRUE(gc.partObject->activeSelf());
    EXPECT_FALSE(gc.gameOverImage->activeSelf());
    // The road's diamonds the pilot meets (22 of them) and the spawner's template with its 8
    // copies.
    EXPECT_GE(DataSave::coins(), 30);
    EXPECT_GT(gc.score, 900);
}

TEST(GameRide, TheKeyboardPlaysReplaysAndGoesBackToTheMenu) {
    GameRide ride(kSteadyTrainer);
    ASSERT_TRUE(ride.RunUntil(
        [] { return BLEServices::Registered() && BLEServices::Registered()->connectedOn; }, 10));
    ride.RunUntil([] { return false; }, 1);
    GameController& gc = ride.controller();
    ride.Tap(Key::Return);
    ASSERT_TRUE(gc.game);
    ride.pilot().steering = false;
    ASSERT_TRUE(ride.RunUntil([&] { return !gc.game; }, 60));  // off the road at the first bend
    ride.RunUntil([] { return false; }, 2);                    // the game-over page fades in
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

TEST(GameRide, TheMainMenuSaysWhileTheRecordsCannotBeSaved) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "tarnivo-records-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    std::ofstream(folder + "/blocker") << "a file where the prefs folder should be";

    GameRide ride(kSteadyTrainer);
    ride.engine().SetPrefs(std::make_unique<Prefs>(folder + "/blocker/prefs.json"));
    Text* notice = ride.engine().Find("recordsNotice")->GetComponent<Text>();
    // The menus write the records' defaults as they start, and that save fails.
    ride.RunUntil([] { return false; }, 0.1);
    EXPECT_EQ(notice->text.rfind("Records are not being saved: ", 0), 0u) << notice->text;
    EXPECT_NE(notice->text.find(std::strerror(ENOTDIR)), std::string::npos) << notice->text;

    fs::remove(folder + "/blocker");
    DataSave::coins(3);
    ride.RunUntil([] { return false; }, 0.1);
    EXPECT_EQ(notice->text, "");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace Tarnivo::Testing
