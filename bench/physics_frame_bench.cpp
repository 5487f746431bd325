// Frame cost of the physics layer on a course-like scene: a road of static boxes, rows of static
// triggers, turning diamond triggers and one dynamic rider moved by its transform each frame.
// Compares a whole headless engine frame, the physics world's own frame step and Bullet's raw step.
#include <benchmark/benchmark.h>

#include "platform/log/Log.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {
namespace {

// Rides forward along z and turns a little, as the game moves its rider.
class Ride : public Cloneable<Ride, Behaviour> {
  public:
    void Update() override {
        const float dt = engine().time().deltaTime();
        transform().Translate(transform().forward() * (4 * dt));
        transform().Rotate(0, 2 * dt, 0);
        if (transform().position().z > 380) transform().SetPosition({0, 1, 0});
    }
};

class Turn : public Cloneable<Turn, Behaviour> {
  public:
    void Update() override { transform().Rotate(0, 3, 0); }
};

PhysicsWorld* BuildCourse(Engine& engine, int triggers) {
    Scene& s = engine.LoadSceneNow("bench", [&](Scene& scene) {
        scene.SetSystem(std::make_unique<PhysicsWorld>(scene));
        for (int i = 0; i < 40; ++i) {
            GameObject& road = scene.CreateGameObject("road");
            road.transform().SetPosition({0, -0.5f, 10.0f * i});
            road.transform().SetLocalScale({8, 1, 10});
            road.AddComponent<BoxCollider>();
        }
        for (int i = 0; i < triggers; ++i) {
            GameObject& zone = scene.CreateGameObject(i % 4 ? "zone" : "Diamond");
            zone.transform().SetPosition({(i % 3 - 1) * 2.5f, 1, 2.0f * i});
            if (i % 4) {
                zone.AddComponent<BoxCollider>().isTrigger = true;
            } else {
                zone.AddComponent<SphereCollider>().isTrigger = true;
                zone.AddComponent<Turn>();
            }
        }
        GameObject& rider = scene.CreateGameObject("player");
        rider.tag = "Player";
        rider.transform().SetPosition({0, 1, 0});
        auto& body = rider.AddComponent<Rigidbody>();
        body.mass = 70;
        auto& capsule = rider.AddComponent<CapsuleCollider>();
        capsule.radius = 0.45f;
        capsule.height = 1.8f;
        rider.AddComponent<Ride>();
    });
    return PhysicsWorld::Of(s);
}

// Runs `frame` once per iteration on a course with `state.range(0)` triggers, after two seconds
// of riding have settled it.
template <class Frame>
void OnCourse(benchmark::State& state, Frame frame) {
    Log::SetConsole(false);
    Engine engine(std::make_unique<FixedClock>(1.0 / 60.0));
    PhysicsWorld* world = BuildCourse(engine, static_cast<int>(state.range(0)));
    for (int i = 0; i < 120; ++i) engine.Step();
    for (auto _ : state) frame(engine, *world);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void EngineFrame(benchmark::State& state) {
    OnCourse(state, [](Engine& engine, PhysicsWorld&) { engine.Step(); });
}

void WorldStep(benchmark::State& state) {
    OnCourse(state, [](Engine&, PhysicsWorld& world) { world.Step(1.0f / 60); });
}

void RawStep(benchmark::State& state) {
    OnCourse(state, [](Engine&, PhysicsWorld& world) { world.StepRaw(1.0f / 60); });
}

BENCHMARK(EngineFrame)->Name("PhysicsFrame/Engine")->Arg(200);
BENCHMARK(WorldStep)->Name("PhysicsFrame/WorldStep")->Arg(200);
BENCHMARK(RawStep)->Name("PhysicsFrame/BulletRawStep")->Arg(200);

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
