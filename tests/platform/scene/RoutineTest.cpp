#include <gtest/gtest.h>

#include "support/EngineTestSupport.h"

namespace Tarnivo::Testing {
namespace {

// Counts the frame on which each wait ends.
class Waiter : public Cloneable<Waiter, Behaviour> {
  public:
    float wait = 0.5f;
    int repeats = 1;
    std::vector<long long> wokeAt;
    bool* alive = nullptr;  // cleared when the routine's frame is destroyed

    void Start() override { StartRoutine(Run()); }

  private:
    struct Guard {
        bool* flag;
        ~Guard() {
            if (flag) *flag = false;
        }
    };
    Routine Run() {
        Guard guard{alive};
        for (int i = 0; i < repeats; ++i) {
            co_await WaitForSeconds{wait};
            wokeAt.push_back(engine().time().frameCount());
        }
    }
};

struct WaitCase {
    double dt;
    float wait;
    long long expectedFrame;  // started in frame 1
};

class RoutineWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(RoutineWait, ResumesOnTheFirstFrameWhoseGameTimeReachesTheEndOfTheWait) {
    const auto& c = GetParam();
    auto engine = MakeEngine(c.dt);
    Waiter* w = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        w = &s.CreateGameObject("w").AddComponent<Waiter>();
        w->wait = c.wait;
    });
    for (int i = 0; i < 200 && w->wokeAt.empty(); ++i) engine->Step();
    ASSERT_EQ(w->wokeAt.size(), 1u);
    EXPECT_EQ(w->wokeAt[0], c.expectedFrame);
    EXPECT_EQ(w->routineCount(), 0u);
    // Its routine ended: the engine no longer lists it for routines.
    EXPECT_EQ(engine->stepCounts().routines, 0u);
}

INSTANTIATE_TEST_SUITE_P(FixedClock, RoutineWait,
                         ::testing::Values(WaitCase{1.0 / 60, 0.5f, 31}, WaitCase{0.1, 0.5f, 6},
                                           WaitCase{1.0 / 30, 1.0f, 31},
                                           // A zero wait still waits for the next frame.
                                           WaitCase{1.0 / 60, 0.0f, 2},
                                           // Waits a float cannot hold exactly end on their frame,
                                           // not one later: 0.3f is 0.30000001 s.
                                           WaitCase{1.0 / 60, 0.3f, 19}, WaitCase{0.1, 0.3f, 4},
                                           WaitCase{1.0 / 60, 0.1f, 7}, WaitCase{0.1, 0.7f, 8}));

TEST(Routine, RepeatedWaitsDoNotDrift) {
    auto engine = MakeEngine(1.0 / 60);
    Waiter* w = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        w = &s.CreateGameObject("w").AddComponent<Waiter>();
        w->wait = 1.0f;
        w->repeats = 3;
    });
    for (int i = 0; i < 400; ++i) engine->Step();
    EXPECT_EQ(w->wokeAt, (std::vector<long long>{61, 121, 181}));
}

TEST(Routine, DiesWithItsBehaviourAndWaitsWhileItsObjectIsInactive) {
    auto engine = MakeEngine(0.1);
    bool alive = true;
    Waiter* w = nullptr;
    engine->LoadSceneNow("t", [&](Scene& s) {
        w = &s.CreateGameObject("w").AddComponent<Waiter>();
        w->wait = 0.3f;
        w->repeats = 100;
        w->alive = &alive;
    });
    engine->Step();  // starts, waits until t >= 0.4
    w->gameObject().SetActive(false);
    for (int i = 0; i < 10; ++i) engine->Step();
    EXPECT_TRUE(w->wokeAt.empty());
    // Listed while its routine lives, its object off or not.
    EXPECT_EQ(engine->stepCounts().routines, 1u);
    w->gameObject().SetActive(true);
    engine->Step();
    EXPECT_EQ(w->wokeAt.size(), 1u);

    EXPECT_TRUE(alive);
    engine->activeScene()->Destroy(w->gameObject());
    engine->Step();
    EXPECT_FALSE(alive);  // the coroutine frame went with the behaviour
    EXPECT_EQ(engine->stepCounts().routines, 0u);
}

// Stops its own routines from inside one of them.
class SelfStopper : public Cloneable<SelfStopper, Behaviour> {
  public:
    int resumed = 0;
    void Start() override { StartRoutine(Run()); }
    Routine Run() {
        for (;;) {
            co_await NextFrame{};
            ++resumed;
            StopAllRoutines();
        }
    }
};

TEST(Routine, CanStopItsOwnBehavioursRoutinesSafely) {
    auto engine = MakeEngine();
    SelfStopper* s = nullptr;
    engine->LoadSceneNow(
        "t", [&](Scene& sc) { s = &sc.CreateGameObject("s").AddComponent<SelfStopper>(); });
    for (int i = 0; i < 5; ++i) engine->Step();
    EXPECT_EQ(s->resumed, 1);
    EXPECT_EQ(s->routineCount(), 0u);
    EXPECT_EQ(engine->stepCounts().routines, 0u);
}

}  // namespace
}  // namespace Tarnivo::Testing
