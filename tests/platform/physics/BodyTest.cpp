/*
 * Checks how rigid bodies move and how poses pass both ways between transforms and the physics
 * world. A test builds its scene in the callback given to PhysicsScene, keeps pointers to the
 * objects made there, steps frames with Run and reads the results from transforms and Rigidbody
 * components. The callback runs inside the PhysicsScene constructor, so the captured pointers are
 * set before the first Run. The clock gives 60 frames a second unless a test passes its own frame
 * time. Boxes without a Rigidbody serve as the static ground.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/log/Log.h"
#include "platform/physics/PhysicsTestSupport.h"

namespace Tarnivo::Testing {
namespace {

TEST(Body, ASphereFallsOntoAStaticBoxAndRestsOnItWithItsPoseWrittenBack) {
    GameObject* ball = nullptr;
    PhysicsScene p([&](Scene& s) {
        AddBox(Place(s, "ground", {0, -0.5f, 0}), {10, 1, 10});
        ball = &Place(s, "ball", {0, 3, 0});
        AddBody(*ball);
        AddSphere(*ball, 0.5f);
    });
    // Twenty frames are a third of a second. Free fall covers about 0.55 in that time, so the ball
    // is near y = 2.45 at a speed of about 3.3, past both limits but still above the ground.
    p.Run(20);
    const float falling = ball->transform().position().y;
    EXPECT_LT(falling, 2.9f);
    EXPECT_LT(ball->GetComponent<Rigidbody>()->velocity().y, -1.0f);
    p.Run(220);
    EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.03f);
    EXPECT_NEAR(ball->transform().position().x, 0.0f, 1e-3f);
    EXPECT_NEAR(ball->GetComponent<Rigidbody>()->velocity().Magnitude(), 0.0f, 0.05f);
}

TEST(Body, ObjectScaleSizesTheShapes) {
    // Each sphere has radius 0.5 before scaling; it rests with its centre one scaled radius up.
    struct Case {
        Vector3 scale;
        float restY;
    };
    // The uneven third case tells which axis counts: a scale of (0.5, 3, 0.5) must rest at 0.5 * 3
    // = 1.5, so the largest axis sizes the sphere.
    for (const Case& c :
         {Case{{1, 1, 1}, 0.5f}, Case{{2, 2, 2}, 1.0f}, Case{{0.5f, 3, 0.5f}, 1.5f}}) {
        GameObject* ball = nullptr;
        PhysicsScene p([&](Scene& s) {
            // The ground is a unit box scaled up by a parent, as course pieces are.
            GameObject& section = Place(s, "section", {0, 0, 0});
            section.transform().SetLocalScale({20, 1, 20});
            GameObject& ground = s.CreateGameObject("ground", &section.transform());
            // The section's y scale is 1, so the offset stays -0.5 and the top of the ground is y
            // = 0, while x and z stretch the unit box to 20.
            ground.transform().SetLocalPosition({0, -0.5f, 0});
            AddBox(ground, {1, 1, 1});
            ball = &Place(s, "ball", {0, 4, 0});
            ball->transform().SetLocalScale(c.scale);
            AddBody(*ball);
            AddSphere(*ball, 0.5f);
        });
        p.Run(240);
        EXPECT_NEAR(ball->transform().position().y, c.restY, 0.04f) << "scale y " << c.scale.y;
    }
}

TEST(Body, APositionWriteTeleportsADynamicBodyAndKeepsItsVelocity) {
    GameObject* ball = nullptr;
    Rigidbody* rb = nullptr;
    PhysicsScene p([&](Scene& s) {
        ball = &Place(s, "ball", {0, 0, 0});
        rb = &AddBody(*ball, false);
        AddSphere(*ball, 0.5f);
        rb->SetVelocity({3, 0, 0});
    });
    // Half a second at 3 units a second gives x = 1.5; with gravity off and nothing to hit, the
    // speed stays constant.
    p.Run(30);
    EXPECT_NEAR(ball->transform().position().x, 1.5f, 1e-3f);
    ball->transform().SetPosition({10, 2, 0});
    // The step starts from the written position and adds one frame of the kept velocity: 10 + 3 /
    // 60 = 10.05.
    p.Run(1);
    EXPECT_NEAR(ball->transform().position().x, 10.05f, 1e-3f);
    EXPECT_NEAR(ball->transform().position().y, 2.0f, 1e-4f);
    EXPECT_NEAR(rb->velocity().x, 3.0f, 1e-4f);
    // A rotation write reaches the body as well.
    ball->transform().SetRotation(Quaternion::Euler(0, 90, 0));
    p.Run(1);
    EXPECT_TRUE(ApproxEqual(ball->transform().rotation(), Quaternion::Euler(0, 90, 0), 1e-4f));
}

TEST(Body, SwitchingKinematicOnStopsTheBodyAndOffStartsItAtRest) {
    GameObject* ball = nullptr;
    Rigidbody* rb = nullptr;
    PhysicsScene p([&](Scene& s) {
        ball = &Place(s, "ball", {0, 10, 0});
        rb = &AddBody(*ball);
        AddSphere(*ball, 0.5f);
        rb->SetVelocity({2, 0, 0});
    });
    p.Run(30);
    // Half a second of gravity gives about -4.9. This is an ASSERT because the checks for a
    // stopped body would prove nothing if it had never moved.
    ASSERT_LT(rb->velocity().y, -4.0f);
    rb->SetIsKinematic(true);
    // Read before any further step, so the switch itself has to clear the velocity.
    EXPECT_EQ(rb->velocity(), Vector3::zero());
    const Vector3 frozen = ball->transform().position();
    p.Run(60);
    // Compared exactly: a kinematic body's pose must not pick up even a rounding error from being
    // stepped.
    EXPECT_EQ(ball->transform().position(), frozen);

    // Moved by its transform only; then let go, it starts from rest.
    ball->transform().SetPosition({0, 20, 0});
    p.Run(5);
    EXPECT_EQ(ball->transform().position(), Vector3(0, 20, 0));
    rb->SetIsKinematic(false);
    // One frame from rest gives only gravity's -9.81 / 60 downwards. If the old sideways speed of
    // 2 came back, x would already be 0.033.
    p.Run(1);
    EXPECT_NEAR(ball->transform().position().x, 0.0f, 1e-5f);
    EXPECT_NEAR(rb->velocity().y, -9.81f / 60, 0.01f);
}

TEST(Body, GravityOffMakesOnlyThatBodyFloatAndKeepsItsMotion) {
    GameObject *floater = nullptr, *faller = nullptr;
    Rigidbody* rb = nullptr;
    PhysicsScene p([&](Scene& s) {
        floater = &Place(s, "floater", {0, 5, 0});
        rb = &AddBody(*floater);
        AddSphere(*floater, 0.5f);
        faller = &Place(s, "faller", {5, 5, 0});
        AddBody(*faller);
        AddSphere(*faller, 0.5f);
    });
    rb->SetUseGravity(false);
    // There is no ground here. The faller drops about 4.9 in this second, from y = 5 to near 0.1,
    // which shows that gravity still acts on the other body.
    p.Run(60);
    EXPECT_NEAR(floater->transform().position().y, 5.0f, 1e-5f);
    EXPECT_LT(faller->transform().position().y, 1.0f);

    rb->SetVelocity({0, 0, 1});
    p.Run(60);
    EXPECT_NEAR(floater->transform().position().z, 1.0f, 1e-3f);
    EXPECT_NEAR(floater->transform().position().y, 5.0f, 1e-5f);

    rb->SetUseGravity(true);
    // Half a second of restored gravity drops the floater by about 1.2, to near 3.8, while its z
    // speed has to stay as it was.
    p.Run(30);
    EXPECT_LT(floater->transform().position().y, 4.0f);
    EXPECT_NEAR(rb->velocity().z, 1.0f, 1e-3f);
}

TEST(Body, AKinematicBodyMovedByItsTransformPushesADynamicOne) {
    GameObject *pusher = nullptr, *crate = nullptr;
    PhysicsScene p([&](Scene& s) {
        AddBox(Place(s, "ground", {0, -0.5f, 0}), {40, 1, 40});
        pusher = &Place(s, "pusher", {-3, 0.5f, 0});
        // The flags mean no gravity and kinematic, so only the transform writes in the loop below
        // move the pusher.
        AddBody(*pusher, false, true);
        AddBox(*pusher, {1, 1, 1});
        crate = &Place(s, "crate", {0, 0.5f, 0});
        AddBody(*crate);
        AddBox(*crate, {1, 1, 1});
    });
    p.Run(10);
    // 120 moves of 0.05 carry the pusher from -3 to 3. Its front face reaches the crate's near
    // face at x = -0.5 after 40 of them, and the rest shove the crate.
    for (int i = 0; i < 120; ++i) {
        pusher->transform().Translate({0.05f, 0, 0});
        p.Run(1);
    }
    // The pusher ends at x = 3; the crate was shoved ahead of it, never through it.
    EXPECT_NEAR(pusher->transform().position().x, 3.0f, 1e-3f);
    // The pusher's front face ends at 3.5 and the crate is half a unit deep on that side, so its
    // centre belongs at 4 or beyond; 3.9 allows for slight overlap.
    EXPECT_GT(crate->transform().position().x, 3.9f);
}

TEST(Body, AStaticMeshRampOfTwoTrianglesHoldsACapsule) {
    GameObject* rider = nullptr;
    PhysicsScene p([&](Scene& s) {
        GameObject& ramp = Place(s, "ramp", {0, 0, 0});
        auto& mesh = ramp.AddComponent<MeshCollider>();
        // Rises 1 unit over 10 forward; one triangle wound each way (both faces hold).
        mesh.vertices = {{-5, 0, -5}, {5, 0, -5}, {5, 1, 5}, {-5, 1, 5}};
        // The shared edge runs from vertex 0 to vertex 2. The first triangle's normal by vertex
        // order points down and the second's points up.
        mesh.triangles = {0, 1, 2, 0, 3, 2};
        rider = &Place(s, "rider", {0, 2, 0});
        AddBody(*rider);
        auto& capsule = rider->AddComponent<CapsuleCollider>();
        capsule.radius = 0.3f;
        capsule.height = 1.8f;
    });
    p.Run(120);
    const Vector3 at = rider->transform().position();
    // The surface height below is true only over the ramp, which ends at 5 in x and z, so a rider
    // that slid off must stop the test here.
    ASSERT_LT(std::fabs(at.x), 4.0f);
    ASSERT_LT(std::fabs(at.z), 4.0f);
    // On the ramp (lying or standing): its centre at least one radius above the surface under it.
    const float surface = 0.5f + at.z / 10;
    // Lying, the centre is about one radius, 0.3, above the surface; standing, about half the
    // height, 0.9. The two limits enclose both with a little slack.
    EXPECT_GT(at.y, surface + 0.28f);
    EXPECT_LT(at.y, surface + 0.95f);
}

TEST(Body, ACapsuleStandingOnABoxTippedByAnAngularVelocityFallsOntoItsSide) {
    // The rider's fall: the game reads the roll (Euler z) and ends the run near 90 or 270.
    for (float spin : {60.0f, -60.0f}) {
        GameObject* rider = nullptr;
        PhysicsScene p([&](Scene& s) {
            AddBox(Place(s, "road", {0, -0.5f, 0}), {20, 1, 20});
            rider = &Place(s, "rider", {0, 0.9f, 0});
            auto& rb = AddBody(*rider);
            rb.angularDrag = 0.6f;
            auto& capsule = rider->AddComponent<CapsuleCollider>();
            capsule.radius = 0.3f;
            capsule.height = 1.8f;
        });
        // Two frames let the capsule touch the road before it is tipped; its centre starts at 0.9,
        // half its height, so it stands on y = 0.
        p.Run(2);
        rider->GetComponent<Rigidbody>()->SetAngularVelocity({0, 0, spin});
        p.Run(240);
        const float roll = rider->transform().eulerAngles().z;
        // The two spins fall to opposite sides, and a roll of -90 reads as 270, so both ranges are
        // accepted.
        const bool onSide = (roll >= 80 && roll <= 100) || (roll >= 250 && roll <= 280);
        EXPECT_TRUE(onSide) << "spin " << spin << " roll " << roll;
        EXPECT_NEAR(rider->transform().position().y, 0.3f, 0.05f);
    }
}

// Runs a small scene with falling, bouncing, pushed and teleported bodies and returns every pose.
std::vector<float> RunOnce() {
    std::vector<GameObject*> bodies;
    GameObject* pusher = nullptr;
    PhysicsScene p([&](Scene& s) {
        AddBox(Place(s, "ground", {0, -0.5f, 0}), {30, 1, 30});
        for (int i = 0; i < 6; ++i) {
            GameObject& go =
                Place(s, "b" + std::to_string(i), {0.3f * i, 1.0f + 1.1f * i, 0.1f * i});
            go.transform().SetRotation(Quaternion::Euler(10.0f * i, 5, 0));
            AddBody(go).SetAngularVelocity({0, 40, 10.0f * i});
            // Odd bodies are spheres and even ones boxes, so the pile mixes both kinds of contact.
            if (i % 2) {
                AddSphere(go, 0.4f);
            } else {
                AddBox(go, {0.8f, 0.8f, 0.8f});
            }
            bodies.push_back(&go);
        }
        pusher = &Place(s, "pusher", {-4, 0.5f, 0});
        AddBody(*pusher, false, true);
        AddBox(*pusher, {1, 1, 1});
    });
    std::vector<float> poses;
    for (int f = 0; f < 300; ++f) {
        // The pusher moves before each step and covers 9 units in all, from x = -4 to 5, sweeping
        // past the place where the bodies drop.
        pusher->transform().Translate({0.03f, 0, 0});
        if (f == 150) bodies[2]->transform().SetPosition({2, 4, 2});
        p.Run(1);
    }
    // Poses are taken once, after the last frame: 6 bodies of 7 floats make 42 values. The pusher
    // is left out, since its path is set by the loop.
    for (auto* go : bodies) {
        const Vector3 at = go->transform().position();
        const Quaternion q = go->transform().rotation();
        poses.insert(poses.end(), {at.x, at.y, at.z, q.x, q.y, q.z, q.w});
    }
    return poses;
}

TEST(Body, TwoIdenticalRunsGiveIdenticalPosesBitForBit) {
    const std::vector<float> a = RunOnce();
    const std::vector<float> b = RunOnce();
    ASSERT_EQ(a.size(), b.size());
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would differ. The size check
    // above keeps memcmp within both arrays.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

TEST(Body, FrameTimesSumIntoWholeSubstepsWhateverTheirSize) {
    // 1/60 s frames take two 1/120 s substeps each; 1/240 s frames take one every second frame.
    // Either way one second of frames moves a body exactly one second's way.
    for (double dt : {1.0 / 60.0, 1.0 / 240.0, 1.0 / 30.0}) {
        GameObject* ball = nullptr;
        PhysicsScene p(
            [&](Scene& s) {
                ball = &Place(s, "ball", {0, 0, 0});
                AddBody(*ball, false).SetVelocity({1, 0, 0});
                AddSphere(*ball, 0.5f);
            },
            dt);
        // Rounding matters because 1 / dt may come out just under a whole number, and a plain cast
        // would then drop a frame.
        p.Run(static_cast<int>(std::lround(1.0 / dt)));
        // One substep moves the ball 1 / 120, about 0.008, so a single lost or extra substep
        // exceeds this tolerance.
        EXPECT_NEAR(ball->transform().position().x, 1.0f, 1e-4f) << "dt " << dt;
    }
}

TEST(Body, ACopiedBodyIsABodyOfItsOwn) {
    GameObject* original = nullptr;
    Scene* scene = nullptr;
    PhysicsScene p([&](Scene& s) {
        scene = &s;
        original = &Place(s, "coin", {0, 5, 0});
        AddBody(*original, false);
        AddSphere(*original, 0.5f);
    });
    EXPECT_EQ(p.world->colliderCount(), 1);
    GameObject& copy = scene->Instantiate(*original);
    // Counted before any step: the copy's collider joins the world during Instantiate.
    EXPECT_EQ(p.world->colliderCount(), 2);
    // The copy starts inside the original, so it is moved aside before the first step; otherwise
    // the two spheres would push each other apart.
    copy.transform().SetPosition({3, 5, 0});
    copy.GetComponent<Rigidbody>()->SetUseGravity(true);
    p.Run(30);
    EXPECT_NEAR(original->transform().position().y, 5.0f, 1e-5f);
    EXPECT_LT(copy.transform().position().y, 4.0f);
    EXPECT_NEAR(copy.transform().position().x, 3.0f, 1e-4f);
}

}  // namespace
}  // namespace Tarnivo::Testing
