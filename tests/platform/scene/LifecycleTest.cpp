#include <gtest/gtest.h>

#include <functional>

#include "platform/log/Log.h"
#include "support/EngineTestSupport.h"

namespace Tarnivo::Testing {
namespace {

TEST(Lifecycle, ActiveObjectRunsCreationAndEnablingWhenTheSceneStartsThenStartBeforeFirstUpdate) {
    Journal j;
    auto engine = MakeEngine();
    engine->LoadSceneNow("t", [&](Scene& s) {
        AddRecorder(s.CreateGameObject("a"), j, "a");
        AddRecorder(s.CreateGameObject("b"), j, "b");
        // Building runs no steps: fields the builder sets are in place before the first one.
        EXPECT_TRUE(j.empty());
    });
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"}));
    j.clear();
    engine->Step();
    engine->Step();
    EXPECT_EQ(j, (Journal{"a.Start", "b.Start", "a.Update", "b.Update", "a.Update", "b.Update"}));
}

TEST(Lifecycle, InactiveObjectTakesNoStepsUntilActivated) {
    Journal j;
    auto engine = MakeEngine();
    GameObject* go = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        go = &s.CreateGameObject("a");
        go->SetActive(false);
        AddRecorder(*go, j, "a");
    });
    engine->Step();
    EXPECT_TRUE(j.empty());

    go->SetActive(true);
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable"}));
    engine->Step();
    go->SetActive(false);
    go->SetActive(true);
    engine->Step();
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.OnDisable",
                          "a.OnEnable", "a.Update"}));
}

TEST(Lifecycle, DeactivatingAParentDisablesItsChildrenAndAnInactiveChildStaysSilent) {
    Journal j;
    auto engine = MakeEngine();
    GameObject *parent = nullptr, *child = nullptr, *sleeper = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        parent = &s.CreateGameObject("p");
        child = &s.CreateGameObject("c", &parent->transform());
        sleeper = &s.CreateGameObject("s", &parent->transform());
        sleeper->SetActive(false);
        AddRecorder(*child, j, "c");
        AddRecorder(*sleeper, j, "s");
    });
    engine->Step();
    j.clear();
    parent->SetActive(false);
    EXPECT_EQ(j, (Journal{"c.OnDisable"}));
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());
    parent->SetActive(true);
    EXPECT_EQ(j, (Journal{"c.OnDisable", "c.OnEnable"}));
}

// activeInHierarchy keeps its answer between changes: every change that can alter it, anywhere up
// the tree, must be seen by the objects below, each asked before and after.
TEST(Lifecycle, ActiveInHierarchyFollowsEveryChangeAboveAnObject) {
    auto engine = MakeEngine();
    GameObject *root = nullptr, *mid = nullptr, *leaf = nullptr, *other = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        root = &s.CreateGameObject("root");
        mid = &s.CreateGameObject("mid", &root->transform());
        leaf = &s.CreateGameObject("leaf", &mid->transform());
        other = &s.CreateGameObject("other");
    });
    auto walk = [](const GameObject& go) {
        for (const Transform* t = &go.transform(); t; t = t->parent()) {
            if (!t->gameObject().activeSelf()) return false;
        }
        return true;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"root off", [&] { root->SetActive(false); }},
        {"root on", [&] { root->SetActive(true); }},
        {"mid off", [&] { mid->SetActive(false); }},
        {"leaf moved under other", [&] { leaf->transform().SetParent(&other->transform()); }},
        {"other off", [&] { other->SetActive(false); }},
        {"leaf back under mid", [&] { leaf->transform().SetParent(&mid->transform()); }},
        {"mid on", [&] { mid->SetActive(true); }},
        {"leaf to the top", [&] { leaf->transform().SetParent(nullptr); }},
        {"leaf off", [&] { leaf->SetActive(false); }},
    };
    for (const Step& step : steps) {
        for (GameObject* go : {root, mid, leaf, other}) (void)go->activeInHierarchy();
        step.change();
        for (GameObject* go : {root, mid, leaf, other}) {
            EXPECT_EQ(go->activeInHierarchy(), walk(*go)) << step.what << ": " << go->name;
        }
    }
    Scene& scene = root->scene();
    GameObject& copy = scene.Instantiate(*mid);
    EXPECT_EQ(copy.activeInHierarchy(), walk(copy));
}

TEST(Lifecycle, DisabledBehaviourIsCreatedButNotEnabledNorStepped) {
    Journal j;
    auto engine = MakeEngine();
    Recorder* r = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        r = &AddRecorder(s.CreateGameObject("a"), j, "a");
        r->SetEnabled(false);
    });
    engine->Step();
    EXPECT_EQ(j, (Journal{"a.Awake"}));
    r->SetEnabled(true);
    engine->Step();
    r->SetEnabled(false);
    engine->Step();
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.OnDisable"}));
}

// Destroys another object from its per-frame step.
class Destroyer : public Cloneable<Destroyer, Behaviour> {
  public:
    GameObject* target = nullptr;
    void Update() override {
        if (target) scene().Destroy(*target);
        target = nullptr;
    }
};

TEST(Lifecycle, DestructionDuringAFrameStopsStepsAtOnceAndRunsDisableThenDestroyAtTheEnd) {
    Journal j;
    auto engine = MakeEngine();
    Recorder* victim = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        auto& killer = s.CreateGameObject("killer").AddComponent<Destroyer>();
        GameObject& target = s.CreateGameObject("victim");
        victim = &AddRecorder(target, j, "v");
        AddRecorder(s.CreateGameObject("child", &target.transform()), j, "c");
        killer.target = &target;
    });
    j.clear();
    engine->Step();
    // Start steps come before the per-frame steps; the destroyer's per-frame step comes before
    // the victim's, which therefore never runs.
    EXPECT_EQ(j, (Journal{"v.Start", "c.Start", "v.OnDisable", "v.OnDestroy", "c.OnDisable",
                          "c.OnDestroy"}));
    EXPECT_EQ(engine->activeScene()->Find("victim"), nullptr);
    EXPECT_EQ(engine->activeScene()->Find("child"), nullptr);
    EXPECT_EQ(engine->activeScene()->behaviours().size(), 1u);
}

TEST(Lifecycle, DestroyingANeverActivatedObjectRunsNoSteps) {
    Journal j;
    auto engine = MakeEngine();
    GameObject* go = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        go = &s.CreateGameObject("a");
        go->SetActive(false);
        AddRecorder(*go, j, "a");
    });
    engine->activeScene()->Destroy(*go);
    engine->Step();
    EXPECT_TRUE(j.empty());
}

TEST(Lifecycle, AddingToAnActiveObjectOfARunningSceneRunsCreationAndEnablingAtOnce) {
    Journal j;
    auto engine = MakeEngine();
    Scene& s = engine->LoadSceneNow("t", [](Scene& s) { s.CreateGameObject("a"); });
    engine->Step();
    AddRecorder(*s.Find("a"), j, "late");
    EXPECT_EQ(j, (Journal{"late.Awake", "late.OnEnable"}));
    engine->Step();
    EXPECT_EQ(j, (Journal{"late.Awake", "late.OnEnable", "late.Start", "late.Update"}));
}

class Thrower : public Cloneable<Thrower, Behaviour> {
  public:
    void Update() override { throw std::runtime_error("wheel came off"); }
};

TEST(Lifecycle, AThrowingStepIsLoggedWithItsObjectAndTheFrameGoesOn) {
    Journal j;
    LogCapture log;
    auto engine = MakeEngine();
    Recorder* after = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        s.CreateGameObject("Bike").AddComponent<Thrower>();
        after = &AddRecorder(s.CreateGameObject("after"), j, "after");
        after->logUpdates = false;
    });
    engine->Step();
    engine->Step();
    EXPECT_EQ(after->updates, 2);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Bike: Update: wheel came off"));
}

TEST(Lifecycle, QuitRunsEveryQuitStepThenDisablesAndDestroysEverythingAndEndsTheLoop) {
    Journal j;
    auto engine = MakeEngine();
    engine->LoadSceneNow("t", [&](Scene& s) {
        AddRecorder(s.CreateGameObject("a"), j, "a");
        GameObject& off = s.CreateGameObject("off");
        AddRecorder(off, j, "off").SetEnabled(false);
    });
    engine->Step();
    j.clear();
    engine->Quit();
    EXPECT_FALSE(engine->ended());
    engine->Step();
    EXPECT_TRUE(engine->ended());
    EXPECT_EQ(j, (Journal{"a.Update", "a.OnApplicationQuit", "off.OnApplicationQuit", "a.OnDisable",
                          "a.OnDestroy", "off.OnDestroy"}));
    j.clear();
    engine->Step();
    EXPECT_TRUE(j.empty());
}

TEST(Lifecycle, StartStepsRunInTheOrderTheBehavioursWereAdded) {
    Journal j;
    auto engine = MakeEngine();
    engine->LoadSceneNow("t", [&](Scene& s) {
        GameObject& menu = s.CreateGameObject("menu");
        GameObject& game = s.CreateGameObject("game");
        // Added first, so it starts first, whatever the object order.
        AddRecorder(game, j, "controller").logUpdates = false;
        AddRecorder(menu, j, "menu").logUpdates = false;
    });
    j.clear();
    engine->Step();
    EXPECT_EQ(j, (Journal{"controller.Start", "menu.Start"}));
}

}  // namespace
}  // namespace Tarnivo::Testing
