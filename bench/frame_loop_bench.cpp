// Frame cost of the engine loop: one Engine::Step over N behaviours that each do a little work
// (turn their object), headless, on a fixed clock.
#include <benchmark/benchmark.h>

#include "platform/log/Log.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {
namespace {

class Turner : public Cloneable<Turner, Behaviour> {
  public:
    void Update() override { transform().Rotate(0, 30 * engine().time().deltaTime(), 0); }
};

// A behaviour with no per-frame work: the loop's own overhead per behaviour.
class Idle : public Cloneable<Idle, Behaviour> {};

template <class B>
void FrameLoop(benchmark::State& state) {
    Log::SetConsole(false);
    Engine engine(std::make_unique<FixedClock>(1.0 / 60.0));
    const int count = static_cast<int>(state.range(0));
    engine.LoadSceneNow("bench", [&](Scene& s) {
        for (int i = 0; i < count; ++i)
            s.CreateGameObject("b" + std::to_string(i)).AddComponent<B>();
    });
    engine.Step();
    for (auto _ : state) engine.Step();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(FrameLoop<Turner>)->Name("FrameLoop/Turning")->Arg(1000);
BENCHMARK(FrameLoop<Idle>)->Name("FrameLoop/Idle")->Arg(1000);

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
