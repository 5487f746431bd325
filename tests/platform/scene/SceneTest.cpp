/*
 * Drives whole engines through scene loads, copies, lookups, destruction and transform changes,
 * and checks what can be seen from outside. A typical test makes its own engine, builds a scene in
 * the callback given to LoadSceneNow, steps the engine and then looks at the objects. Order is
 * checked through a Journal to which recorder components write their lifecycle calls; it is
 * cleared after the setup, so the expected lists begin at the step under test. The small
 * behaviours and data components hold just enough state to show whether a call happened or a field
 * was copied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/math/Color.h"
#include "support/EngineTestSupport.h"

namespace Tarnivo::Testing {
namespace {

// Asks for a scene load from its per-frame step.
class Loader : public Cloneable<Loader, Behaviour> {
  public:
    std::string target;
    void Update() override {
        // The request is made while the scene is still updating, so the load has to wait until the
        // frame is finished. Clearing the target afterwards makes it a single request, even if
        // this behaviour updates again.
        if (!target.empty()) engine().sceneManager().LoadScene(target);
        target.clear();
    }
};

// Marks its object to survive scene loads when created.
class Survivor : public Cloneable<Survivor, Behaviour> {
  public:
    void Awake() override { gameObject().DontDestroyOnLoad(); }
};

TEST(SceneLoad, HappensAtTheEndOfTheFrameAndKeepsObjectsMarkedToSurvive) {
    // The scene builder registered below has an empty capture list and can name the journal only
    // because it is static. Being static also keeps it valid if the registered builder outlives
    // the test. The clear makes a repeated run in the same process start empty.
    static Journal j;
    j.clear();
    SceneRegistry::Register("SceneLoad.Second", "test", [](Scene& s) {
        AddRecorder(s.CreateGameObject("second"), j, "second").logUpdates = false;
    });
    auto engine = MakeEngine();
    engine->LoadSceneNow("first", [&](Scene& s) {
        s.CreateGameObject("loader").AddComponent<Loader>().target = "SceneLoad.Second";
        GameObject& keep = s.CreateGameObject("keeper");
        keep.AddComponent<Survivor>();
        AddRecorder(keep, j, "keeper").logUpdates = false;
        AddRecorder(s.CreateGameObject("local"), j, "local").logUpdates = false;
    });
    // Drops what the recorders wrote while the first scene was loading, leaving only the entries
    // of one step.
    j.clear();
    engine->Step();
    // The frame finishes in the old scene, then the old scene goes and the new one starts.
    EXPECT_EQ(j, (Journal{"keeper.Start", "local.Start", "local.OnDisable", "local.OnDestroy",
                          "second.Awake", "second.OnEnable"}));
    ASSERT_NE(engine->activeScene(), nullptr);
    EXPECT_EQ(engine->activeScene()->name(), "SceneLoad.Second");
    EXPECT_NE(engine->Find("keeper"), nullptr);
    EXPECT_EQ(engine->Find("local"), nullptr);
    // Marking an object moves it out of the scene that created it, so it now belongs to the
    // persistent scene, and the engine's Find reaches it there.
    EXPECT_EQ(&engine->Find("keeper")->scene(), &engine->persistentScene());
}

// A kept object's behaviours move to the persistent scene, whose steps come first, and go on with
// their steps after the load.
TEST(SceneLoad, AKeptObjectStepsBeforeTheActiveSceneAndGoesOnAfterALoad) {
    Journal j;
    auto engine = MakeEngine();
    // The local object is created first, yet the keeper is expected first in every phase: the
    // order comes from the scene an object is in, not from when it was created.
    engine->LoadSceneNow("first", [&](Scene& s) {
        AddRecorder(s.CreateGameObject("local"), j, "local");
        GameObject& keep = s.CreateGameObject("keeper");
        keep.AddComponent<Survivor>();
        AddRecorder(keep, j, "keeper");
    });
    j.clear();
    engine->Step();
    EXPECT_EQ(j, (Journal{"keeper.Start", "local.Start", "keeper.Update", "local.Update"}));
    engine->LoadSceneNow("second",
                         [&](Scene& s) { AddRecorder(s.CreateGameObject("new"), j, "new"); });
    // Discards the entries that the load itself wrote, such as those for the new object's
    // creation.
    j.clear();
    engine->Step();
    // The keeper has no second Start: it was started in the first scene, and a load must not start
    // it again.
    EXPECT_EQ(j, (Journal{"new.Start", "keeper.Update", "new.Update"}));
    // Two recorders have an Update. Survivor sits on the keeper too, but it overrides only Awake
    // and so adds nothing to the count.
    EXPECT_EQ(engine->stepCounts().update, 2u);
}

TEST(SceneLoad, AnUnknownSceneIsRefusedWithAnErrorAndNothingChanges) {
    auto engine = MakeEngine();
    engine->LoadSceneNow("here", [](Scene& s) { s.CreateGameObject("a"); });
    // Both ways of loading must refuse: the one that waits for the end of the frame and the
    // immediate one without a builder. The step that follows would carry out a load that had been
    // queued by mistake.
    EXPECT_FALSE(engine->sceneManager().LoadScene("Nowhere"));
    EXPECT_FALSE(engine->LoadSceneNow("Nowhere"));
    engine->Step();
    EXPECT_EQ(engine->activeScene()->name(), "here");
}

class Tuned : public Cloneable<Tuned, Behaviour> {
  public:
    int period = 20;
    std::string label = "template";
    // An ordinary field, so a copy starts from the original's count and adds its own creation step
    // to it.
    int awakes = 0;
    void Awake() override { ++awakes; }
};

// Plain data components, as the widgets are.
class Caption : public Cloneable<Caption> {
  public:
    // Without Behaviour as its base this component has no lifecycle steps, so the test covers
    // copying for plain components as well.
    std::string text;
};

class Tint : public Cloneable<Tint> {
  public:
    Color color = Color::white();
};

TEST(Instantiate, CopiesNameTagChildrenAndComponentsWithTheirFieldValues) {
    auto engine = MakeEngine();
    Scene& s = engine->LoadSceneNow("t", [](Scene& s) {
        GameObject& coin = s.CreateGameObject("Diamond");
        coin.tag = "Pickup";
        coin.transform().SetLocalPosition({1, 2, 3});
        coin.transform().SetLocalRotation(Quaternion::Euler(0, 45, 0));
        auto& t = coin.AddComponent<Tuned>();
        t.period = 7;
        t.label = "changed";
        coin.AddComponent<Caption>().text = "1";
        // Puts a component with a value that is not its default on a child, so the test sees that
        // copying goes down the tree and takes field values along there too.
        s.CreateGameObject("sparkle", &coin.transform()).AddComponent<Tint>().color = Color::red();
    });
    GameObject& original = *s.Find("Diamond");
    GameObject& copy = s.Instantiate(original);
    EXPECT_EQ(copy.name, "Diamond");
    EXPECT_EQ(copy.tag, "Pickup");
    // The id is the one thing here that must differ, since it tells the copy from its original
    // when name and tag are equal.
    EXPECT_NE(copy.id(), original.id());
    EXPECT_TRUE(ApproxEqual(copy.transform().position(), Vector3{1, 2, 3}));
    EXPECT_TRUE(ApproxEqual(copy.transform().rotation(), Quaternion::Euler(0, 45, 0)));
    auto* tuned = copy.GetComponent<Tuned>();
    ASSERT_NE(tuned, nullptr);
    EXPECT_EQ(tuned->period, 7);
    EXPECT_EQ(tuned->label, "changed");
    // The link from component to object must lead to the copy. Copied as it stood, it would still
    // point at the original.
    EXPECT_EQ(&tuned->gameObject(), &copy);
    // The copy is a new behaviour of a running scene: it ran its creation step at once, on top of
    // the count it copied.
    EXPECT_EQ(tuned->awakes, 2);
    EXPECT_EQ(original.GetComponent<Tuned>()->awakes, 1);
    EXPECT_EQ(copy.GetComponent<Caption>()->text, "1");
    ASSERT_EQ(copy.transform().children().size(), 1u);
    GameObject& child = copy.transform().children()[0]->gameObject();
    EXPECT_EQ(child.name, "sparkle");
    EXPECT_EQ(child.GetComponent<Tint>()->color, Color::red());

    // Writing to the copy must leave the original at 7, which shows that the two share no
    // component.
    tuned->period = 1;
    EXPECT_EQ(original.GetComponent<Tuned>()->period, 7);
}

TEST(Find, FindsByExactNameAndFindActiveSkipsInactiveObjects) {
    auto engine = MakeEngine();
    Scene& s = engine->LoadSceneNow("t", [](Scene& s) {
        s.CreateGameObject("Diamond").SetActive(false);
        // Active, and its name begins with the one searched for: FindActive returning null for
        // "Diamond" therefore also rules out matching by prefix.
        s.CreateGameObject("Diamond2");
        s.CreateGameObject("rider").tag = "Player";
    });
    EXPECT_NE(s.Find("Diamond"), nullptr);
    EXPECT_EQ(s.FindActive("Diamond"), nullptr);
    // Names are compared with case, so the lower-case spelling finds nothing.
    EXPECT_EQ(s.Find("diamond"), nullptr);
    EXPECT_EQ(s.FindWithTag("Player")->name, "rider");
}

// Objects leave in any order, a few or most at a time: those that stay keep the order they came
// in, with their behaviours, and the first of a name is still the one found.
TEST(Destroy, TheObjectsThatStayKeepTheirOrderWhateverLeaves) {
    auto engine = MakeEngine();
    std::vector<GameObject*> all;
    Scene& s = engine->LoadSceneNow("t", [&](Scene& s) {
        for (int i = 0; i < 12; ++i) {
            GameObject& go = s.CreateGameObject(i % 3 ? "coin" : "zone");
            go.AddComponent<Tuned>();
            all.push_back(&go);
        }
    });
    // Holds indices into all, in the order expected of the scene. Nothing is ever removed from
    // all, so an index keeps its meaning after objects have left.
    std::vector<int> kept(12);
    std::iota(kept.begin(), kept.end(), 0);
    const auto check = [&] {
        std::vector<std::string> names, expected;
        // Appends 1 if the object still has its component and 0 if not, so one comparison covers
        // order, names and components.
        for (auto& o : s.objects())
            names.push_back(o->name + std::to_string(o->GetComponent<Tuned>() != nullptr));
        for (int i : kept) expected.push_back(all[i]->name + "1");
        EXPECT_EQ(names, expected);
        // Stops this check before the loop below could index past the end of a shorter list.
        ASSERT_EQ(s.behaviours().size(), kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            EXPECT_EQ(&s.behaviours()[k]->gameObject(), all[kept[k]]) << k;
        }
        // The first kept coin is index 2 after the first two rounds and index 8 after the third,
        // when 2 has left as well.
        EXPECT_EQ(s.Find("coin"),
                  all[*std::find_if(kept.begin(), kept.end(), [](int i) { return i % 3 != 0; })]);
    };
    // The indices are out of order on purpose. With one object added per round, 2 of 12 leave,
    // then 4 of 11, then 4 of 8.
    for (const std::vector<int>& leave : {std::vector<int>{7, 1}, {11, 0, 5, 4}, {2, 10, 3, 6}}) {
        for (int i : leave) s.Destroy(*all[i]);
        // Destroyed objects are gone after the step. Their pointers stay in all but are not
        // followed again, because kept loses their indices next.
        engine->Step();
        for (int i : leave) std::erase(kept, i);
        check();
        // A new one comes last.
        GameObject& more = s.CreateGameObject("coin");
        more.AddComponent<Tuned>();
        all.push_back(&more);
        kept.push_back(int(all.size()) - 1);
        check();
    }
}

TEST(Transform, ChildrenFollowTheirParentAndRotateTurnsAboutOwnAxes) {
    auto engine = MakeEngine();
    Scene& s = engine->LoadSceneNow("t", [](Scene&) {});
    GameObject& parent = s.CreateGameObject("parent");
    GameObject& child = s.CreateGameObject("child", &parent.transform());
    child.transform().SetLocalPosition({0, 0, 2});
    parent.transform().SetPosition({10, 0, 0});
    parent.transform().SetRotation(Quaternion::Euler(0, 90, 0));
    // Forward of a parent turned right by 90 degrees is +x: the child sits 2 units along it.
    EXPECT_TRUE(ApproxEqual(child.transform().position(), Vector3{12, 0, 0}));
    EXPECT_TRUE(ApproxEqual(child.transform().forward(), Vector3{1, 0, 0}));

    // Sets a world position under a turned parent at (10, 0, 0). The offset is 5 straight up,
    // which a turn about y leaves alone, so the local position is (0, 5, 0).
    child.transform().SetPosition({10, 5, 0});
    EXPECT_TRUE(ApproxEqual(child.transform().localPosition(), Vector3{0, 5, 0}));

    // Turning right, then pitching about the object's own x: the nose goes down along +x.
    GameObject& rider = s.CreateGameObject("rider");
    // After this turn forward is +x and right is -z. The pitch then goes about that right axis, so
    // right stays and forward swings down to -y. About the world's x axis, forward would not have
    // moved at all.
    rider.transform().Rotate(0, 90, 0);
    rider.transform().Rotate(90, 0, 0);
    EXPECT_TRUE(ApproxEqual(rider.transform().forward(), Vector3{0, -1, 0}));
    EXPECT_TRUE(ApproxEqual(rider.transform().right(), Vector3{0, 0, -1}));

    // A child's version must also grow when only its parent is written, or a reader comparing
    // versions would miss the move.
    auto before = child.transform().version();
    parent.transform().Translate({1, 0, 0});
    EXPECT_GT(child.transform().version(), before);
}

TEST(EngineCurrent, IsTheLiveEngineAndNullAfterwards) {
    {
        // The inner block ends the engine's life before the last check, which needs it gone.
        auto engine = MakeEngine();
        EXPECT_EQ(Engine::Current(), engine.get());
    }
    EXPECT_EQ(Engine::Current(), nullptr);
}

}  // namespace
}  // namespace Tarnivo::Testing
