#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "game/SpeedReadout.h"
#include "menu/DataSave.h"
#include "menu/MenuManager.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/ui/UiHitTest.h"
#include "support/GameRide.h"

namespace Tarnivo::Testing {
namespace {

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

// What a player sees of the Game scene's screens, from its objects: the pages' fades, the run
// view's buttons and the labels that say what a picture or a number is.
class GameScreens : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ride_.ConnectAndSettle()); }
    GameObject& Obj(const char* name) {
        GameObject* go = ride_.engine().Find(name);
        EXPECT_NE(go, nullptr) << name;
        return *go;
    }
    Text& Caption(const char* name) { return *Obj(name).GetComponent<Text>(); }
    // Rides off the road at the first bend and waits out the game-over page's fade in.
    void FallOff() {
        ride_.pilot().steering = false;
        ASSERT_TRUE(ride_.RunUntil([&] { return !ride_.controller().game; }, 60));
        ride_.RunUntil([] { return false; }, 2);
    }
    GameRide ride_{kSteadyTrainer};
};

TEST_F(GameScreens, ButtonCaptionsFadeWithTheirPages) {
    EXPECT_EQ(Caption("playButton").color.a, 1.0f);
    ride_.Tap(Key::Return);
    ASSERT_TRUE(ride_.controller().game);
    FallOff();
    // Game over shows the play button's object again, but the main menu faded its face and its
    // caption out together: nothing of it is drawn on the game-over page.
    ASSERT_TRUE(Obj("playButton").activeInHierarchy());
    EXPECT_EQ(Obj("playButton").GetComponent<Image>()->color.a, 0.0f);
    EXPECT_EQ(Caption("playButton").color.a, 0.0f);
    EXPECT_EQ(Caption("logo").color.a, 0.0f);
    // Nor can a pointer press it where it lies unseen.
    const Rect play = Obj("playButton").GetComponent<Button>()->layout.rect;
    EXPECT_NE(UiElementAt(ride_.engine(), play.x + play.width / 2, play.y + play.height / 2,
                          int(kUiReferenceWidth), int(kUiReferenceHeight)),
              &Obj("playButton"));
    // The game-over page faded its Menu button in, caption and all, in the caption's own colour.
    EXPECT_EQ(Caption("back").color.a, 1.0f);
    EXPECT_GT(Caption("back").color.b, Caption("back").color.r);
    EXPECT_LT(Caption("back").color.r, 0.5f);

    ride_.Tap(Key::Backspace);
    ride_.RunUntil([] { return false; }, 0.3);  // half of the game-over page's exit
    const float leaving = Caption("back").color.a;
    EXPECT_GT(leaving, 0.0f);
    EXPECT_LT(leaving, 1.0f);
    ride_.RunUntil([] { return false; }, 1.5);
    EXPECT_EQ(Obj("playButton").GetComponent<Image>()->color.a, 1.0f);
    EXPECT_EQ(Caption("playButton").color.a, 1.0f);
    EXPECT_FALSE(Obj("back").activeSelf());
}

TEST_F(GameScreens, AResumedRunShowsReplayAndEndSideBySide) {
    ride_.Tap(Key::Return);
    ASSERT_TRUE(ride_.controller().game);
    FallOff();
    EXPECT_FALSE(Obj("endButton").activeSelf());
    ride_.Tap(Key::Return);  // Replay: rides on from the last checkpoint
    ASSERT_TRUE(ride_.controller().game);
    ASSERT_TRUE(Obj("replayButtonInGame").activeInHierarchy());
    ASSERT_TRUE(Obj("endButton").activeInHierarchy());
    const Rect replay = Obj("replayButtonInGame").GetComponent<Button>()->layout.rect;
    const Rect end = Obj("endButton").GetComponent<Button>()->layout.rect;
    EXPECT_EQ(replay.y, end.y);
    EXPECT_LE(replay.xMax(), end.x) << "Replay is not left of End";
    // End ends the resumed run.
    ride_.Click("endButton");
    EXPECT_FALSE(ride_.controller().game);
}

TEST_F(GameScreens, TheVibrationTagAndTheLinkStateSayWhatTheyAreAndTheRunShowsKmh) {
    EXPECT_TRUE(Obj("playGameA").activeInHierarchy());
    EXPECT_FALSE(Obj("PlayBridge").activeInHierarchy());
    EXPECT_EQ(Caption("resting").text, "Vibration off");
    EXPECT_EQ(Caption("vibrating").text, "Vibration on");
    EXPECT_TRUE(Obj("linkCaption").activeInHierarchy());
    EXPECT_EQ(Caption("linkCaption").text, "Trainer link");
    EXPECT_EQ(Caption("menuText").text, "Connected");

    ride_.Tap(Key::Return);
    GameController& gc = ride_.controller();
    // The steady trainer's 80 is 10 m/s: the rider goes 36 km/h once it has spun up.
    ASSERT_TRUE(gc.game);
    ASSERT_TRUE(ride_.RunUntil([&] { return gc.speed == 10.0f; }, 15))
        << gc.speed << " " << ride_.engine().ended() << " " << gc.game;
    ride_.engine().Step();
    EXPECT_TRUE(Obj("speedKmh").activeInHierarchy());
    EXPECT_EQ(Caption("speedKmh").text, "36 km/h");
    // And what the rider covers in a second of game time agrees with it.
    const Vector3 from = gc.player->transform().position();
    ride_.RunUntil([] { return false; }, 1);
    Vector3 moved = gc.player->transform().position() - from;
    moved.y = 0;
    EXPECT_NEAR(moved.Magnitude() * 3.6f, 36.0f, 2.0f);
}

TEST(SpeedReadout, ShowsWholeKilometresAnHour) {
    const struct {
        float metresPerSecond;
        const char* shown;
    } cases[] = {{0, "0 km/h"},   {10, "36 km/h"}, {0.1f, "0 km/h"}, {0.2f, "1 km/h"},
                 {11, "40 km/h"}, {-1, "0 km/h"},  {5, "18 km/h"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedReadout::Format(c.metresPerSecond), c.shown) << c.metresPerSecond;
    }
}

}  // namespace
}  // namespace Tarnivo::Testing
