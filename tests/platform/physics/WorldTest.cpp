#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/log/Log.h"
#include "platform/physics/PhysicsTestSupport.h"

namespace Tarnivo::Testing {
namespace {

TEST(World, ASceneWithoutAWorldHasNoneAndItsCollidersDoNothing) {
    Log::SetConsole(false);
    LogCapture log;
    // The engine is built by hand here because the scene must have no physics world. The fixed
    // clock makes a step 1/60 s whatever the machine's speed.
    auto engine = std::make_unique<Engine>(std::make_unique<FixedClock>(1.0 / 60.0));
    GameObject* ball = nullptr;
    Scene& s = engine->LoadSceneNow("bare", [&](Scene& scene) {
        ball = &Place(scene, "ball", {0, 5, 0});
        AddBody(*ball);
        AddSphere(*ball, 0.5f);
        AddBox(Place(scene, "ground", {0, 0, 0}), {4, 1, 4});
    });
    EXPECT_EQ(PhysicsWorld::Of(s), nullptr);
    // Half a second of frames, then switching off, on, making kinematic and destroying: each must
    // cope with the missing world without logging a line.
    for (int i = 0; i < 30; ++i) engine->Step();
    ball->SetActive(false);
    ball->SetActive(true);
    ball->GetComponent<Rigidbody>()->SetIsKinematic(true);
    s.Destroy(*ball);
    engine->Step();
    Log::SetConsole(true);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(World, CollidersJoinWhileActiveAndEnabledAndLeaveOtherwise) {
    GameObject *a = nullptr, *b = nullptr;
    PhysicsScene p([&](Scene& s) {
        a = &Place(s, "a", {0, 0, 0});
        AddBox(*a, {1, 1, 1});
        b = &Place(s, "b", {3, 0, 0});
        b->SetActive(false);
        AddSphere(*b, 0.5f);
    });
    ASSERT_NE(p.world, nullptr);
    // Both objects carry a collider, but b was switched off while the scene was built, so only a's
    // box counts.
    EXPECT_EQ(p.world->colliderCount(), 1);
    b->SetActive(true);
    EXPECT_EQ(p.world->colliderCount(), 2);
    a->GetComponent<BoxCollider>()->SetEnabled(false);
    EXPECT_EQ(p.world->colliderCount(), 1);
    // The count is read after a frame has run, unlike the switches above, which must show at once.
    p.scene->Destroy(*b);
    p.Run(1);
    EXPECT_EQ(p.world->colliderCount(), 0);
    // Added to an active object of the running scene: in at once.
    AddSphere(*a, 1.0f);
    EXPECT_EQ(p.world->colliderCount(), 1);
}

TEST(World, ARaycastFindsTheNearestSolidAndPassesThroughTriggers) {
    PhysicsScene p([&](Scene& s) {
        // The trigger is the closest box on the ray, spanning z 1.5 to 2.5, so a cast that did not
        // skip it would return "zone".
        AddBox(Place(s, "zone", {0, 0, 2}), {2, 2, 1}, true);
        AddBox(Place(s, "near", {0, 0, 5}), {2, 2, 1});
        AddBox(Place(s, "far", {0, 0, 9}), {2, 2, 1});
    });
    Vector3 hit;
    // The direction has length 2 on purpose: it need not be a unit vector, and the hit point must
    // still be right. The near box is 1 deep around z 5, so its face is at 4.5.
    Collider* c = p.world->Raycast({0, 0, 0}, {0, 0, 2}, 20, &hit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gameObject().name, "near");
    EXPECT_NEAR(hit.z, 4.5f, 1e-3f);
    // A length of 4 ends short of the face at 4.5, a ray straight up meets nothing, and a zero
    // direction must give null as well.
    EXPECT_EQ(p.world->Raycast({0, 0, 0}, {0, 0, 1}, 4), nullptr);
    EXPECT_EQ(p.world->Raycast({0, 0, 0}, {0, 1, 0}, 20), nullptr);
    EXPECT_EQ(p.world->Raycast({0, 0, 0}, {0, 0, 0}, 20), nullptr);
}

TEST(World, AStaticColliderMovedByItsTransformIsPlacedAgain) {
    // Including one that follows its parent.
    GameObject *gate = nullptr, *holder = nullptr;
    PhysicsScene p([&](Scene& s) {
        gate = &Place(s, "gate", {0, 0, 5});
        AddBox(*gate, {2, 2, 1});
        holder = &Place(s, "holder", {0, 0, 0});
        GameObject& post = s.CreateGameObject("post", &holder->transform());
        post.transform().SetLocalPosition({4, 2, 5});
        AddBox(post, {1, 1, 1});
    });
    gate->transform().SetPosition({0, 0, 8});
    // Only the parent is moved; the post's own local position stays (4, 2, 5), so the world must
    // notice a change made higher up.
    holder->transform().SetPosition({-4, 0, 3});
    p.Run(1);
    Vector3 hit;
    Collider* c = p.world->Raycast({0, 0, 0}, {0, 0, 1}, 20, &hit);
    ASSERT_NE(c, nullptr);
    // The ray runs at height 0. The gate covers heights -1 to 1 and the post 1.5 to 2.5, so only
    // the gate is in its way, with its face at 8 - 0.5 = 7.5.
    EXPECT_EQ(c->gameObject().name, "gate");
    EXPECT_NEAR(hit.z, 7.5f, 1e-3f);
    // The post went with its parent: (0, 2, 8), above the gate.
    c = p.world->Raycast({0, 5, 8}, {0, -1, 0}, 20, &hit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gameObject().name, "post");
    EXPECT_NEAR(hit.y, 2.5f, 1e-3f);
    // Straight down through the post's old place at (4, 2, 5): nothing may be left behind there.
    EXPECT_EQ(p.world->Raycast({4, 5, 5}, {0, -1, 0}, 20), nullptr);

    // A new size takes effect once announced.
    auto* box = gate->GetComponent<BoxCollider>();
    // Height 2.9 passes over the gate's top at 1 and the post's at 2.5. With a height of 6 the
    // gate reaches up to 3, so the same ray then hits it.
    EXPECT_EQ(p.world->Raycast({0, 2.9f, 0}, {0, 0, 1}, 20), nullptr);
    box->size = {2, 6, 1};
    box->ShapeChanged();
    p.Run(1);
    c = p.world->Raycast({0, 2.9f, 0}, {0, 0, 1}, 20);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gameObject().name, "gate");
}

// Bodies join Bullet together at the next step or query. What comes and goes in between (a
// collider switched off and on, a freed slot taken by another object, a body turned kinematic)
// is what the world holds once they have joined.
TEST(World, BodiesChangedBeforeTheyJoinAreAsLastLeft) {
    GameObject *gone = nullptr, *back = nullptr, *ball = nullptr;
    PhysicsScene p([&](Scene& s) {
        for (int i = 0; i < 300; ++i) AddBox(Place(s, "road", {0, -0.5f, float(i)}), {8, 1, 1});
        gone = &Place(s, "gone", {0, 0, 5});
        AddBox(*gone, {2, 2, 1});
        back = &Place(s, "back", {0, 0, 9});
        AddBox(*back, {2, 2, 1});
        ball = &Place(s, "ball", {0, 3, 250});
        AddBody(*ball);
        AddSphere(*ball, 0.5f);
    });
    gone->SetActive(false);
    back->SetActive(false);
    AddBox(Place(*p.scene, "new", {0, 0, 12}), {2, 2, 1});
    back->SetActive(true);
    ball->GetComponent<Rigidbody>()->SetIsKinematic(true);
    EXPECT_EQ(p.world->colliderCount(), 303);
    Collider* c = p.world->Raycast({0, 0, 0}, {0, 0, 1}, 20);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gameObject().name, "back");
    back->SetActive(false);
    c = p.world->Raycast({0, 0, 0}, {0, 0, 1}, 20);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gameObject().name, "new");
    // Every piece of the road is where it was put, and the kinematic ball stays in the air.
    for (int i = 0; i < 300; i += 37) {
        Vector3 hit;
        c = p.world->Raycast({0, 5, float(i)}, {0, -1, 0}, 10, &hit,
                             ball->GetComponent<Collider>());
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->gameObject().name, "road");
        EXPECT_NEAR(hit.y, 0, 1e-4f);
    }
    p.Run(30);
    EXPECT_EQ(ball->transform().position().y, 3);
    // Let go, it falls onto the road and rests there.
    ball->GetComponent<Rigidbody>()->SetIsKinematic(false);
    p.Run(120);
    EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.05f);
}

TEST(World, ABodyUsesOneColliderAndWarnsOfTheOthers) {
    Log::SetConsole(false);
    LogCapture log;
    GameObject* rider = nullptr;
    PhysicsScene p([&](Scene& s) {
        AddBox(Place(s, "ground", {0, -0.5f, 0}), {10, 1, 10});
        rider = &Place(s, "rider", {0, 3, 0});
        // Colliders before and after the body, and a mesh that never moves with one.
        AddSphere(*rider, 0.5f);
        AddBody(*rider);
        AddBox(*rider, {4, 4, 4});
        auto& mesh = rider->AddComponent<MeshCollider>();
        mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
        mesh.triangles = {0, 1, 2};
    });
    Log::SetConsole(true);
    EXPECT_TRUE(log.Contains(
        LogLevel::Warning,
        "physics: \"rider\" has more than one collider on its Rigidbody; only the first is used"));
    EXPECT_TRUE(
        log.Contains(LogLevel::Warning,
                     "physics: MeshCollider on \"rider\" never moves with a Rigidbody; ignored"));
    // The ground and the sphere. The rider's box and mesh are left out of the world while the body
    // is using the sphere.
    EXPECT_EQ(p.world->colliderCount(), 2);
    // Three seconds, ample for the fall. The ground's top is at -0.5 + 0.5 = 0, so a sphere of
    // radius 0.5 rests at 0.5, while the 4-unit box would rest at 2.
    p.Run(180);
    // The sphere shapes the body.
    EXPECT_NEAR(rider->transform().position().y, 0.5f, 0.03f);

    // Without the body the three are static colliders; with it again, the sphere is its shape.
    Log::SetConsole(false);
    rider->GetComponent<Rigidbody>()->SetEnabled(false);
    EXPECT_EQ(p.world->colliderCount(), 4);
    rider->GetComponent<Rigidbody>()->SetEnabled(true);
    EXPECT_EQ(p.world->colliderCount(), 2);
    // Its shape gone, the body takes the box.
    rider->GetComponent<SphereCollider>()->SetEnabled(false);
    Log::SetConsole(true);
    // Still two: the box steps in as the sphere leaves.
    EXPECT_EQ(p.world->colliderCount(), 2);
    // The box takes over with its centre near 0.5, so it starts about 1.5 deep in the ground and
    // has to be pushed up to rest at half its height, 2.
    p.Run(120);
    EXPECT_NEAR(rider->transform().position().y, 2.0f, 0.03f);
}

TEST(World, AMeshWithBadTrianglesKeepsTheGoodOnesAndWarns) {
    Log::SetConsole(false);
    LogCapture log;
    GameObject* ball = nullptr;
    PhysicsScene p([&](Scene& s) {
        auto& mesh = Place(s, "floor", {0, 0, 0}).AddComponent<MeshCollider>();
        mesh.vertices = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
        // Out of range, negative, no area, then the two good ones, then a stray index.
        mesh.triangles = {0, 1, 9, -1, 2, 3, 0, 0, 1, 0, 2, 1, 0, 3, 2, 1};
        // The point (1, 1) lies on the diagonal shared by the two good triangles, so the ball
        // lands on their common edge.
        ball = &Place(s, "ball", {1, 2, 1});
        AddBody(*ball);
        AddSphere(*ball, 0.5f);
        // Nothing usable at all: an empty shape.
        auto& empty = Place(s, "nothing", {0, 0, 0}).AddComponent<MeshCollider>();
        empty.vertices = {{0, 0, 0}};
        empty.triangles = {0, 0, 0};
    });
    Log::SetConsole(true);
    // Sixteen indices make five triples and one left over. The triples (0, 1, 9), (-1, 2, 3) and
    // (0, 0, 1) are dropped, and the stray last index counts as the fourth.
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "physics: mesh on \"floor\" has 4 unusable triangle(s); skipped"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "physics: mesh on \"nothing\" has 1 unusable triangle(s); skipped"));
    p.Run(120);
    EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.03f);
}

TEST(World, GravityAndFixedStepSettings) {
    Log::SetConsole(false);
    LogCapture log;
    GameObject* ball = nullptr;
    PhysicsScene p([&](Scene& s) {
        ball = &Place(s, "ball", {0, 0, 0});
        AddBody(*ball);
        AddSphere(*ball, 0.5f);
    });
    EXPECT_EQ(p.world->gravity(), Vector3(0, -9.81f, 0));
    // Gravity along x alone: after one second the ball must move at 2 units per second and keep
    // its height.
    p.world->SetGravity({2, 0, 0});
    // A zero step and a zero substep limit are each answered with one warning, hence the two
    // lines, and the simulation below must still run at its normal rate.
    p.world->SetFixedStep(0, 4);
    p.world->SetFixedStep(1.0f / 60, 0);
    Log::SetConsole(true);
    EXPECT_EQ(log.Lines().size(), 2u);
    p.Run(60);
    EXPECT_NEAR(ball->GetComponent<Rigidbody>()->velocity().x, 2.0f, 1e-3f);
    EXPECT_NEAR(ball->transform().position().y, 0.0f, 1e-6f);

    // At most 2 substeps of 1/120 s a frame: a 1/30 s frame moves a body only 1/60 s' worth.
    p.world->SetGravity({0, 0, 0});
    p.world->SetFixedStep(1.0f / 120, 2);
    PhysicsScene slow(
        [&](Scene& s) {
            ball = &Place(s, "ball", {0, 0, 0});
            AddBody(*ball, false).SetVelocity({6, 0, 0});
            AddSphere(*ball, 0.5f);
        },
        1.0 / 30.0);
    slow.world->SetFixedStep(1.0f / 120, 2);
    slow.Run(30);
    // 30 frames of 2 substeps give 30 * 2 / 120 = 0.5 s, and 6 * 0.5 = 3. Without the limit the
    // full second would carry the ball to 6.
    EXPECT_NEAR(ball->transform().position().x, 3.0f, 1e-3f);
}

}  // namespace
}  // namespace Tarnivo::Testing

namespace Tarnivo::Testing {
namespace {

// A sphere (with or without a body) on a child object; `off` and `on` switch it out and back.
// `halts`: the object stops while off (a body whose collider alone is off goes on falling).
struct Toggle {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    bool body;
    std::function<void(GameObject&)> off, on;
    bool halts = true;
};

class ColliderToggle : public ::testing::TestWithParam<Toggle> {};

// Both counts are read straight after the switch, with no frame between, so leaving and joining
// must be immediate.
TEST_P(ColliderToggle, LeavesTheWorldWhenSwitchedOffAndJoinsAgainWhenBackOn) {
    const Toggle& t = GetParam();
    GameObject* ball = nullptr;
    PhysicsScene p([&](Scene& s) {
        GameObject& root = Place(s, "root", {0, 0, 0});
        ball = &s.CreateGameObject("ball", &root.transform());
        ball->transform().SetPosition({0, 5, 0});
        if (t.body) AddBody(*ball);
        AddSphere(*ball, 0.5f);
    });
    p.Run(2);
    ASSERT_EQ(p.world->colliderCount(), 1);
    t.off(*ball);
    EXPECT_EQ(p.world->colliderCount(), 0);
    // Out of the world, a body stays where it was.
    float y = ball->transform().position().y;
    p.Run(10);
    if (t.halts) {
        // Compared exactly: even a tiny drift would mean the body was still being simulated.
        EXPECT_EQ(ball->transform().position().y, y);
    }
    y = ball->transform().position().y;
    t.on(*ball);
    EXPECT_EQ(p.world->colliderCount(), 1);
    p.Run(10);
    if (t.body) {
        EXPECT_LT(ball->transform().position().y, y);
    }
    // Colliders and bodies take no frame steps: the engine lists none of them.
    const Engine::StepCounts lists = p.engine->stepCounts();
    // The counts are added up because a zero sum of unsigned counts means that each one is zero.
    EXPECT_EQ(lists.toStart + lists.update + lists.gui + lists.routines, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    World, ColliderToggle,
    ::testing::Values(
        Toggle{"StaticObjectSwitched", false, [](GameObject& b) { b.SetActive(false); },
               [](GameObject& b) { b.SetActive(true); }},
        Toggle{"BodyObjectSwitched", true, [](GameObject& b) { b.SetActive(false); },
               [](GameObject& b) { b.SetActive(true); }},
        Toggle{"BodyParentSwitched", true,
               [](GameObject& b) { b.transform().parent()->gameObject().SetActive(false); },
               [](GameObject& b) { b.transform().parent()->gameObject().SetActive(true); }},
        Toggle{"StaticColliderDisabled", false,
               [](GameObject& b) { b.GetComponent<Collider>()->SetEnabled(false); },
               [](GameObject& b) { b.GetComponent<Collider>()->SetEnabled(true); }},
        Toggle{"BodyColliderDisabled", true,
               [](GameObject& b) { b.GetComponent<Collider>()->SetEnabled(false); },
               [](GameObject& b) { b.GetComponent<Collider>()->SetEnabled(true); }, false}),
    [](const ::testing::TestParamInfo<Toggle>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Tarnivo::Testing
