// The headless game frame on the real course (Bluetooth dispatch, behaviours, physics, UI and
// menus), beside a raw Bullet step of the same world, in one run. The rider rides the Lakeside
// course on the simulated trainer, steered by tilt toward the road ahead; a finished run is
// started again with the clock stopped.
#include <benchmark/benchmark.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "TiltPilot.h"
#include "game/GameController.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/peers/PeerScript.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "platform/media/Assets.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "scenes/course/CourseFile.h"
#include "trainer/BLEServices.h"

namespace Tarnivo {
namespace {

struct Ride {
    std::unique_ptr<TiltPilot> pilot;
    std::unique_ptr<Engine> engine;

    Ride() {
        Log::SetConsole(false);
        BluetoothLink::ResetForTesting();
        (void)ConfigurePeersFromScript(nlohmann::json::parse(R"({"speed": [[0, 80]]})"), nullptr,
                                       SimWorld());
        std::string error;
        auto course = LoadCourse(AssetPath("courses/lakeside.json"), error);
        if (!course) throw std::runtime_error(error);
        pilot = std::make_unique<TiltPilot>(*course);
        engine = std::make_unique<Engine>(std::make_unique<FixedClock>(1.0 / 60.0));
        engine->SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });
        engine->SetInputSource(pilot.get());
        engine->LoadSceneNow("Game");
        for (int i = 0; i < 180; ++i) engine->Step();  // connected to the trainer
        Start();
    }
    ~Ride() {
        engine.reset();
        BluetoothLink::ResetForTesting();
    }
    void Start() {
        pilot->near = 0;
        GameController::gameC->restart = false;
        GameController::gameC->GameStart();
        for (int i = 0; i < 300; ++i) engine->Step();  // up to speed
    }
    bool riding() const { return GameController::gameC->game; }
};

void GameFrame(benchmark::State& state) {
    Ride ride;
    for (auto _ : state) {
        ride.engine->Step();
        if (!ride.riding()) {
            state.PauseTiming();
            ride.Start();
            state.ResumeTiming();
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void RawBulletStep(benchmark::State& state) {
    Ride ride;
    PhysicsWorld* world = PhysicsWorld::Of(*ride.engine->activeScene());
    for (auto _ : state) world->StepRaw(1.0f / 60.0f);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(GameFrame)->Name("Game/HeadlessFrame")->MinTime(1.0);
BENCHMARK(RawBulletStep)->Name("Game/RawBulletStep")->MinTime(1.0);

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
