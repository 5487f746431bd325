#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/physics/PhysicsTestSupport.h"

namespace Tarnivo::Testing {
namespace {

// A static trigger zone at the origin and a weightless ball that a test moves through it.
struct ZoneAndBall {
    Journal j;
    GameObject* zone = nullptr;
    GameObject* ball = nullptr;
    Rigidbody* rb = nullptr;
    PhysicsScene p{[this](Scene& s) {
        zone = &Place(s, "zone", {0, 0, 0}, "Zone");
        AddBox(*zone, {2, 2, 2}, true);
        AddLog(*zone, j);
        ball = &Place(s, "ball", {-5, 0, 0}, "Player");
        rb = &AddBody(*ball, false);
        AddSphere(*ball, 0.5f);
        AddLog(*ball, j);
    }};
};

TEST(Contacts, AStaticTriggerReportsEachEntryOnceToBothObjectsWithTheOtherCollider) {
    ZoneAndBall t;
    t.rb->SetVelocity({5, 0, 0});
    t.p.Run(120);  // through the zone and out: x = 5
    ASSERT_GT(t.ball->transform().position().x, 4.0f);
    const Journal once{"zone.Trigger(ball/Player)", "ball.Trigger(zone/Zone)"};
    EXPECT_EQ(t.j, once);
    // A trigger pushes nothing.
    EXPECT_NEAR(t.rb->velocity().x, 5.0f, 1e-4f);

    t.ball->transform().SetPosition({-5, 0, 0});
    t.p.Run(120);
    EXPECT_EQ(t.j, (Journal{once[0], once[1], once[0], once[1]}));
}

TEST(Contacts, ABodyStayingInsideATriggerEntersOnlyOnce) {
    ZoneAndBall t;
    t.ball->transform().SetPosition({0, 0, 0});
    t.p.Run(60);
    EXPECT_EQ(t.j.size(), 2u);
}

TEST(Contacts, DeactivatingTheTriggersObjectStopsItsEventsAndReactivatingRestoresThem) {
    ZoneAndBall t;
    t.ball->transform().SetPosition({0, 0, 0});
    t.p.Run(2);
    ASSERT_EQ(t.j.size(), 2u);
    t.zone->SetActive(false);
    EXPECT_EQ(t.p.world->colliderCount(), 1);
    t.p.Run(30);
    EXPECT_EQ(t.j.size(), 2u);
    // Back at its current transform, with the ball inside: a new entry.
    t.zone->SetActive(true);
    EXPECT_EQ(t.p.world->colliderCount(), 2);
    t.p.Run(2);
    EXPECT_EQ(t.j, (Journal{"zone.Trigger(ball/Player)", "ball.Trigger(zone/Zone)",
                            "zone.Trigger(ball/Player)", "ball.Trigger(zone/Zone)"}));
    // Disabling only the collider does the same.
    t.zone->GetComponent<BoxCollider>()->SetEnabled(false);
    t.p.Run(2);
    t.zone->GetComponent<BoxCollider>()->SetEnabled(true);
    t.p.Run(2);
    EXPECT_EQ(t.j.size(), 6u);
}

TEST(Contacts, AKinematicBodyMovedByItsTransformIntoAStaticTriggerRaisesTheEvent) {
    Journal j;
    GameObject* rider = nullptr;
    PhysicsScene p([&](Scene& s) {
        GameObject& zone = Place(s, "checkpoint", {0, 0, 0});
        AddBox(zone, {2, 2, 2}, true);
        AddLog(zone, j);
        rider = &Place(s, "rider", {-4, 0, 0}, "Player");
        AddBody(*rider, false, true);
        AddSphere(*rider, 0.5f);
    });
    for (int i = 0; i < 30; ++i) {
        rider->transform().Translate({0.1f, 0, 0});
        p.Run(1);
    }
    EXPECT_EQ(j, (Journal{"checkpoint.Trigger(rider/Player)"}));
}

TEST(Contacts, AKinematicBodyPutFarAwayPassesNoTriggerOnTheWay) {
    // The frozen rider sent back to its checkpoint at game over.
    Journal j;
    GameObject* rider = nullptr;
    PhysicsScene p([&](Scene& s) {
        GameObject& zone = Place(s, "vibration on", {10, 0, 0});
        AddBox(zone, {2, 2, 2}, true);
        AddLog(zone, j);
        GameObject& checkpoint = Place(s, "checkpoint", {20, 0, 0});
        AddBox(checkpoint, {2, 2, 2}, true);
        AddLog(checkpoint, j);
        rider = &Place(s, "rider", {0, 0, 0}, "Player");
        AddBody(*rider, false, true);
        AddSphere(*rider, 0.5f);
    });
    p.Run(1);
    rider->transform().SetPosition({20, 0, 0});
    p.Run(2);
    EXPECT_EQ(j, (Journal{"checkpoint.Trigger(rider/Player)"}));
}

TEST(Contacts, ADynamicBodyHittingAStaticBoxRaisesCollisionEntryOnBoth) {
    // The fall zone: the rider drops onto it and the run ends once, however long it lies there.
    Journal j;
    PhysicsScene p([&](Scene& s) {
        GameObject& zone = Place(s, "fall zone", {0, -0.5f, 0});
        AddBox(zone, {10, 1, 10});
        AddLog(zone, j);
        GameObject& rider = Place(s, "rider", {0, 2, 0}, "Player");
        AddBody(rider);
        AddSphere(rider, 0.5f);
        AddLog(rider, j);
    });
    p.Run(180);
    EXPECT_EQ(
        j, (Journal{"fall zone.Collision(rider/Player)", "rider.Collision(fall zone/Untagged)"}));
}

TEST(Contacts, PairsWithoutADynamicBodyRaiseNoCollisionAndStaticPairsNothing) {
    // Overlapping from the start: a static trigger on a static box, a kinematic body inside a
    // static box, two kinematic bodies.
    Journal j;
    PhysicsScene p([&](Scene& s) {
        GameObject& box = Place(s, "box", {0, 0, 0});
        AddBox(box, {4, 4, 4});
        AddLog(box, j);
        GameObject& zone = Place(s, "zone", {0, 1, 0});
        AddBox(zone, {2, 2, 2}, true);
        AddLog(zone, j);
        for (const char* name : {"k1", "k2"}) {
            GameObject& k = Place(s, name, {0, 0.8f, 0});
            AddBody(k, false, true);
            AddSphere(k, 0.5f);
            AddLog(k, j);
        }
    });
    p.Run(10);
    // Only the kinematic bodies inside the trigger count.
    EXPECT_EQ(j, (Journal{"zone.Trigger(k1/Untagged)", "k1.Trigger(zone/Untagged)",
                          "zone.Trigger(k2/Untagged)", "k2.Trigger(zone/Untagged)"}));
}

// Deactivates every object it enters, as the rider does with a diamond.
class Picker : public Cloneable<Picker, Behaviour> {
  public:
    int picked = 0;
    void OnTriggerEnter(Collider& other) override {
        ++picked;
        other.gameObject().SetActive(false);
    }
};

TEST(Contacts, ACallbackThatDeactivatesTheOtherObjectKeepsItFromLaterCallbacks) {
    Journal j;
    GameObject* rider = nullptr;
    std::vector<GameObject*> diamonds;
    PhysicsScene p([&](Scene& s) {
        // The rider is placed first, so its callbacks run before the diamonds'.
        rider = &Place(s, "rider", {0, 0, 0}, "Player");
        AddBody(*rider, false, true);
        AddSphere(*rider, 0.5f);
        rider->AddComponent<Picker>();
        AddLog(*rider, j);
        for (int i = 0; i < 2; ++i) {
            GameObject& d = Place(s, "Diamond", {0.2f * i, 0, 0});
            AddSphere(d, 0.5f, true);
            AddLog(d, j);
            diamonds.push_back(&d);
        }
    });
    p.Run(1);
    EXPECT_EQ(rider->GetComponent<Picker>()->picked, 2);
    // The rider's later behaviour still hears of each diamond; the diamonds hear nothing.
    EXPECT_EQ(j, (Journal{"rider.Trigger(Diamond/Untagged)", "rider.Trigger(Diamond/Untagged)"}));
    EXPECT_FALSE(diamonds[0]->activeSelf());
    EXPECT_EQ(p.world->colliderCount(), 1);
    p.Run(10);
    EXPECT_EQ(j.size(), 2u);
    // Shown again (a fresh run), a diamond is picked again.
    diamonds[1]->SetActive(true);
    p.Run(1);
    EXPECT_EQ(rider->GetComponent<Picker>()->picked, 3);
}

// Destroys the other object on contact, or its own.
class Destroyer : public Cloneable<Destroyer, Behaviour> {
  public:
    bool self = false;
    void OnTriggerEnter(Collider& other) override {
        scene().Destroy(self ? gameObject() : other.gameObject());
    }
};

TEST(Contacts, DestroyingObjectsMidRunIsSafe) {
    for (bool self : {false, true}) {
        Journal j;
        GameObject* ball = nullptr;
        PhysicsScene p([&](Scene& s) {
            ball = &Place(s, "ball", {0, 0, 0});
            AddBody(*ball, false, true);
            AddSphere(*ball, 0.5f);
            ball->AddComponent<Destroyer>().self = self;
            AddLog(*ball, j);
            for (int i = 0; i < 3; ++i) {
                GameObject& z = Place(s, "z" + std::to_string(i), {0.1f * i, 0, 0});
                AddBox(z, {1, 1, 1}, true);
                AddLog(z, j);
            }
            GameObject& faller = Place(s, "faller", {5, 0, 0});
            AddBody(faller);
            AddSphere(faller, 0.5f);
        });
        p.Run(1);
        if (self) {
            // Destroyed by its first callback: no later callback reaches it, or them about it.
            EXPECT_EQ(j, (Journal{})) << "self";
        } else {
            // Each zone goes before it hears of the ball; the ball's own log follows each time.
            EXPECT_EQ(j, (Journal{"ball.Trigger(z0/Untagged)", "ball.Trigger(z1/Untagged)",
                                  "ball.Trigger(z2/Untagged)"}));
        }
        EXPECT_EQ(p.world->colliderCount(), self ? 4 : 2);
        // A body destroyed between frames, while falling.
        p.scene->Destroy(*p.scene->Find("faller"));
        p.Run(30);
        EXPECT_EQ(p.world->colliderCount(), self ? 3 : 1);
    }
}

class Thrower : public Cloneable<Thrower, Behaviour> {
  public:
    void OnTriggerEnter(Collider&) override { throw std::runtime_error("boom"); }
};

TEST(Contacts, AThrowingCallbackIsLoggedAndTheOtherBehavioursStillHearOfTheContact) {
    Log::SetConsole(false);
    LogCapture log;
    Journal j;
    PhysicsScene p([&](Scene& s) {
        GameObject& zone = Place(s, "zone", {0, 0, 0});
        AddBox(zone, {2, 2, 2}, true);
        zone.AddComponent<Thrower>();
        AddLog(zone, j);
        GameObject& ball = Place(s, "ball", {0, 0, 0});
        AddBody(ball, false);
        AddSphere(ball, 0.5f);
        AddLog(ball, j);
    });
    p.Run(1);
    Log::SetConsole(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "zone: OnTriggerEnter: boom"));
    EXPECT_EQ(j, (Journal{"zone.Trigger(ball/Untagged)", "ball.Trigger(zone/Untagged)"}));
}

TEST(Contacts, ADisabledBehaviourHearsNothing) {
    Journal j;
    PhysicsScene p([&](Scene& s) {
        GameObject& zone = Place(s, "zone", {0, 0, 0});
        AddBox(zone, {2, 2, 2}, true);
        AddLog(zone, j).SetEnabled(false);
        GameObject& ball = Place(s, "ball", {0, 0, 0});
        AddBody(ball, false);
        AddSphere(ball, 0.5f);
        AddLog(ball, j);
    });
    p.Run(1);
    EXPECT_EQ(j, (Journal{"ball.Trigger(zone/Untagged)"}));
}

TEST(Contacts, ATriggerAddedToARunningSceneIsOneFromItsFirstStepAndCanTurnSolid) {
    ZoneAndBall t;
    t.rb->SetVelocity({5, 0, 0});
    // Set after AddComponent, when the collider has already joined.
    GameObject& gate = Place(*t.p.scene, "gate", {-2, 0, 0});
    AddBox(gate, {1, 2, 2}).isTrigger = true;
    AddLog(gate, t.j);
    t.p.Run(30);
    EXPECT_GT(t.ball->transform().position().x, -2.6f);
    EXPECT_EQ(t.j, (Journal{"ball.Trigger(gate/Untagged)", "gate.Trigger(ball/Player)"}));

    // Solid from now on: the ball comes back and is stopped by it.
    auto* box = gate.GetComponent<BoxCollider>();
    box->isTrigger = false;
    box->ShapeChanged();
    t.ball->transform().SetPosition({-5, 0, 0});
    t.p.Run(60);
    EXPECT_LT(t.ball->transform().position().x, -2.4f);
    EXPECT_EQ(t.j.back(), "gate.Collision(ball/Player)");
}

TEST(Contacts, ATriggerOnABodyMovesWithItAndPassesThroughSolids) {
    Journal j;
    GameObject* probe = nullptr;
    PhysicsScene p([&](Scene& s) {
        GameObject& wall = Place(s, "wall", {0, 0, 0});
        AddBox(wall, {1, 4, 4});
        AddLog(wall, j);
        probe = &Place(s, "probe", {-3, 0, 0});
        AddBody(*probe, false).SetVelocity({6, 0, 0});
        AddSphere(*probe, 0.5f, true);
    });
    p.Run(60);
    EXPECT_NEAR(probe->transform().position().x, 3.0f, 1e-3f);
    EXPECT_EQ(j, (Journal{"wall.Trigger(probe/Untagged)"}));
}

// What a body's contacts of the last step say: a ball against a static box, in a few placements.
struct TouchCase {
    const char* name;
    Vector3 boxSize;
    bool boxIsTrigger;
    Vector3 ballAt;
    bool gravity;
    Vector3 push;  // the ball's velocity, set again before every frame
    bool ground;   // TouchesGround(ball, 45)
    // The ball's contact normal expected (zero: no contact at all).
    Vector3 normal;
};

class Touching : public ::testing::TestWithParam<TouchCase> {};

TEST_P(Touching, ReportsWhereTheBallTouchesASolidAndWhetherItStandsOnIt) {
    const TouchCase& c = GetParam();
    Journal j;
    GameObject* box = nullptr;
    GameObject* ball = nullptr;
    PhysicsScene p([&](Scene& s) {
        box = &Place(s, "box", {0, 0, 0});
        AddBox(*box, c.boxSize, c.boxIsTrigger);
        AddLog(*box, j);
        ball = &Place(s, "ball", c.ballAt);
        AddBody(*ball, c.gravity);
        AddSphere(*ball, 0.5f);
    });
    Rigidbody& rb = *ball->GetComponent<Rigidbody>();
    for (int i = 0; i < 90; ++i) {
        if (c.push != Vector3::zero()) rb.SetVelocity(c.push);
        p.Run(1);
    }
    const Collider& ballShape = *ball->GetComponent<Collider>();
    const Collider& boxShape = *box->GetComponent<Collider>();
    EXPECT_EQ(p.world->TouchesGround(ballShape, 45), c.ground);

    std::vector<PhysicsWorld::Contact> contacts;
    p.world->ContactsOf(ballShape, contacts);
    if (c.normal == Vector3::zero()) {
        EXPECT_TRUE(contacts.empty());
        // The pair was looked at all the same: a trigger still hears of the ball.
        if (c.boxIsTrigger) {
            EXPECT_EQ(j, (Journal{"box.Trigger(ball/Untagged)"}));
        }
        return;
    }
    ASSERT_FALSE(contacts.empty());
    for (const auto& contact : contacts) {
        EXPECT_EQ(contact.other, &boxShape);
        EXPECT_LT(Vector3::Distance(contact.normal, c.normal), 1e-3f);
        // On the box's face, where the ball's surface meets it.
        const Vector3 centre = ball->transform().position();
        EXPECT_NEAR(Vector3::Distance(contact.point, centre), 0.5f, 0.05f);
        EXPECT_NEAR(contact.depth, 0.0f, 0.05f);
    }
    // Seen from the box, the same points face the other way.
    std::vector<PhysicsWorld::Contact> fromBox;
    p.world->ContactsOf(boxShape, fromBox);
    ASSERT_EQ(fromBox.size(), contacts.size());
    for (const auto& contact : fromBox) {
        EXPECT_EQ(contact.other, &ballShape);
        EXPECT_LT(Vector3::Distance(contact.normal, -c.normal), 1e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, Touching,
    ::testing::Values(
        TouchCase{"RestingOnABox", {10, 1, 10}, false, {0, 1.5f, 0}, true, {}, true, {0, 1, 0}},
        TouchCase{"InTheAirAboveIt", {10, 1, 10}, false, {0, 3, 0}, false, {}, false, {}},
        TouchCase{"InsideATrigger", {10, 1, 10}, true, {0, 0.5f, 0}, false, {}, false, {}},
        TouchCase{"PushedAgainstAWall",
                  {1, 10, 10},
                  false,
                  {-2, 0, 0},
                  false,
                  {2, 0, 0},
                  false,
                  {-1, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Contacts, ABodysContactsGoWithTheColliderThatLeftBeforeTheNextStep) {
    GameObject* floor = nullptr;
    GameObject* ball = nullptr;
    PhysicsScene p([&](Scene& s) {
        floor = &Place(s, "floor", {0, 0, 0});
        AddBox(*floor, {10, 1, 10});
        ball = &Place(s, "ball", {0, 1.5f, 0});
        AddBody(*ball);
        AddSphere(*ball, 0.5f);
    });
    p.Run(60);
    const Collider& shape = *ball->GetComponent<Collider>();
    ASSERT_TRUE(p.world->TouchesGround(shape, 10));
    // Its slot is free for the next collider that joins: nothing of the floor may stay behind.
    floor->SetActive(false);
    std::vector<PhysicsWorld::Contact> contacts;
    p.world->ContactsOf(shape, contacts);
    EXPECT_TRUE(contacts.empty());
    EXPECT_FALSE(p.world->TouchesGround(shape, 10));
    GameObject& other = p.scene->CreateGameObject("far box");
    other.transform().SetPosition({50, 0, 0});
    AddBox(other, {1, 1, 1});
    EXPECT_FALSE(p.world->TouchesGround(shape, 10));
    p.Run(30);
    EXPECT_FALSE(p.world->TouchesGround(shape, 10));
    EXPECT_LT(ball->transform().position().y, 0.5f);  // it fell
}

}  // namespace
}  // namespace Tarnivo::Testing
