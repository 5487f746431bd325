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
#include "support/DroppingBox.h"
#include "support/GameRide.h"
#include "support/TrainerBoxWrites.h"
#include "trainer/BikeManager.h"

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

// The box out of range for 0.4 s every 2 s, 100 times in one run: every return is connected
// again, with the speed and battery subscriptions renewed, and the run goes on.
TEST(GameRide, ARunRidesOnThroughAHundredDropsOfTheBoxAndQuitsWithTheTrainerAtRest) {
    const DroppingBox drops;
    constexpr double kFrame = 1.0 / 60;
    GameRide ride(drops.Section().c_str());
    ASSERT_TRUE(ride.RunUntil(
        [] { return BLEServices::Registered() && BLEServices::Registered()->connectedOn; }, 2));
    BLEServices& link = *BLEServices::Registered();
    std::vector<int> levels;
    link.OnGetBatteryLevel.Add([&](std::int32_t l) { levels.push_back(l); });
    ride.RunUntil([] { return false; }, 1);  // the first connection's battery read comes in
    ride.Click("playButton");
    GameController& gc = ride.controller();
    ASSERT_TRUE(gc.game);

    Engine& engine = ride.engine();
    for (int k = 0; k < drops.count; ++k) {
        const double away = drops.AwayAt(k), back = drops.BackAt(k);
        ASSERT_TRUE(
            ride.RunUntil([&] { return !link.connectedOn; }, away + kFrame - engine.time().time()))
            << "drop " << k << " not seen";
        EXPECT_GE(engine.time().time(), away) << "drop " << k;
        ASSERT_TRUE(
            ride.RunUntil([&] { return link.connectedOn; },
                          back + DroppingBox::kScanAndConnect + 2 * kFrame - engine.time().time()))
            << "return " << k << " not reconnected";
        EXPECT_TRUE(ride.RunUntil([&] { return link.speedGetValue() == drops.SpeedAfter(k); },
                                  away + drops.every - engine.time().time()))
            << "no speed after return " << k;
        ASSERT_TRUE(gc.game) << "the run ended at drop " << k;
    }
    ride.RunUntil([] { return false; }, drops.every);
    EXPECT_TRUE(gc.game);
    EXPECT_TRUE(link.connectedOn);
    EXPECT_EQ(levels, drops.Levels());
    EXPECT_GT(gc.score, 400) << "the rider stopped";  // 200 s at 2 m/s or more

    // Commands still reach the box over the hundred-and-first connection; quitting undoes them.
    TrainerBox& box = SimWorld().Trainer();
    BikeManager& bridge = *engine.Find("BikeManager")->GetComponent<BikeManager>();
    bridge.SetFriction(3);
    bridge.VBon();
    engine.Step();
    ASSERT_EQ(box.FrictionLevel(), 3);
    ASSERT_TRUE(box.VibrationOn());
    const std::size_t before = box.Writes().size();
    ride.Tap(Key::Escape);
    EXPECT_TRUE(engine.ended());
    const auto atQuit = BoxWritesSince(box, before);
    EXPECT_NE(std::find(atQuit.begin(), atQuit.end(),
                        std::make_pair(std::string(TrainerBox::kFriction), std::string("0"))),
              atQuit.end());
    EXPECT_EQ(box.FrictionLevel(), 0);
    EXPECT_FALSE(box.VibrationOn());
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

// Disconnect on the main menu, then Connect: the menu offers Connect again, and pressing it scans
// and connects as the game does at start, at once when the box is in range, else once a scan
// finds it. The box's speed changes while it is disconnected.
struct ReconnectCase {
    const char* name;
    const char* trainer;
    double connectedBy;  // game time; the Connect press is at 4 s
};

class MenuReconnect : public ::testing::TestWithParam<ReconnectCase> {};

TEST_P(MenuReconnect, DisconnectLeavesConnectOnTheMenuAndConnectScansAndConnects) {
    const ReconnectCase& c = GetParam();
    GameRide ride(c.trainer);
    Engine& engine = ride.engine();
    auto active = [&](const char* name) { return engine.Find(name)->activeSelf(); };
    Text& state = *engine.Find("menuText")->GetComponent<Text>();
    ASSERT_TRUE(ride.RunUntil(
        [] { return BLEServices::Registered() && BLEServices::Registered()->connectedOn; }, 2));
    BLEServices& link = *BLEServices::Registered();
    ride.RunUntil([] { return false; }, 2 - engine.time().time());  // the main menu is in
    ASSERT_EQ(state.text, "Connected");
    ASSERT_FALSE(active("ConnectButtonObject"));
    // Connect and Disconnect share their place: the one that applies shows.
    EXPECT_TRUE(active("DisconnectButton"));

    const std::size_t writes = SimWorld().Trainer().Writes().size();
    ride.Click("DisconnectButton");
    EXPECT_FALSE(link.connectedOn);
    EXPECT_FALSE(link.link()->IsConnected());
    EXPECT_EQ(BoxWritesSince(SimWorld().Trainer(), writes),
              (std::vector<std::pair<std::string, std::string>>{{TrainerBox::kFriction, "0"}}));
    EXPECT_EQ(state.text, "Disconnected");
    EXPECT_TRUE(active("ConnectButtonObject"));
    EXPECT_FALSE(active("DisconnectButton"));
    EXPECT_FALSE(active("playButton"));
    // The player's choice holds: nothing connects by itself.
    ride.RunUntil([] { return false; }, 4 - engine.time().time());
    EXPECT_FALSE(link.connectedOn);
    EXPECT_EQ(state.text, "Disconnected");

    int scans = 0;
    link.link()->ScanEnded.Add([&](BluetoothLink&, const std::vector<NearbyDevice>&) { ++scans; });
    ride.Click("ConnectButtonObject");
    ASSERT_TRUE(ride.RunUntil([&] { return link.connectedOn; }, c.connectedBy - 4))
        << "not connected by " << c.connectedBy << ": " << state.text;
    // The scan the press started ends even when the connection came first.
    ride.RunUntil([] { return false; }, 1.1);
    EXPECT_GE(scans, 1);
    EXPECT_EQ(state.text, "Connected");
    EXPECT_FALSE(active("ConnectButtonObject"));
    EXPECT_TRUE(active("DisconnectButton"));
    EXPECT_TRUE(active("playButton"));
    EXPECT_EQ(link.speedGetValue(), 64);  // the speed since the disconnection
    EXPECT_EQ(link.batteryLavelI, 90);
    ride.Click("playButton");
    EXPECT_TRUE(ride.controller().game);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuReconnect,
    ::testing::Values(
        // A connect attempt takes 0.2 s.
        ReconnectCase{"TheBoxInRange", R"({"speed": [[0, 80], [3.0, 64]], "battery": [[0, 90]]})",
                      4.2 + 0.05},
        // Away from 3 s to 7 s: the press's attempt fails, the scans go on,
        // and the first scan ending after 7 s finds it (a scan takes 1 s).
        ReconnectCase{"TheBoxAwayAtThePress",
                      R"({"speed": [[0, 80], [3.0, 64]], "battery": [[0, 90]],
                          "present": [[0, true], [3.0, false], [7.0, true]]})",
                      7.0 + 1.0 + 0.2 + 0.05}),
    [](const auto& info) { return std::string(info.param.name); });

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
