#include "game/CourseEffects.h"
#include "menu/DataSave.h"
#include "support/GameRide.h"

namespace Tarnivo::Testing {
namespace {

// The Lakeside spawner near the finish makes a copy every 300 frames. Left alone for a long time
// it keeps eight, so the rider sweeps at most eight copies (and the template) there at once; what
// the rider took is gone from the scene by the next copy.
TEST(CoinSpawner, OnTheRealCourseKeepsEightCopiesAndDropsTheTakenOnes) {
    GameRide ride(kSteadyTrainer);
    Scene& scene = *ride.engine().activeScene();
    GameObject* spawner = scene.Find("coin spawner");
    ASSERT_NE(spawner, nullptr);
    CoinPlacer& placer = *spawner->GetComponent<CoinPlacer>();
    ASSERT_EQ(placer.maxLive, 8);
    ASSERT_GT(placer.period, 0);
    const double period = placer.period / 60.0;

    ride.RunUntil([] { return false; }, 12 * period);
    EXPECT_EQ(placer.LiveCopies().size(), 8u);
    const std::size_t objects = scene.objects().size();
    ride.RunUntil([] { return false; }, 10 * period);
    EXPECT_EQ(placer.LiveCopies().size(), 8u);
    EXPECT_EQ(scene.objects().size(), objects) << "the scene grows while nobody rides";

    ride.Click("playButton");
    GameController& gc = ride.controller();
    ASSERT_TRUE(gc.game);
    const int before = DataSave::coins();
    ASSERT_TRUE(ride.RunUntil([&] { return !gc.game; }, 200));
    ASSERT_TRUE(gc.endPoint) << "ended at " << ToString(gc.player->transform().position());
    const auto diamonds =
        std::count_if(ride.course().items.begin(), ride.course().items.end(),
                      [](auto& item) { return item.kind == CourseItemKind::Diamond; });
    EXPECT_LE(DataSave::coins() - before, diamonds + 1 + 8);
    std::vector<std::uint64_t> taken;
    for (Transform* child : spawner->transform().children())
        taken.push_back(child->gameObject().id());
    ASSERT_GT(taken.size(), placer.LiveCopies().size()) << "the ride took none of the copies";
    ride.RunUntil([] { return false; }, period);
    for (Transform* child : spawner->transform().children()) {
        EXPECT_EQ(std::count(taken.begin(), taken.end(), child->gameObject().id()), 0)
            << "a taken copy stays after the next copy";
    }

    // A fresh run brings back the template with the course's diamonds, and with it live copies.
    gc.restart = false;
    gc.GameStart();
    ride.RunUntil([] { return false; }, period);
    EXPECT_EQ(placer.LiveCopies().size(), 1u);
}

}  // namespace
}  // namespace Tarnivo::Testing
