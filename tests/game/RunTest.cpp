/*
 * Drives the game controller through the ride fixture frame by frame and checks a run from start
 * to game over: how trainer readings become speed, movement and turning, which rolls end the run,
 * and what a fresh or a resumed start restores. Tests write a reading into the bridge, step the
 * engine, then read the controller, the rider and the scene objects. The speed and steering tests
 * call StartRun and then PastStartRoutine, because the start routine zeroes the speed half a
 * second in. Tests with a connected trainer also compare the writes that reached the box.
 */
#include "game/RideFixture.h"
#include "platform/log/Log.h"

namespace Tarnivo::Testing {
namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;
constexpr const char* VB = TrainerBox::kVibration;
constexpr const char* FR = TrainerBox::kFriction;

class Run : public RideFixture {
  protected:
    // A run on an absent trainer: the ride speed is whatever the test writes into the bridge.
    void StartRun() {
        Start(false);
        gc_->GameStart();
    }
    // Past the start routine's speed reset, so the filter alone moves the speed.
    void PastStartRoutine() { Step(static_cast<int>(0.5 / dt_) + 2); }
};

TEST_F(Run, SpeedFromRestRisesByATenthPerFrameAndTakesTheTargetExactly) {
    StartRun();
    PastStartRoutine();
    // 80 / 8 gives a target of 10. At 0.1 per frame, 99 frames reach about 9.9 and the 100th
    // arrives.
    bridge_->deviceSpeed = 80;
    Step(99);
    EXPECT_LT(gc_->speed, 10.0f);
    EXPECT_NEAR(gc_->speed, 9.9f, 1e-3);
    Step();
    // Exact equality needs the last step to take the target itself, since a hundred float
    // additions of 0.1 carry rounding error.
    EXPECT_EQ(gc_->speed, 10.0f);
    Step(5);
    EXPECT_EQ(gc_->speed, 10.0f);
}

TEST_F(Run, AReadingOfZeroStopsAtOnceAndALowReadingDecaysPerFrame) {
    StartRun();
    PastStartRoutine();
    bridge_->deviceSpeed = 80;
    Step(100);
    ASSERT_EQ(gc_->speed, 10.0f);
    bridge_->deviceSpeed = 5;  // 5 / 8 is 0
    Step();
    // The target is 0 here too, but the reading itself is not, so the speed loses 0.1 per frame
    // instead of dropping to 0.
    EXPECT_NEAR(gc_->speed, 9.9f, 1e-4);
    Step(98);
    EXPECT_NEAR(gc_->speed, 0.1f, 1e-3);
    // Rounding over the earlier subtractions may leave the first of these frames just above 0; the
    // second settles it.
    Step(2);
    EXPECT_EQ(gc_->speed, 0.0f);

    bridge_->deviceSpeed = 80;
    Step(30);
    ASSERT_GT(gc_->speed, 2.0f);
    // Thirty frames brought the speed to about 3, so reaching 0 in one frame cannot be the 0.1
    // decay.
    bridge_->deviceSpeed = 0;
    Step();
    EXPECT_EQ(gc_->speed, 0.0f);
}

TEST_F(Run, TargetIsTheReadingDividedByEightTruncated) {
    StartRun();
    PastStartRoutine();
    // The division truncates toward zero: 15 / 8 is 1, 7 / 8 is 0, and -9 / 8 is -1 where rounding
    // down would give -2.
    for (auto [reading, target] : {std::pair{15, 1.0f}, {16, 2.0f}, {7, 0.0f}, {-9, -1.0f}}) {
        // Starting 0.05 away, less than one 0.1 step, lets a single frame land on the target
        // exactly.
        gc_->speed = target + 0.05f;
        bridge_->deviceSpeed = reading;
        // Forced, so that a row does not depend on its own reading to have started the ride.
        gc_->bspeedStarted = true;
        Step();
        EXPECT_EQ(gc_->speed, reading == 0 ? 0.0f : target) << reading;
    }
}

TEST_F(Run, BeforeTheFirstPositiveReadingNothingMovesButTheScoreGrows) {
    StartRun();
    // Either input would show if it were processed: the wheel would turn the rider and the roll of
    // 90 would end the run.
    input_.attitude = kUprightAttitude * Quaternion::AngleAxis(-90, {0, 0, 1});  // full right turn
    player_->transform().SetRotation(Quaternion::Euler(0, 0, 90));               // a fallen roll
    const Vector3 at = RiderPos();
    bridge_->deviceSpeed = 0;
    Step(60);
    EXPECT_TRUE(gc_->game);
    EXPECT_FALSE(gc_->bspeedStarted);
    EXPECT_EQ(RiderPos(), at);
    EXPECT_TRUE(ApproxEqual(player_->transform().rotation(), Quaternion::Euler(0, 0, 90)));
    EXPECT_NEAR(gc_->score, 2.0, 1e-6);  // speedfilter 2 for one second

    bridge_->deviceSpeed = 16;
    Step();
    EXPECT_TRUE(gc_->bspeedStarted);
    EXPECT_FALSE(gc_->game);  // the first tested frame finds the fall
}

TEST_F(Run, RiderMovesAlongTheCameraAndTurnsRightWithTheWheel) {
    StartRun();
    PastStartRoutine();
    camera_->transform().SetRotation(Quaternion::Euler(0, 90, 0));               // facing +x
    input_.attitude = kUprightAttitude * Quaternion::AngleAxis(-45, {0, 0, 1});  // wheel 0.5
    gc_->bspeedStarted = true;
    // Speed already equals the target of 32 / 8, so the filter leaves it alone and 60 frames cover
    // 4 units.
    gc_->speed = 4.0f;
    bridge_->deviceSpeed = 32;  // target 4
    // The rider faces +z while the camera faces +x, so travel along x shows that the camera gives
    // the direction.
    player_->transform().SetPositionAndRotation({0, 0, 0}, Quaternion::identity());
    Step(60);
    EXPECT_NEAR(RiderPos().x, 4.0f, 1e-3);
    EXPECT_NEAR(RiderPos().z, 0.0f, 1e-4);
    EXPECT_NEAR(gc_->lastWheel(), 0.5f, 1e-4);
    // (4 * 5 + 15) * 0.5 degrees per second, for one second.
    EXPECT_NEAR(player_->transform().eulerAngles().y, 17.5f, 1e-2);
}

TEST_F(Run, WheelIsLimitedToAFullTurn) {
    StartRun();
    PastStartRoutine();
    input_.attitude = kUprightAttitude * Quaternion::AngleAxis(-180, {0, 0, 1});  // wheel 2
    gc_->bspeedStarted = true;
    bridge_->deviceSpeed = 0;
    player_->transform().SetRotation(Quaternion::identity());
    Step(60);
    // The stored wheel value stays at 2; the limit applies to the turn, where (0 * 5 + 15) * 1
    // gives 15 degrees in a second instead of 30.
    EXPECT_NEAR(gc_->lastWheel(), 2.0f, 1e-4);
    EXPECT_NEAR(player_->transform().eulerAngles().y, 15.0f, 1e-2);  // standing: 15 per second
}

// A roll in degrees and whether it ends the run. The falling rolls form two closed ranges, 80 to
// 100 and 250 to 280.
struct FallCase {
    float roll;
    bool falls;
};

class FallTest : public Run, public ::testing::WithParamInterface<FallCase> {};

TEST_P(FallTest, RangesIncludeTheirEnds) {
    const auto& c = GetParam();
    EXPECT_EQ(GameController::IsFallRoll(c.roll), c.falls) << c.roll;

    StartRun();
    PastStartRoutine();
    // The roll is tested only once the ride has started, and a zero reading keeps the rider
    // standing meanwhile.
    gc_->bspeedStarted = true;
    bridge_->deviceSpeed = 0;
    player_->transform().SetRotation(Quaternion::Euler(0, 0, c.roll));
    // A roll read back from a quaternion can differ slightly from the one written, which matters
    // at an end such as 80. The message prints this value so a failure there can be told from a
    // wrong range.
    const float readBack = player_->transform().eulerAngles().z;
    Step();
    EXPECT_EQ(!gc_->game, c.falls) << c.roll << " read back as " << readBack;
}

// Each end of both ranges is paired with a value 0.1 outside it; the last four rows lie well
// inside or outside.
INSTANTIATE_TEST_SUITE_P(Rolls, FallTest,
                         ::testing::Values(FallCase{79.9f, false}, FallCase{80, true},
                                           FallCase{100, true}, FallCase{100.1f, false},
                                           FallCase{249.9f, false}, FallCase{250, true},
                                           FallCase{280, true}, FallCase{280.1f, false},
                                           FallCase{90, true}, FallCase{45, false},
                                           FallCase{265, true}, FallCase{359, false}));

TEST_F(Run, StartRoutineStopsTheRiderAndSendsVibrationOffHalfASecondAfterEachStart) {
    Start(true);
    RunUntilConnected();
    Step(10);
    const double t0 = engine_->time().time();
    // Writes before this index belong to connecting and must not be counted with those of the
    // starts.
    const std::size_t before = box().Writes().size();
    gc_->GameStart();
    Step(12);  // 0.2 s
    // The first routine is still waiting at this point. This start does not cancel it, so one
    // fires 0.5 s and the other 0.7 s after t0.
    gc_->GameStart();
    // 7 is a marker: it has to be back at 0 once a routine has run.
    gc_->speed = 7;
    Step(static_cast<int>(0.35 / dt_));  // first routine at +0.5 fired; second still waiting
    EXPECT_EQ(gc_->speed, 0.0f);
    gc_->speed = 7;
    // Brings the clock to about 0.85 s, past the second routine at 0.7 s.
    Step(static_cast<int>(0.3 / dt_));
    EXPECT_EQ(gc_->speed, 0.0f);

    std::vector<double> offs;
    const auto& w = box().Writes();
    for (std::size_t i = before; i < w.size(); ++i) {
        if (w[i].characteristic == VB && w[i].text == "0") offs.push_back(w[i].time - t0);
    }
    // Each start sends one at once and one from its routine; the writes reach the box a little
    // later.
    ASSERT_EQ(offs.size(), 4u);
    // In time order the entries are first start, second start, first routine, second routine, so
    // each routine is compared with the entry two places before it.
    EXPECT_NEAR(offs[2] - offs[0], 0.5, 0.05);
    EXPECT_NEAR(offs[3] - offs[1], 0.5, 0.05);
}

TEST_F(Run, FreshStartResetsScoreCoinsAndDiamondsAndPlacesTheRiderAtTheSectionStart) {
    Start(false);
    LogCapture log;
    // Leaves behind the traces of an earlier run: score, coins, a taken diamond, a hidden section
    // and a tilted rider. The start has to undo each of them.
    gc_->score = 50;
    DataSave::coins(3);
    diamonds_[0]->GetComponent<Diamond>()->taken = true;
    diamonds_[0]->SetActive(false);
    section_->gameObject().SetActive(false);
    player_->transform().SetRotation(Quaternion::Euler(0, 0, 30));
    gc_->GameStart();
    EXPECT_TRUE(gc_->game);
    EXPECT_EQ(gc_->score, 0.0);
    EXPECT_EQ(DataSave::coins(), 0);
    EXPECT_EQ(Label("coins").text, "0");
    for (auto* d : diamonds_) {
        EXPECT_TRUE(d->activeSelf());
        EXPECT_FALSE(d->GetComponent<Diamond>()->taken);
    }
    EXPECT_TRUE(section_->gameObject().activeSelf());
    EXPECT_EQ(RiderPos(), kStartPos);
    EXPECT_EQ(player_->transform().rotation(), Quaternion::identity());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "player position " + ToString(kStartPos)));
    // A game over in a run makes the body kinematic and turns gravity off, so a start must restore
    // both or the rider stays frozen.
    Rigidbody* body = player_->GetComponent<Rigidbody>();
    EXPECT_FALSE(body->isKinematic());
    EXPECT_TRUE(body->useGravity());
}

TEST_F(Run, ResumedStartKeepsTheRunAndUsesTheStoredPose) {
    Start(false);
    gc_->GameStart();
    gc_->score = 50;
    DataSave::coins(3);
    diamonds_[1]->GetComponent<Diamond>()->taken = true;
    diamonds_[1]->SetActive(false);
    const Quaternion rot = Quaternion::Euler(0, 45, 0);
    // Despite its name, GetPosition stores the given pose as the respawn point that a resumed
    // start uses.
    gc_->GetPosition({5, 2, 7}, rot);
    gc_->GameOver();
    gc_->GameRstart();
    EXPECT_TRUE(gc_->game);
    // The start consumes the flag, so a later plain GameStart is a fresh one unless it is set
    // again.
    EXPECT_FALSE(gc_->restart);
    EXPECT_TRUE(Active("replayButtonInGame"));
    EXPECT_EQ(gc_->score, 50.0);
    EXPECT_EQ(DataSave::coins(), 3);
    EXPECT_FALSE(diamonds_[1]->activeSelf());
    EXPECT_TRUE(diamonds_[1]->GetComponent<Diamond>()->taken);
    EXPECT_EQ(RiderPos(), (Vector3{5, 2, 7}));
    EXPECT_EQ(player_->transform().rotation(), rot);
}

TEST_F(Run, ResumedStartWithNothingStoredStartsAtTheSectionStart) {
    Start(false);
    // With a pose already stored, the fallback under test would not be reached.
    ASSERT_FALSE(gc_->respawnStored());
    gc_->restart = true;
    gc_->GameStart();
    EXPECT_TRUE(ApproxEqual(RiderPos(), kStartPos));
    EXPECT_TRUE(ApproxEqual(player_->transform().rotation(), StartRot()));
    // A checkpoint at the world origin is a stored pose like any other.
    gc_->GetPosition({0, 0, 0}, Quaternion::identity());
    gc_->GameRstart();
    EXPECT_EQ(RiderPos(), (Vector3{0, 0, 0}));
    EXPECT_EQ(player_->transform().rotation(), Quaternion::identity());
}

TEST_F(Run, GameOverInARunFreezesTheRiderAndShowsTheGameOverObjects) {
    Start(true);
    RunUntilConnected();
    gc_->GameStart();
    // Switched on first so that the check after GameOver sees a change.
    gc_->replayButtonInGame->SetActive(true);
    // 40 frames are about 0.67 s, so the start routine's vibration-off is already written and
    // cannot be mistaken for the one GameOver sends.
    Step(40);
    const std::size_t before = box().Writes().size();
    gc_->GameOver();
    EXPECT_FALSE(gc_->game);
    EXPECT_TRUE(player_->activeSelf());
    EXPECT_FALSE(Active("replayButtonInGame"));
    EXPECT_TRUE(Active("replayButtonOutGame"));
    EXPECT_FALSE(Active("endButton"));
    EXPECT_TRUE(Active("gameOverImage"));
    EXPECT_FALSE(Active("partObject"));
    EXPECT_TRUE(Active("playButton"));
    EXPECT_TRUE(engine_->input().gyro().enabled());
    Rigidbody* body = player_->GetComponent<Rigidbody>();
    EXPECT_TRUE(body->isKinematic());
    EXPECT_FALSE(body->useGravity());
    EXPECT_EQ(player_->transform().rotation(), Quaternion::identity());
    Step(10);
    EXPECT_EQ(WritesSince(before), (Writes{{VB, "0"}}));
}

TEST_F(Run, GameOverOutsideARunOnlySwitchesTheMenus) {
    Start(false);
    Step(5);
    gc_->score = 12.5;
    player_->SetActive(false);
    gc_->gameOverImage->SetActive(false);
    gc_->GameOver();
    EXPECT_EQ(MenuManager::MenuPage::active, menu_->gameover.get());
    // The distance is recorded even without a run. 12.5 is exact in a float, so comparing the
    // stored value for equality works.
    EXPECT_EQ(DataSave::best(), 12.5);
    EXPECT_FALSE(player_->activeSelf());
    EXPECT_FALSE(Active("gameOverImage"));
    EXPECT_FALSE(gc_->game);
}

TEST_F(Run, FinishLeavesTheRiderAtTheRespawnPoseWithTheFinishEffect) {
    Start(false);
    gc_->GameStart();
    gc_->GetPosition({3, 1, 4}, Quaternion::Euler(0, 30, 0));
    // Moved away from the stored pose so that the return to it is visible.
    player_->transform().SetPosition({40, 0, 80});
    gc_->endPoint = true;
    gc_->GameOver();
    EXPECT_EQ(RiderPos(), (Vector3{3, 1, 4}));
    // Only the position comes from the stored pose; its 30 degree yaw is dropped.
    EXPECT_EQ(player_->transform().rotation(), Quaternion::identity());
    EXPECT_TRUE(Active("partObject"));
    EXPECT_FALSE(Active("gameOverImage"));
    EXPECT_FALSE(Active("replayButtonOutGame"));
}

TEST_F(Run, FinishWithNothingStoredLeavesTheRiderAtTheSectionStart) {
    Start(false);
    gc_->GameStart();
    player_->transform().SetPosition({40, 0, 80});
    gc_->endPoint = true;
    gc_->GameOver();
    EXPECT_TRUE(ApproxEqual(RiderPos(), kStartPos));
    EXPECT_EQ(player_->transform().rotation(), Quaternion::identity());
}

TEST_F(Run, NextStartHidesTheFinishObjects) {
    Start(false);
    gc_->GameStart();
    gc_->endPoint = true;
    gc_->GameOver();
    // Switched on by hand so that the next start has something to hide.
    gc_->endObject->SetActive(true);
    gc_->GameStart();
    EXPECT_FALSE(gc_->endPoint);
    EXPECT_FALSE(Active("partObject"));
    EXPECT_FALSE(Active("endObject"));
    EXPECT_FALSE(Active("gameOverImage"));
    EXPECT_FALSE(Active("finishImage"));
}

TEST_F(Run, PickUpCountsACoinAndRestartsTheSound) {
    Start(false);
    gc_->GameStart();
    auto* sound = gc_->audioDimond->GetComponent<AudioSource>();
    const int plays = sound->plays;
    // No frame runs between the two pickups, yet each must count a coin and start the sound again.
    gc_->pickUpDiamond();
    gc_->pickUpDiamond();
    EXPECT_EQ(DataSave::coins(), 2);
    EXPECT_EQ(Label("coins").text, "2");
    EXPECT_EQ(sound->plays, plays + 2);
}

TEST_F(Run, HoldingEscapeLeavesTheTrainerAtRestAndQuits) {
    Start(true);
    RunUntilConnected();
    Step(5);
    bridge_->VBon();
    bridge_->SetFriction(5);
    // Gives both commands time to reach the box; otherwise the assertions below would read its old
    // state.
    Step(5);
    ASSERT_TRUE(box().VibrationOn());
    ASSERT_EQ(box().FrictionLevel(), 5);
    const std::size_t before = box().Writes().size();
    input_.Hold(Key::Escape);
    Step();
    EXPECT_TRUE(engine_->ended());
    // Vibration off first, then friction 0; the quit procedure's own commands may be cut short
    // by the link closing in the same frame.
    const Writes w = WritesSince(before);
    // Guards the iterator range below, which needs at least two elements.
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ((Writes{w.begin(), w.begin() + 2}), (Writes{{VB, "0"}, {FR, "0"}}));
    EXPECT_FALSE(box().VibrationOn());
    EXPECT_EQ(box().FrictionLevel(), 0);
}

TEST_F(Run, RegistryFollowsTheControllersLife) {
    Start(false);
    EXPECT_EQ(GameController::gameC, gc_);
    EXPECT_TRUE(engine_->input().gyro().enabled());
    EXPECT_EQ(DataSave::coins(), 0);
    // Destroying the engine takes the scene with it. The static pointers must be cleared then, or
    // they would dangle into the next test.
    engine_.reset();
    EXPECT_EQ(GameController::gameC, nullptr);
    EXPECT_EQ(MenuManager::ui_mgr, nullptr);
}

}  // namespace
}  // namespace Tarnivo::Testing
