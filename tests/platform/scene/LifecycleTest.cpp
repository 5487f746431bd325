#include <gtest/gtest.h>

#include <functional>
#include <utility>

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
    // Creation and enabling go behaviour by behaviour, not all Awakes first, and both are over
    // when LoadSceneNow returns.
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"}));
    j.clear();
    engine->Step();
    // The second frame adds updates but no Start, which runs once per behaviour.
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

    // Activation runs Awake and OnEnable inside the call, before any frame; Start still waits for
    // the next one.
    go->SetActive(true);
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable"}));
    engine->Step();
    // Going off and on again repeats the enable hooks but neither Awake nor Start.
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
        // Switched off on its own account, so turning the parent off and on leaves no "s." entry
        // in the journal.
        sleeper->SetActive(false);
        AddRecorder(*child, j, "c");
        AddRecorder(*sleeper, j, "s");
    });
    engine->Step();
    j.clear();
    parent->SetActive(false);
    EXPECT_EQ(j, (Journal{"c.OnDisable"}));
    EXPECT_FALSE(child->activeInHierarchy());
    // The child's own flag is untouched by its parent, which is how it comes back when the parent
    // does.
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
    // The reference answer, worked out afresh by climbing from the object to the root: one
    // switched-off object on the way makes it false.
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
    // The order matters, as each change starts from the state the last one left. The leaf goes
    // inactive with "mid off", active under other, inactive with "other off", stays inactive back
    // under the still switched-off mid, and is active again with "mid on".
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
        // Asking before the change makes the objects hold an answer, so one that is not refreshed
        // shows up as stale below.
        for (GameObject* go : {root, mid, leaf, other}) (void)go->activeInHierarchy();
        step.change();
        for (GameObject* go : {root, mid, leaf, other}) {
            EXPECT_EQ(go->activeInHierarchy(), walk(*go)) << step.what << ": " << go->name;
        }
    }
    Scene& scene = root->scene();
    // The original has already been asked, but the copy must answer for its own place in the tree.
    GameObject& copy = scene.Instantiate(*mid);
    EXPECT_EQ(copy.activeInHierarchy(), walk(copy));
}

TEST(Lifecycle, DisabledBehaviourIsCreatedButNotEnabledNorStepped) {
    Journal j;
    auto engine = MakeEngine();
    Recorder* r = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        r = &AddRecorder(s.CreateGameObject("a"), j, "a");
        // Disabled inside the builder, before the scene starts, so loading runs Awake alone;
        // OnEnable and Start come only once it is enabled.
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
        // Cleared so that later frames neither ask for the destruction again nor touch an object
        // that is gone.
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
    // The destroyer itself is the one left: the recorders of the victim and of its child are both
    // off the scene's list.
    EXPECT_EQ(engine->activeScene()->behaviours().size(), 1u);
}

// Destroys another object from its own destroyed step.
class Chain : public Cloneable<Chain, Behaviour> {
  public:
    GameObject* next = nullptr;
    void OnDestroy() override {
        if (next) scene().Destroy(*next);
    }
};

TEST(Lifecycle,
     ObjectsDestroyedTogetherTakeTheirStepsInSceneOrderAndThoseTheyDestroyTakeTheirsToo) {
    Journal j;
    auto engine = MakeEngine();
    GameObject *a = nullptr, *b = nullptr, *c = nullptr, *late = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        a = &s.CreateGameObject("a");
        b = &s.CreateGameObject("b");
        c = &s.CreateGameObject("c");
        late = &s.CreateGameObject("late");
        for (auto [go, label] : {std::pair{a, "a"}, {b, "b"}, {c, "c"}, {late, "late"}}) {
            AddRecorder(*go, j, label).logUpdates = false;
        }
        c->AddComponent<Chain>().next = late;
    });
    engine->Step();
    j.clear();
    // Marked last to first: the steps still come in the order the scene holds them.
    engine->activeScene()->Destroy(*c);
    engine->activeScene()->Destroy(*b);
    engine->activeScene()->Destroy(*a);
    engine->Step();
    EXPECT_EQ(j, (Journal{"a.OnDisable", "a.OnDestroy", "b.OnDisable", "b.OnDestroy", "c.OnDisable",
                          "c.OnDestroy", "late.OnDisable", "late.OnDestroy"}));
    EXPECT_EQ(engine->activeScene()->objects().size(), 0u);
    EXPECT_EQ(engine->activeScene()->behaviours().size(), 0u);
}

// Steps once every five frames and counts the steps it slept through.
class Sleeper : public Cloneable<Sleeper, Behaviour> {
  public:
    int updates = 0;
    std::int64_t missed = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;  // frame, steps slept through
    void Update() override {
        ++updates;
        const std::int64_t slept = TakeMissedUpdates();
        missed += slept;
        steps.emplace_back(engine().time().frameCount(), slept);
        SleepUntil(engine().time().frameCount() + 5);
    }
};

TEST(Lifecycle, ASleepingBehaviourStepsAtItsFrameAndCountsWhatItSleptThroughOnlyWhileOn) {
    auto engine = MakeEngine();
    Sleeper *kept = nullptr, *paused = nullptr, *doomed = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        kept = &s.CreateGameObject("kept").AddComponent<Sleeper>();
        paused = &s.CreateGameObject("paused").AddComponent<Sleeper>();
        doomed = &s.CreateGameObject("doomed").AddComponent<Sleeper>();
    });
    engine->Step();  // the Start and first Update steps, then asleep for four frames
    engine->Step();
    EXPECT_EQ(kept->updates, 1);
    engine->activeScene()->Destroy(doomed->gameObject());
    engine->Step();
    paused->gameObject().SetActive(false);
    for (int i = 0; i < 6; ++i) engine->Step();
    paused->gameObject().SetActive(true);
    for (int i = 0; i < 8; ++i) engine->Step();
    // Each of frames 1 to 16 stepped it or was counted when it next stepped (16 is its last).
    EXPECT_EQ(kept->updates, 4);
    EXPECT_EQ(kept->updates + kept->missed, 16);
    // Switched off after frame 3 and on again after frame 9: those six frames are not counted,
    // and it steps in the first frame back.
    using Steps = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const std::int64_t first = paused->steps.front().first;
    Steps relative;
    for (auto [frame, slept] : paused->steps) relative.emplace_back(frame - first, slept);
    EXPECT_EQ(relative, (Steps{{0, 0}, {9, 2}, {14, 4}}));
}

// Awake never ran here, so there is no OnDisable or OnDestroy to pair with it.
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

// Unlike in the builder, where hooks wait for the scene to start, adding to a live object runs
// them inside the call. Start and Update follow in the next frame.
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
        // The thrower is added ahead of the recorder, so an exception that cut the frame short
        // would keep the recorder's count below 2.
        s.CreateGameObject("Bike").AddComponent<Thrower>();
        after = &AddRecorder(s.CreateGameObject("after"), j, "after");
        after->logUpdates = false;
    });
    engine->Step();
    engine->Step();
    EXPECT_EQ(after->updates, 2);
    // The logged text is made of the object's name, the step and the exception's message.
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Bike: Update: wheel came off"));
}

TEST(Lifecycle, QuitRunsEveryQuitStepThenDisablesAndDestroysEverythingAndEndsTheLoop) {
    Journal j;
    auto engine = MakeEngine();
    engine->LoadSceneNow("t", [&](Scene& s) {
        AddRecorder(s.CreateGameObject("a"), j, "a");
        GameObject& off = s.CreateGameObject("off");
        // Created but never enabled: it still gets the quit step and OnDestroy, but no OnDisable,
        // since no OnEnable went before.
        AddRecorder(off, j, "off").SetEnabled(false);
    });
    engine->Step();
    j.clear();
    // Quit only makes a request. The next Step still runs the frame's updates, then the quit steps
    // for all behaviours, and only then the teardown; a Step after the end does nothing.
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
        // The menu object is created first but gets its behaviour second, which sets object order
        // against adding order.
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

namespace Tarnivo::Testing {
namespace {

// Runs `once` from its per-frame step, the first frame it is set.
class Toggler : public Cloneable<Toggler, Behaviour> {
  public:
    // May be empty, in which case the step only counts itself.
    std::function<void()> once;
    int updates = 0;
    void Update() override {
        ++updates;
        // The function is taken out before it is called, so it runs once even if it throws, and it
        // may set a new one for a later frame.
        if (auto f = std::exchange(once, nullptr)) f();
    }
};

// Three behaviours in this order, on objects of their own: recorder a, a toggler, recorder b.
struct ListedScene {
    // Declared before the engine, and so destroyed after it: the recorders in the engine's scene
    // write to this journal.
    Journal j;
    std::unique_ptr<Engine> engine = MakeEngine();
    Toggler* toggler = nullptr;
    Recorder *a = nullptr, *b = nullptr;
};

// Something done from the toggler's step in the second frame (the first one started everything;
// `build` runs in the scene builder), the steps of that frame and the next, and what the engine's
// lists hold afterwards.
struct ListCase {
    const char* name;
    // May be null when a case needs no special start.
    std::function<void(ListedScene&)> build;
    std::function<void(ListedScene&)> during;
    Journal steps;
    // The update count includes the toggler: 3 while both recorders are listed, 2 when one has
    // dropped out.
    Engine::StepCounts lists;
};

class StepLists : public ::testing::TestWithParam<ListCase> {};

// The first frame starts everything and its steps are thrown away. In the second, the toggler
// makes the change after a has been stepped and before b; the third shows what lasts. The expected
// steps cover those last two frames.
TEST_P(StepLists, FollowWhatChangesAndStepInTheOrderTheBehavioursWereAdded) {
    const ListCase& c = GetParam();
    ListedScene t;
    t.engine->LoadSceneNow("t", [&](Scene& s) {
        t.a = &AddRecorder(s.CreateGameObject("a"), t.j, "a");
        t.toggler = &s.CreateGameObject("toggler").AddComponent<Toggler>();
        t.b = &AddRecorder(s.CreateGameObject("b"), t.j, "b");
        // Runs once all three behaviours exist, so a case can use their pointers.
        if (c.build) c.build(t);
    });
    t.engine->Step();
    t.j.clear();
    t.toggler->once = [&] { c.during(t); };
    t.engine->Step();
    t.engine->Step();
    EXPECT_EQ(t.j, c.steps);
    // Whatever changed before it in the list, the walk takes each step once.
    EXPECT_EQ(t.toggler->updates, 3);
    const Engine::StepCounts lists = t.engine->stepCounts();
    EXPECT_EQ(lists.toStart, c.lists.toStart);
    EXPECT_EQ(lists.update, c.lists.update);
    // None of these has an OnGUI: the first GUI pass dropped them all.
    EXPECT_EQ(lists.gui, c.lists.gui);
    EXPECT_EQ(lists.routines, c.lists.routines);
}

// To read a case, take LaterOneDisabled: a updates, the toggler disables b, whose OnDisable runs
// at once, and b's turn is skipped. The next frame updates a alone, and the update list holds a
// and the toggler, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Engine, StepLists,
    ::testing::Values(
        ListCase{"Unchanged",
                 nullptr,
                 [](ListedScene&) {},
                 {"a.Update", "b.Update", "a.Update", "b.Update"},
                 {0, 3, 0, 0}},
        // Taken out during the walk: not stepped even later in the same frame.
        ListCase{"LaterOneDisabled",
                 nullptr,
                 [](ListedScene& t) { t.b->SetEnabled(false); },
                 {"a.Update", "b.OnDisable", "a.Update"},
                 {0, 2, 0, 0}},
        ListCase{"LaterObjectSwitchedOff",
                 nullptr,
                 [](ListedScene& t) { t.b->gameObject().SetActive(false); },
                 {"a.Update", "b.OnDisable", "a.Update"},
                 {0, 2, 0, 0}},
        // Taken out before the step being taken: the rest of the walk goes on.
        ListCase{"EarlierOneDisabled",
                 nullptr,
                 [](ListedScene& t) { t.a->SetEnabled(false); },
                 {"a.Update", "a.OnDisable", "b.Update", "b.Update"},
                 {0, 2, 0, 0}},
        // Put back in after the step being taken: stepped in the same frame, in its place.
        ListCase{"LaterOneDisabledAndEnabledAgain",
                 nullptr,
                 [](ListedScene& t) {
                     // Both hooks run although the state ends as it began; the pair is not folded
                     // away.
                     t.b->SetEnabled(false);
                     t.b->SetEnabled(true);
                 },
                 {"a.Update", "b.OnDisable", "b.OnEnable", "b.Update", "a.Update", "b.Update"},
                 {0, 3, 0, 0}},
        ListCase{"EarlierObjectSwitchedOffAndOn",
                 nullptr,
                 [](ListedScene& t) {
                     // This recorder has already had its turn in the frame, so returning to the
                     // list must not give it a second one; its next update is in the following
                     // frame.
                     t.a->gameObject().SetActive(false);
                     t.a->gameObject().SetActive(true);
                 },
                 {"a.Update", "a.OnDisable", "a.OnEnable", "b.Update", "a.Update", "b.Update"},
                 {0, 3, 0, 0}},
        // Enabled once the frame's Start steps are over: starts in the next frame.
        ListCase{"EnabledForTheFirstTime",
                 [](ListedScene& t) {
                     // Both are kept out of the first frame, so neither has had its Start when the
                     // change comes.
                     t.a->SetEnabled(false);
                     t.b->SetEnabled(false);
                 },
                 [](ListedScene& t) {
                     // Enabled in reverse on purpose: OnEnable follows the calls, b then a, while
                     // Start and Update keep to the order of adding, a then b.
                     t.b->SetEnabled(true);
                     t.a->SetEnabled(true);
                 },
                 {"b.OnEnable", "a.OnEnable", "a.Start", "b.Start", "a.Update", "b.Update"},
                 {0, 3, 0, 0}},
        // Disabled from the start: created, then in no list at all.
        ListCase{"NeverEnabled",
                 [](ListedScene& t) { t.b->SetEnabled(false); },
                 [](ListedScene&) {},
                 {"a.Update", "a.Update"},
                 {0, 2, 0, 0}},
        ListCase{"AddedDuringAStepStartsTheNextFrame",
                 nullptr,
                 [](ListedScene& t) { AddRecorder(t.a->gameObject(), t.j, "late"); },
                 {"a.Update", "late.Awake", "late.OnEnable", "b.Update", "late.Start", "a.Update",
                  "b.Update", "late.Update"},
                 {0, 4, 0, 0}},
        ListCase{"DestroyedDuringAStep",
                 nullptr,
                 [](ListedScene& t) { t.a->scene().Destroy(t.b->gameObject()); },
                 {"a.Update", "b.OnDisable", "b.OnDestroy", "a.Update"},
                 {0, 2, 0, 0}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// An enable hook and nothing else: the engine never lists it.
class Switch : public Cloneable<Switch, Switchable> {
  public:
    // Must be set before the scene starts, as the hooks use it without a null check.
    Journal* journal = nullptr;
    void OnEnable() override { journal->push_back("s.OnEnable"); }
    void OnDisable() override { journal->push_back("s.OnDisable"); }
    void OnDestroy() override { journal->push_back("s.OnDestroy"); }
};

TEST(Switchable, TakesItsEnableHooksInComponentOrderAmongBehavioursAndIsNeverStepped) {
    Journal j;
    auto engine = MakeEngine();
    GameObject* go = nullptr;
    Switch* sw = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        go = &s.CreateGameObject("go");
        AddRecorder(*go, j, "a").logUpdates = false;
        sw = &go->AddComponent<Switch>();
        sw->journal = &j;
        AddRecorder(*go, j, "b").logUpdates = false;
    });
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable", "s.OnEnable", "b.Awake", "b.OnEnable"}));
    engine->Step();
    // The switch sits between two recorders but counts neither among the updates nor among the
    // scene's behaviours, hence 2 and not 3.
    EXPECT_EQ(engine->stepCounts().update, 2u);
    EXPECT_EQ(engine->activeScene()->behaviours().size(), 2u);
    j.clear();

    go->SetActive(false);
    go->SetActive(true);
    sw->SetEnabled(false);
    // Repeating the same value runs no hook: the journal shows one s.OnDisable for the two calls.
    sw->SetEnabled(false);
    EXPECT_FALSE(sw->isActiveAndEnabled());
    sw->SetEnabled(true);
    EXPECT_EQ(j, (Journal{"a.OnDisable", "s.OnDisable", "b.OnDisable", "a.OnEnable", "s.OnEnable",
                          "b.OnEnable", "s.OnDisable", "s.OnEnable"}));
    j.clear();

    // Switched while the object is off: nothing runs until it is back on, and then only if on.
    go->SetActive(false);
    // The object going off has already run this hook, so the call adds no entry; its effect is
    // that s.OnEnable is absent when the object returns.
    sw->SetEnabled(false);
    go->SetActive(true);
    EXPECT_EQ(j,
              (Journal{"a.OnDisable", "s.OnDisable", "b.OnDisable", "a.OnEnable", "b.OnEnable"}));
    // Enabled again so that the destruction below has an OnDisable to run for it.
    sw->SetEnabled(true);
    j.clear();

    engine->activeScene()->Destroy(*go);
    engine->Step();
    // Destruction finishes one component before the next, OnDisable then OnDestroy, in component
    // order.
    EXPECT_EQ(j, (Journal{"a.OnDisable", "a.OnDestroy", "s.OnDisable", "s.OnDestroy", "b.OnDisable",
                          "b.OnDestroy"}));
    const Engine::StepCounts lists = engine->stepCounts();
    // The counts are unsigned, so a sum of zero shows that all four lists have let go of the
    // destroyed recorders.
    EXPECT_EQ(lists.toStart + lists.update + lists.gui + lists.routines, 0u);
}

}  // namespace
}  // namespace Tarnivo::Testing
