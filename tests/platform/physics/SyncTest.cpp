/*
 * Checks that colliders in the physics world stay where their transforms are, and that no pose is
 * written for a change that makes no difference. Tests step once to settle the scene, change a
 * transform or one of its ancestors, step again, then look at the world through raycasts, trigger
 * journals or the count of poses written. The step after the change is needed, as that is when the
 * world is expected to take it up. Parameterised cases cover the kinds of change and the order of
 * writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "platform/physics/PhysicsTestSupport.h"

namespace Tarnivo::Testing {
namespace {

// holder (origin) > arm (origin) > post, a solid box 5 ahead; `other` a root at (-4, 0, 0).
struct Arm {
    GameObject *holder = nullptr, *arm = nullptr, *post = nullptr, *other = nullptr;
    // Must stay the last member: members are initialised in order, and this lambda fills the
    // pointers above. Declared first, it would have its results overwritten by their null
    // initialisers.
    PhysicsScene p{[this](Scene& s) {
        holder = &Place(s, "holder", {0, 0, 0});
        arm = &s.CreateGameObject("arm", &holder->transform());
        post = &s.CreateGameObject("post", &arm->transform());
        post->transform().SetLocalPosition({0, 0, 5});
        AddBox(*post, {1, 1, 1});
        other = &Place(s, "other", {-4, 0, 0});
    }};
};

struct FollowCase {
    const char* name;
    // Applied between two frames, after the post's collider has been stepped at its first place,
    // (0, 0, 5).
    std::function<void(Arm&)> change;
    Vector3 at;  // where the post is afterwards
};

// GoogleTest finds this by argument type and prints the case name when a test fails, instead of
// the raw bytes of the struct.
void PrintTo(const FollowCase& c, std::ostream* os) {
    *os << c.name;
}

class ChildCollider : public ::testing::TestWithParam<FollowCase> {};

TEST_P(ChildCollider, IsWhereItsTransformIsAfterAnAncestorChanged) {
    Arm a;
    a.p.Run(1);
    GetParam().change(a);
    a.p.Run(1);
    const Vector3 at = GetParam().at;
    Vector3 hit;
    // The ray starts 5 above the expected place and points down, so it meets the top of the unit
    // box at y = 0.5.
    Collider* c = a.p.world->Raycast(at + Vector3{0, 5, 0}, {0, -1, 0}, 20, &hit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gameObject().name, "post");
    EXPECT_NEAR(hit.y, 0.5f, 1e-3f);
    // No case's new place covers (0, 0, 5), so a hit here can only be a collider that did not
    // move.
    EXPECT_EQ(a.p.world->Raycast({0, 5, 5}, {0, -1, 0}, 20), nullptr) << "left at its old place";
}

INSTANTIATE_TEST_SUITE_P(
    Sync, ChildCollider,
    ::testing::Values(
        FollowCase{"ParentMoves",
                   [](Arm& a) {
                       // Moves only the parent; the post's own local position stays (0, 0, 5),
                       // giving (3, 0, 5) in the world.
                       a.arm->transform().SetLocalPosition({3, 0, 0});
                   },
                   {3, 0, 5}},
        FollowCase{"GrandparentTurns",
                   [](Arm& a) { a.holder->transform().SetRotation(Quaternion::Euler(0, 90, 0)); },
                   {5, 0, 0}},
        FollowCase{"GrandparentScales",
                   [](Arm& a) {
                       // The scale stretches the offset of 5 to 10 and the box to 2 deep, so it
                       // spans z = 9 to 11, clear of the old place.
                       a.holder->transform().SetLocalScale({1, 1, 2});
                   },
                   {0, 0, 10}},
        FollowCase{"ReparentedElsewhere",
                   [](Arm& a) { a.post->transform().SetParent(&a.other->transform(), false); },
                   {-4, 0, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sync, AChildColliderOfADynamicBodyFollowsThePoseTheWorldWroteBack) {
    GameObject *ball = nullptr, *flag = nullptr;
    PhysicsScene p([&](Scene& s) {
        AddBox(Place(s, "ground", {0, 0, 0}), {20, 1, 20});
        ball = &Place(s, "ball", {0, 3, 0});
        AddBody(*ball);
        AddSphere(*ball, 0.5f);
        // The flag has a collider but no Rigidbody of its own, and no test code moves it: its
        // world pose changes only because the ball's does.
        flag = &s.CreateGameObject("flag", &ball->transform());
        flag->transform().SetLocalPosition({3, 0, 0});
        AddBox(*flag, {1, 1, 1});
    });
    p.Run(120);
    // The ground's top is y = 0.5, so the ball of radius 0.5 rests at 1.
    ASSERT_NEAR(ball->transform().position().y, 1.0f, 0.05f);
    Vector3 hit;
    Collider* c = p.world->Raycast({3, 10, 0}, {0, -1, 0}, 20, &hit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gameObject().name, "flag");
    // Height is what shows a stale pose. A flag left at its start would still be hit by this ray,
    // but at y = 3.5 instead of about 1.5. The ball's actual height is used because it may be off
    // by more than this tolerance.
    EXPECT_NEAR(hit.y, ball->transform().position().y + 0.5f, 1e-3f);
}

struct TurnCase {
    const char* name;
    // Runs while the scene is being built, so the collider is in place before the first step.
    std::function<Collider&(GameObject&)> add;
    std::function<void(Transform&)> change;
    std::uint64_t written;  // poses written into Bullet for the change
};

void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << c.name;
}

class StaticChange : public ::testing::TestWithParam<TurnCase> {};

TEST_P(StaticChange, WritesAPoseIntoBulletOnlyWhenWhatBulletSeesMoved) {
    GameObject* zone = nullptr;
    PhysicsScene p([&](Scene& s) {
        zone = &Place(s, "zone", {0, 1, 0});
        GetParam().add(*zone);
    });
    p.Run(1);
    // Taken after the first step, so poses written while the collider joined are not counted.
    const std::uint64_t before = p.world->posesWritten();
    GetParam().change(zone->transform());
    p.Run(1);
    EXPECT_EQ(p.world->posesWritten() - before, GetParam().written);
}

// Shared by the cases that only turn. Turning a sphere about its own centre changes neither its
// place nor its shape, so those cases expect 0 writes.
auto turn = [](Transform& t) { t.Rotate(0, 30, 0); };

INSTANTIATE_TEST_SUITE_P(
    Sync, StaticChange,
    ::testing::Values(TurnCase{"SphereTriggerTurnedAboutItsCentre",
                               [](GameObject& go) -> Collider& { return AddSphere(go, 1, true); },
                               turn, 0},
                      TurnCase{"SolidSphereTurnedAboutItsCentre",
                               [](GameObject& go) -> Collider& { return AddSphere(go, 1); }, turn,
                               0},
                      TurnCase{"SphereTriggerWithItsCentreAsideTurned",
                               [](GameObject& go) -> Collider& {
                                   auto& sphere = AddSphere(go, 1, true);
                                   // With the centre 2 ahead of the object, a turn of 30 degrees
                                   // swings it from (0, 0, 2) to about (1, 0, 1.73), so the pose
                                   // has to be written.
                                   sphere.center = {0, 0, 2};
                                   return sphere;
                               },
                               turn, 1},
                      TurnCase{"SphereTriggerMoved",
                               [](GameObject& go) -> Collider& { return AddSphere(go, 1, true); },
                               [](Transform& t) {
                                   t.Translate({0, 0, 1});
                               },
                               1},
                      TurnCase{"SphereTriggerTurnedThenMoved",
                               [](GameObject& go) -> Collider& { return AddSphere(go, 1, true); },
                               [](Transform& t) {
                                   t.Rotate(0, 30, 0);
                                   // The turn alone would need no write, but it must not hide the
                                   // move after it. Both changes reach the same step, so one write
                                   // covers them.
                                   t.Translate({0, 0, 1});
                               },
                               1},
                      TurnCase{"SphereTriggerWhoseCentreWasSetAsideAfterJoiningTurned",
                               [](GameObject& go) -> Collider& { return AddSphere(go, 1, true); },
                               [](Transform& t) {
                                   auto* sphere = t.gameObject().GetComponent<SphereCollider>();
                                   sphere->center = {0, 0, 2};
                                   // The centre changes after the collider has joined and been
                                   // stepped as a centred sphere. ShapeChanged reports it, and the
                                   // turn that follows must then count as a move.
                                   sphere->ShapeChanged();
                                   t.Rotate(0, 30, 0);
                               },
                               1},
                      TurnCase{"BoxTriggerTurned",
                               [](GameObject& go) -> Collider& {
                                   // A box has corners, so even a turn about its own centre
                                   // changes what it covers.
                                   return AddBox(go, {1, 1, 1}, true);
                               },
                               turn, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A sphere that turns every frame (a pick-up) under a parent moved in the same frame, in either
// order of the two writes.
class SpinningChild : public ::testing::TestWithParam<bool> {};

// The ball's own spin needs no write, but the parent's move does. Whichever comes first, the spin
// must not cause the move to be missed.
TEST_P(SpinningChild, GoesWithItsParentMovedInTheSameFrame) {
    GameObject *holder = nullptr, *ball = nullptr;
    PhysicsScene p([&](Scene& s) {
        holder = &Place(s, "holder", {0, 0, 0});
        ball = &s.CreateGameObject("ball", &holder->transform());
        ball->transform().SetLocalPosition({0, 0, 5});
        AddSphere(*ball, 0.5f);
    });
    p.Run(1);
    const auto spin = [&] { ball->transform().Rotate(0, 30, 0); };
    const auto move = [&] { holder->transform().SetLocalPosition({3, 0, 0}); };
    // The parameter is true when the ball turns before its parent moves.
    if (GetParam()) {
        spin();
        move();
    } else {
        move();
        spin();
    }
    p.Run(1);
    Vector3 hit;
    Collider* c = p.world->Raycast({3, 5, 5}, {0, -1, 0}, 20, &hit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gameObject().name, "ball");
    EXPECT_NEAR(hit.y, 0.5f, 1e-3f);
    // The ball belongs at (3, 0, 5) now; a hit at x = 0 would mean the parent's move was lost.
    EXPECT_EQ(p.world->Raycast({0, 5, 5}, {0, -1, 0}, 20), nullptr) << "left at its old place";
}

INSTANTIATE_TEST_SUITE_P(Sync, SpinningChild, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "TurnedThenParentMoved" : "ParentMovedThenTurned");
});

TEST(Sync, TurningSphereTriggersStillReportEntriesWhereTheirCentresAre) {
    // Declared before the scene so that it outlives the ContactLog behaviours, which hold a
    // pointer to it.
    Journal j;
    GameObject *spinner = nullptr, *aside = nullptr, *probe = nullptr;
    PhysicsScene p([&](Scene& s) {
        spinner = &Place(s, "spinner", {10, 0, 0});
        AddSphere(*spinner, 1, true);
        AddLog(*spinner, j);
        // Its centre swings from (0, 0, -18) to (2, 0, -20) as it turns right by 90 degrees.
        aside = &Place(s, "aside", {0, 0, -20});
        AddSphere(*aside, 1, true).center = {0, 0, 2};
        AddLog(*aside, j);
        // Starts 30 up, out of reach of both triggers, so the turning frames log nothing.
        probe = &Place(s, "probe", {0, 30, 0});
        AddBox(*probe, {0.5f, 0.5f, 0.5f});
        AddBody(*probe, false, true);
    });
    // 30 turns of 3 degrees make the 90 degrees that the positions below rely on.
    for (int i = 0; i < 30; ++i) {
        spinner->transform().Rotate(0, 3, 0);
        aside->transform().Rotate(0, 3, 0);
        p.Run(1);
    }
    probe->transform().SetPosition({10, 0, 0});
    p.Run(2);
    EXPECT_EQ(j, Journal{"spinner.Trigger(probe/Untagged)"});
    j.clear();
    // This is where the second trigger's centre was before turning. The turned centre is about 2.8
    // away, beyond the sphere's radius of 1 plus the small probe.
    probe->transform().SetPosition({0, 0, -18});
    p.Run(2);
    EXPECT_TRUE(j.empty()) << "the turned centre is no longer there";
    probe->transform().SetPosition({2, 0, -20});
    p.Run(2);
    EXPECT_EQ(j, Journal{"aside.Trigger(probe/Untagged)"});
}

TEST(Sync, AColliderStaysInItsWorldAndFollowsItsObjectKeptAcrossLoads) {
    GameObject* keeper = nullptr;
    PhysicsScene p([&](Scene& s) {
        keeper = &Place(s, "keeper", {0, 0, 5});
        AddBox(*keeper, {2, 2, 1});
    });
    keeper->DontDestroyOnLoad();
    // The object is moved after being marked as kept, so the world has to go on following it from
    // then on.
    keeper->transform().SetPosition({0, 0, 8});
    p.Run(1);
    Vector3 hit;
    Collider* c = p.world->Raycast({0, 0, 0}, {0, 0, 1}, 20, &hit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gameObject().name, "keeper");
    // The box is 1 deep, so its near face is at 8 - 0.5 = 7.5; left at its first place it would be
    // hit at 4.5.
    EXPECT_NEAR(hit.z, 7.5f, 1e-3f);
}

}  // namespace
}  // namespace Tarnivo::Testing
