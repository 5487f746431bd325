#include "game/CourseEffects.h"
#include "game/EnterBiom.h"
#include "game/FallCollider.h"
#include "game/GameOver.h"
#include "game/GetPlayerPosition.h"
#include "game/OpenEndPosition.h"
#include "game/RideFixture.h"
#include "game/ShowReplay.h"
#include "game/ViberZones.h"
#include "platform/log/Log.h"
#include "platform/physics/PhysicsWorld.h"
#include "support/EngineTestSupport.h"

namespace Tarnivo::Testing {
namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;

class Course : public RideFixture {
  protected:
    // Puts a trigger box and a `T` on a new object. The collider goes on first, so the object
    // already has one when `T` is attached. The object itself is reached through `gameObject()` on
    // the result.
    template <class T>
    T& AddTrigger(const char* name) {
        GameObject& go = engine_->activeScene()->CreateGameObject(name);
        go.AddComponent<BoxCollider>().isTrigger = true;
        return go.AddComponent<T>();
    }
    ColliderHandler& Handler() { return *player_->GetComponent<ColliderHandler>(); }
    // `i` is an index into the fixture's diamonds, 0 to `kDiamonds` - 1; there is no range check.
    Collider& DiamondCollider(int i) { return *diamonds_[i]->GetComponent<Collider>(); }
};

TEST_F(Course, ADiamondCountsOnceAndIsHiddenEveryTime) {
    Start(false);
    gc_->GameStart();
    Handler().OnTriggerEnter(DiamondCollider(0));
    EXPECT_EQ(DataSave::coins(), 1);
    EXPECT_EQ(Label("coins").text, "1");
    EXPECT_FALSE(diamonds_[0]->activeSelf());
    EXPECT_TRUE(diamonds_[0]->GetComponent<Diamond>()->taken);

    // Showing the diamond again leaves `taken` set, so the second contact hides it but the count
    // stays at 1. Diamond 2 has its own flag and brings the count to 2.
    diamonds_[0]->SetActive(true);
    Handler().OnTriggerEnter(DiamondCollider(0));
    EXPECT_EQ(DataSave::coins(), 1);
    EXPECT_FALSE(diamonds_[0]->activeSelf());

    Handler().OnTriggerEnter(DiamondCollider(2));
    EXPECT_EQ(DataSave::coins(), 2);
}

TEST_F(Course, OnlyTheExactNameDiamondIsCollected) {
    Start(false);
    gc_->GameStart();
    // Each look-alike carries a real `Diamond` component, so the name alone makes the difference:
    // a number suffix, another case or a trailing space is enough to be passed over.
    for (const char* name : {"Diamond (1)", "diamond", "Diamond ", "DIAMOND"}) {
        GameObject& look = engine_->activeScene()->CreateGameObject(name);
        look.AddComponent<Diamond>();
        Collider& c = look.AddComponent<SphereCollider>();
        Handler().OnTriggerEnter(c);
        EXPECT_TRUE(look.activeSelf()) << name;
        EXPECT_FALSE(look.GetComponent<Diamond>()->taken) << name;
    }
    EXPECT_EQ(DataSave::coins(), 0);
}

TEST_F(Course, TouchingTheEndObjectEndsTheRunAndOutsideARunStillSwitchesMenus) {
    Start(false);
    // This object has only a name and a collider, with no tag or component of its own, so the
    // handler has just the name "end" to go by.
    Collider& end = Stranger("end");
    Handler().OnTriggerEnter(end);
    // No run has started yet, and the contact still opens the game over page. The second contact,
    // after `GameStart`, shows that it also ends a run.
    EXPECT_EQ(MenuManager::MenuPage::active, menu_->gameover.get());
    gc_->GameStart();
    Handler().OnTriggerEnter(end);
    EXPECT_FALSE(gc_->game);
}

TEST_F(Course, CheckpointStoresItsPoseRaisedForTheRiderOnly) {
    Start(false);
    auto& checkpoint = AddTrigger<GetPlayerPosition>("checkpoint");
    checkpoint.gameController = gc_;
    const Quaternion rot = Quaternion::Euler(0, -60, 0);
    checkpoint.transform().SetPositionAndRotation({10, 0, 5}, rot);
    // The stranger goes first, while nothing is stored, so a checkpoint that ignored who touched
    // it would show up here.
    checkpoint.OnTriggerEnter(Stranger());
    EXPECT_FALSE(gc_->respawnStored());
    checkpoint.OnTriggerEnter(RiderCollider());
    // The height is raised by 1.5, from 0 to 1.5; x, z and the rotation are stored unchanged.
    EXPECT_EQ(gc_->oldPos, (Vector3{10, 1.5f, 5}));
    EXPECT_EQ(gc_->oldRot, rot);
    EXPECT_TRUE(gc_->respawnStored());
}

TEST_F(Course, FinishTriggerLogsForEveryColliderAndEndsTheRiderRunAtTheRespawnPose) {
    Start(false);
    auto& finish = AddTrigger<GameOver>("finish");
    finish.gameController = gc_;
    GameObject& effect = engine_->activeScene()->CreateGameObject("finishEffect");
    effect.SetActive(false);
    finish.partObject = &effect;
    gc_->GameStart();
    // Stores a respawn pose well away from `kStartPos`, so the position check below can tell a
    // return to the respawn pose from a return to the start. `GetPosition` adds no height: y stays
    // 2 all the way to the rider.
    gc_->GetPosition({7, 2, 9}, Quaternion::identity());

    LogCapture log;
    // The warning is logged before or without regard to who touched the zone; the run and the
    // effect change only for the rider.
    finish.OnTriggerEnter(Stranger());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "player Get position "));
    EXPECT_TRUE(gc_->game);
    EXPECT_FALSE(effect.activeSelf());

    finish.OnTriggerEnter(RiderCollider());
    EXPECT_TRUE(effect.activeSelf());
    EXPECT_TRUE(gc_->endPoint);
    EXPECT_FALSE(gc_->game);
    EXPECT_EQ(RiderPos(), (Vector3{7, 2, 9}));
    // A finished run shows `partObject` and keeps the game over image hidden.
    EXPECT_TRUE(Active("partObject"));
    EXPECT_FALSE(Active("gameOverImage"));
}

TEST_F(Course, AnyCollisionWithAFallZoneEndsTheRun) {
    Start(false);
    auto& fall = engine_->activeScene()->CreateGameObject("fall").AddComponent<FallCollider>();
    gc_->GameStart();
    LogCapture log;
    // The untagged rock is enough: unlike the finish zone, a fall zone does not ask for the rider.
    fall.OnCollisionEnter(Stranger("rock"));
    EXPECT_FALSE(gc_->game);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "its over"));
}

TEST_F(Course, SectionTriggerFiresOnceAndIgnoresTheFlagObject) {
    Start(false);
    auto& section = AddTrigger<EnterBiom>("enter");
    Step();  // its start
    section.OnTriggerEnter(Stranger("noncolliderflag"));
    // `gone` is true while the section can still fire and turns false once it has fired. The flag
    // object must leave it true, or the rider's entry would do nothing.
    EXPECT_TRUE(section.gone);
    EXPECT_FALSE(gc_->fCompleted);
    section.OnTriggerEnter(RiderCollider());
    EXPECT_FALSE(section.gone);
    EXPECT_TRUE(gc_->fCompleted);
    // `GameStart` clears `fCompleted` but not the section's `gone`. With the flag back at false, a
    // second firing would be visible in the last check.
    gc_->GameStart();
    EXPECT_FALSE(gc_->fCompleted);
    section.OnTriggerEnter(RiderCollider());
    EXPECT_FALSE(gc_->fCompleted);  // used up for the life of its object
}

TEST_F(Course, RiderTriggersRevealTheirObjects) {
    Start(false);
    auto& approach = AddTrigger<OpenEndPosition>("approach");
    auto& replay = AddTrigger<ShowReplay>("showReplay");
    GameObject* shown[] = {gc_->endObject, gc_->finishImage, gc_->replayButtonInGame};
    approach.endObject = shown[0];
    approach.finishObject = shown[1];
    replay.RestartButton = shown[2];
    // All three are hidden first, so being active at the end can only come from the triggers. The
    // approach zone reveals two of them, the replay zone one.
    for (auto* go : shown) go->SetActive(false);
    approach.OnTriggerEnter(Stranger());
    replay.OnTriggerEnter(Stranger());
    for (auto* go : shown) EXPECT_FALSE(go->activeSelf()) << go->name;
    approach.OnTriggerEnter(RiderCollider());
    replay.OnTriggerEnter(RiderCollider());
    for (auto* go : shown) EXPECT_TRUE(go->activeSelf()) << go->name;
}

TEST_F(Course, VibrationZonesSendTheirCommandOnEveryRiderEntry) {
    Start(true);
    RunUntilConnected();
    Step(5);
    auto& on = AddTrigger<ViberOn>("vibeOn");
    auto& off = AddTrigger<ViberOff>("vibeOff");
    auto& friction = AddTrigger<Fricon>("fricon");
    on.btmanager = off.btmanager = friction.btmanager = bridge_;
    friction.frictNo = 7;
    // Writes made while connecting and in the five frames after it are counted here, which keeps
    // them out of the comparison below.
    const std::size_t before = box().Writes().size();
    on.OnTriggerEnter(Stranger());
    on.OnTriggerEnter(RiderCollider());
    on.OnTriggerEnter(RiderCollider());
    EXPECT_TRUE(Active("PlayBridge"));
    // The friction zone is entered too, yet the expected list holds no write for it: with
    // `frictNo` 7 the box still receives just the three vibration values.
    friction.OnTriggerEnter(RiderCollider());
    // Frames drive the Bluetooth link, so these ten give the earlier writes time to reach the box
    // before the off command is sent.
    Step(10);
    off.OnTriggerEnter(RiderCollider());
    Step(10);
    // Two rider entries give two "1" writes, so a repeated value is sent again and not dropped.
    // The stranger's entry adds nothing.
    EXPECT_EQ(WritesSince(before), (Writes{{TrainerBox::kVibration, "1"},
                                           {TrainerBox::kVibration, "1"},
                                           {TrainerBox::kVibration, "0"}}));
    EXPECT_FALSE(Active("PlayBridge"));
    EXPECT_TRUE(Active("playGameA"));
}

// One run of the spawner. `copies` is the number of objects left in the scene at the end, not the
// number ever made: for a positive period it is `frames / period`, rounded down and capped at
// `maxLive`; for zero or a negative period it is 0.
struct PlacerCase {
    int period;
    int frames;
    int copies;
    int maxLive = 8;
};

class Placer : public Course, public ::testing::WithParamInterface<PlacerCase> {};

TEST_P(Placer, CopiesTheTemplateEveryPeriodFrames) {
    const auto& c = GetParam();
    Start(false);
    Scene& s = *engine_->activeScene();
    GameObject& coin = s.CreateGameObject("Diamond");
    coin.AddComponent<Diamond>();
    // The template is turned and the placer is not, while their positions differ too, so the
    // checks show that a copy takes its position from the placer and its rotation from the
    // template.
    coin.transform().SetRotation(Quaternion::Euler(0, 0, 90));
    auto& placer = s.CreateGameObject("placer").AddComponent<CoinPlacer>();
    placer.coin = &coin;
    placer.period = c.period;
    placer.maxLive = c.maxLive;
    placer.transform().SetPosition({4, 0, 2});
    // Taken after the template and the placer exist, so the difference counts copies alone. The
    // loop below relies on new objects being appended behind this index.
    const std::size_t before = s.objects().size();
    Step(c.frames);
    const auto& objects = s.objects();
    ASSERT_EQ(objects.size() - before, static_cast<std::size_t>(c.copies)) << c.period;
    for (std::size_t i = before; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i]->name, "Diamond");
        EXPECT_NE(objects[i]->GetComponent<Diamond>(), nullptr);
        EXPECT_EQ(objects[i]->transform().position(), (Vector3{4, 0, 2}));
        EXPECT_EQ(objects[i]->transform().rotation(), coin.transform().rotation());
    }
}

// Period 20 makes nothing in 19 frames, one copy in 20 and three in 60. With `maxLive` 3, 400
// frames make 20 copies and leave 3; with `maxLive` 0 none remain.
INSTANTIATE_TEST_SUITE_P(Periods, Placer,
                         ::testing::Values(PlacerCase{1, 5, 5}, PlacerCase{20, 19, 0},
                                           PlacerCase{20, 20, 1}, PlacerCase{20, 60, 3},
                                           PlacerCase{0, 50, 0}, PlacerCase{-3, 50, 0},
                                           // Bounded: a long wait leaves `maxLive` copies.
                                           PlacerCase{1, 500, 8}, PlacerCase{20, 400, 3, 3},
                                           PlacerCase{1, 50, 1, 1}, PlacerCase{1, 50, 0, 0}));

// The rider takes the middle one of three copies: the next copy takes its place and the two
// older untaken copies stay; the copy after that removes the oldest.
TEST_F(Course, ACoinPlacerReplacesTakenCopiesThenDropsTheOldestUntaken) {
    Start(false);
    gc_->GameStart();
    Scene& s = *engine_->activeScene();
    // The template needs a collider, because its copies are handed to the rider's handler through
    // theirs.
    GameObject& coin = AddTrigger<Diamond>("Diamond").gameObject();
    auto& placer = s.CreateGameObject("placer").AddComponent<CoinPlacer>();
    placer.coin = &coin;
    placer.period = 1;
    placer.maxLive = 3;
    // Ids are kept instead of pointers because copies are removed from the scene during the test,
    // and an id can still be compared after its object is gone.
    auto ids = [&] {
        std::vector<std::uint64_t> out;
        for (GameObject* copy : placer.LiveCopies()) out.push_back(copy->id());
        return out;
    };
    auto inScene = [&](std::uint64_t id) {
        return std::any_of(s.objects().begin(), s.objects().end(),
                           [id](auto& o) { return o->id() == id; });
    };
    Step(3);
    const auto first = ids();
    ASSERT_EQ(first.size(), 3u);

    GameObject& taken = *placer.LiveCopies()[1];
    Handler().OnTriggerEnter(*taken.GetComponent<Collider>());
    EXPECT_EQ(DataSave::coins(), 1);
    // The taken copy leaves the live list at once, before another frame runs; its removal from the
    // scene is checked after the next step.
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{first[0], first[2]}));

    // Two untaken copies are below the limit of 3, so the new one is added and neither is dropped:
    // the list becomes first[0], first[2], new.
    Step(1);
    EXPECT_FALSE(inScene(first[1])) << "a taken copy stays in the scene";
    auto second = ids();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], first[2]);

    // Now three untaken copies fill the limit, so first[0] makes room. The coin count stays at 1:
    // a dropped copy is not a collected one.
    Step(1);
    EXPECT_FALSE(inScene(first[0]));
    auto third = ids();
    ASSERT_EQ(third.size(), 3u);
    EXPECT_EQ(third[0], first[2]);
    EXPECT_EQ(third[1], second[2]);
    EXPECT_EQ(DataSave::coins(), 1);
}

TEST_F(Course, ParticleEffectPlaysWhenItStartsAndDecorationSpinsPerFrame) {
    Start(false);
    Scene& s = *engine_->activeScene();
    auto& fx = s.CreateGameObject("fx").AddComponent<ParticleSystem>();
    auto& play = s.CreateGameObject("playPar").AddComponent<PlayPar>();
    play.particle = &fx;
    auto& spin = s.CreateGameObject("spinner").AddComponent<RotateMe>();
    spin.rotation = {0, 2, 0};
    // 45 frames at 2 degrees each make 90 degrees. The turn is per frame, not per second: 45
    // frames last only 0.75 s here. The effect plays once, not once a frame.
    Step(45);
    EXPECT_EQ(fx.plays, 1);
    EXPECT_NEAR(spin.transform().eulerAngles().y, 90.0f, 1e-2);
}

// A spinning object whose pose in Bullet turns with it (a solid bar) is turned there every frame,
// whichever of its collider and its spin came first: a ray that passed beside the bar meets it
// once it has turned across.
class SpinningSolid : public ::testing::TestWithParam<bool> {};

// The parameter is true when the collider is added before the spin component.
TEST_P(SpinningSolid, TurnsInThePhysicsWorldToo) {
    auto engine = MakeEngine();
    Scene& s = engine->LoadSceneNow(
        "spin", [](Scene& scene) { scene.SetSystem(std::make_unique<PhysicsWorld>(scene)); });
    engine->Step();
    GameObject& bar = s.CreateGameObject("bar");
    bar.transform().SetPosition({0, 0, 0});
    const auto addCollider = [&] {
        auto& box = bar.AddComponent<BoxCollider>();
        box.size = {6, 1, 0.5f};
        // `size` is assigned as a plain field, so the collider is told about the new shape
        // afterwards.
        box.ShapeChanged();
    };
    if (GetParam()) addCollider();
    bar.AddComponent<RotateMe>().rotation = {0, 45, 0};
    if (!GetParam()) addCollider();
    auto hits = [&] {
        // The bar reaches 3 along x but only 0.25 along z, so a ray falling at z = 2 misses it. At
        // 45 degrees it covers about 0.35 along z at x = 0, still a miss; at 90 degrees it covers
        // 3 and is hit.
        return PhysicsWorld::Of(s)->Raycast({0, 10, 2}, Vector3::down(), 20) ==
               bar.GetComponent<Collider>();
    };
    EXPECT_FALSE(hits());
    // A ray at x = 2 must hit before any turn. This proves that the bar is in the physics world,
    // so the misses are not due to its absence.
    ASSERT_NE(PhysicsWorld::Of(s)->Raycast({2, 10, 0}, Vector3::down(), 20), nullptr);
    engine->Step();  // 45 degrees: still beside the ray
    EXPECT_FALSE(hits());
    engine->Step();  // 90 degrees: along z now
    EXPECT_TRUE(hits());
}

INSTANTIATE_TEST_SUITE_P(Course, SpinningSolid, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "ColliderFirst" : "SpinFirst");
});

// Spinners leave the pass in any order (the last one takes a leaver's place): each of the others
// goes on turning by its own rate, one that gains a child is turned from then on, and two on one
// object still turn it in the order they came.
TEST_F(Course, SpinnersLeavingInAnyOrderLeaveTheOthersTurningAtTheirOwnRates) {
    Start(false);
    Scene& s = *engine_->activeScene();
    std::vector<RotateMe*> spins;
    for (int i = 0; i < 8; ++i) {
        auto& r = s.CreateGameObject("spinner").AddComponent<RotateMe>();
        r.rotation = {0, float(i + 1), 0};
        spins.push_back(&r);
    }
    auto yaw = [](const RotateMe* r) { return r->transform().eulerAngles().y; };
    // Each has turned as often as the others, by its own rate.
    const auto inStep = [&](std::initializer_list<int> which) {
        const float turns = yaw(spins[*which.begin()]) / float(*which.begin() + 1);
        for (int i : which) EXPECT_NEAR(yaw(spins[i]), float(i + 1) * turns, 1e-2f) << i;
        return turns;
    };
    Step(2);
    EXPECT_GT(inStep({0, 1, 2, 3, 4, 5, 6, 7}), 0.5f);
    for (int i : {0, 5, 7, 2}) s.Destroy(spins[i]->gameObject());
    Step(1);
    auto& twice = s.CreateGameObject("twice");
    twice.AddComponent<RotateMe>().rotation = {90, 0, 0};
    twice.AddComponent<RotateMe>().rotation = {0, 0, 90};
    // A child makes the turns its parent's own work from now on.
    s.CreateGameObject("child", &spins[3]->transform());
    Step(10);
    const float turns = inStep({1, 3, 4, 6});
    EXPECT_EQ(SpinPass::Of(s, false)->count(), 6u);
    // Its turns since it came: 90 about x then 90 about z, in that order each time (a turn of
    // 120 degrees; the other order would be another), so it is at one of its three poses.
    const Quaternion once = Quaternion::Euler({90, 0, 0}) * Quaternion::Euler({0, 0, 90});
    const Quaternion at = twice.transform().rotation();
    float best = 0;
    Quaternion pose = Quaternion::identity();
    for (int k = 0; k < 3; ++k, pose = (pose * once).Normalized()) {
        best = std::max(best, std::abs(Quaternion::Dot(at, pose)));
    }
    EXPECT_NEAR(best, 1.0f, 1e-4f);
    // Its leaving (in order, as it holds two) keeps the others' places.
    s.Destroy(twice);
    Step(3);
    EXPECT_GT(inStep({1, 3, 4, 6}), turns + 2.5f);
}

// A spawner far from the rider reuses its oldest copy once at its bound; its copies stand and turn
// as those of a spawner that makes new ones, and one taken is still taken. Near the rider it
// makes new ones again.
TEST_F(Course, AFarSpawnerReusesItsOldestCopyWhichStandsAndTurnsAsANewOne) {
    Start(false);
    gc_->GameStart();
    Scene& s = *engine_->activeScene();
    GameObject& rider = s.CreateGameObject("rider");
    rider.transform().SetPosition({0, 0, 500});
    GameObject& coin = AddTrigger<Diamond>("Diamond").gameObject();
    coin.AddComponent<RotateMe>().rotation = {0, 3, 0};
    CoinPlacer* placers[2];
    for (int k = 0; k < 2; ++k) {
        placers[k] = &s.CreateGameObject("placer").AddComponent<CoinPlacer>();
        placers[k]->coin = &coin;
        placers[k]->period = 4;
        placers[k]->maxLive = 3;
        placers[k]->transform().SetPosition({float(k) * 10, 0, 0});
    }
    placers[0]->rider = &rider.transform();  // far; the other one has none and never reuses
    const auto ids = [](const CoinPlacer& p) {
        std::vector<std::uint64_t> out;
        for (GameObject* copy : p.LiveCopies()) out.push_back(copy->id());
        return out;
    };
    const auto sameAsNew = [&] {
        const auto far = placers[0]->LiveCopies(), made = placers[1]->LiveCopies();
        ASSERT_EQ(far.size(), made.size());
        for (std::size_t i = 0; i < far.size(); ++i) {
            EXPECT_EQ(far[i]->transform().position(), placers[0]->transform().position());
            EXPECT_NEAR(
                Quaternion::Dot(far[i]->transform().rotation(), made[i]->transform().rotation()),
                1.0f, 1e-6f)
                << i;
        }
    };
    Step(12);
    const auto filled = ids(*placers[0]);
    ASSERT_EQ(filled.size(), 3u);
    const std::size_t objects = s.objects().size();
    for (int round = 0; round < 5; ++round) {
        Step(1);
        sameAsNew();
        Step(3);
        sameAsNew();
    }
    // The same three objects, the oldest of them first again; nothing built.
    auto now = ids(*placers[0]);
    EXPECT_TRUE(std::is_permutation(now.begin(), now.end(), filled.begin()));
    EXPECT_EQ(s.objects().size(), objects);

    // Taken, a copy goes at the next copy due, as any other.
    GameObject& taken = *placers[0]->LiveCopies()[1];
    const std::uint64_t takenId = taken.id();
    Handler().OnTriggerEnter(*taken.GetComponent<Collider>());
    EXPECT_EQ(placers[0]->LiveCopies().size(), 2u);
    Step(4);
    now = ids(*placers[0]);
    EXPECT_EQ(now.size(), 3u);
    EXPECT_EQ(std::count(now.begin(), now.end(), takenId), 0);
    EXPECT_FALSE(std::any_of(s.objects().begin(), s.objects().end(),
                             [&](auto& o) { return o->id() == takenId; }));

    // Near the rider, a copy due is a new object and the oldest goes.
    rider.transform().SetPosition({0, 0, 5});
    const auto before = ids(*placers[0]);
    Step(4);
    const auto after = ids(*placers[0]);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[1]);
    EXPECT_EQ(after[1], before[2]);
    EXPECT_GT(after[2], before[2]);
}

// Between copies a spawner takes no steps; the frames it is switched off in still do not count
// towards its next copy, as when it stepped every frame.
TEST_F(Course, ASpawnerSleepsBetweenCopiesAndCountsOnlyTheFramesItWasOnIn) {
    Start(false);
    Scene& s = *engine_->activeScene();
    GameObject& coin = AddTrigger<Diamond>("Diamond").gameObject();
    CoinPlacer* placers[2];
    for (auto*& p : placers) {
        p = &s.CreateGameObject("placer").AddComponent<CoinPlacer>();
        p->coin = &coin;
        p->period = 10;
        p->maxLive = 100;
    }
    CoinPlacer &paused = *placers[0], &steady = *placers[1];
    Step(15);
    ASSERT_EQ(paused.LiveCopies().size(), 1u);
    ASSERT_EQ(steady.LiveCopies().size(), 1u);
    const std::int32_t counted = steady.counter;
    Step(2);
    EXPECT_EQ(steady.counter, counted) << "stepped between copies";

    int steadyAt = -1, pausedAt = -1;
    for (int frame = 0; frame < 40 && pausedAt < 0; ++frame) {
        if (frame == 0) paused.SetEnabled(false);
        if (frame == 7) paused.SetEnabled(true);
        Step(1);
        if (steadyAt < 0 && steady.LiveCopies().size() == 2) steadyAt = frame;
        if (pausedAt < 0 && paused.LiveCopies().size() == 2) pausedAt = frame;
    }
    ASSERT_GE(steadyAt, 0);
    EXPECT_EQ(pausedAt - steadyAt, 7);
}

TEST_F(Course, ACopiedDiamondSpinsFromTheFrameAfterItsCopyAndATakenOneStops) {
    Start(false);
    gc_->GameStart();
    Scene& s = *engine_->activeScene();
    // As on the course: the spawner first, then its template, a spinning diamond.
    auto& placer = s.CreateGameObject("placer").AddComponent<CoinPlacer>();
    GameObject& coin = AddTrigger<Diamond>("Diamond").gameObject();
    coin.AddComponent<RotateMe>().rotation = {0, 3, 0};
    placer.coin = &coin;
    placer.period = 10;
    auto yaw = [](const GameObject& go) { return go.transform().eulerAngles().y; };

    Step(10);  // the copy is made in the tenth frame, before the template turned in it
    ASSERT_EQ(placer.LiveCopies().size(), 1u);
    GameObject& copy = *placer.LiveCopies()[0];
    // The template has turned 10 times 3 degrees. The copy took the 27 degrees of nine turns and
    // did not turn in its own first frame, so it stays 3 degrees behind.
    EXPECT_NEAR(yaw(coin), 30.0f, 1e-3f);
    EXPECT_NEAR(yaw(copy), 27.0f, 1e-3f);
    Step(5);
    EXPECT_NEAR(yaw(coin), 45.0f, 1e-3f);
    EXPECT_NEAR(yaw(copy), 42.0f, 1e-3f);
    const std::size_t spinning = SpinPass::Of(s, false)->count();

    // Taken: hidden, and it stays as it was; the template and the next copy go on.
    Handler().OnTriggerEnter(*copy.GetComponent<Collider>());
    ASSERT_FALSE(copy.activeSelf());
    // Hiding the copy takes it out of the spin count at once, without a step in between.
    EXPECT_EQ(SpinPass::Of(s, false)->count(), spinning - 1);
    Step(4);
    EXPECT_NEAR(yaw(copy), 42.0f, 1e-3f);
    EXPECT_NEAR(yaw(coin), 57.0f, 1e-3f);
    // Back in play, it turns from the next frame; that frame's copy starts where the template was.
    copy.GetComponent<Diamond>()->taken = false;
    copy.SetActive(true);
    Step(1);
    EXPECT_NEAR(yaw(copy), 45.0f, 1e-3f);
    ASSERT_EQ(placer.LiveCopies().size(), 2u);
    GameObject& second = *placer.LiveCopies()[1];
    EXPECT_NEAR(yaw(second), 57.0f, 1e-3f);
    // A disabled RotateMe holds its object still.
    copy.GetComponent<RotateMe>()->SetEnabled(false);
    Step(2);
    EXPECT_NEAR(yaw(copy), 45.0f, 1e-3f);
    EXPECT_NEAR(yaw(second), 63.0f, 1e-3f);
}

}  // namespace
}  // namespace Tarnivo::Testing
