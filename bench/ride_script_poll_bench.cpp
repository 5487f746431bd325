// The ride script's input played frame by frame: Poll on a script of many key holds (a ride
// script recorded over a long ride), at the start and far into it. A frame should cost what is
// due at its time, not the length of the script.
#include <benchmark/benchmark.h>

#include "platform/script/RideScript.h"

namespace Tarnivo {
namespace {

constexpr double kFrame = 1.0 / 60.0;

// `count` holds of a fifth of a second, one every half second, alternating A and D, with a click
// and a typed text every ten seconds.
RideScript LongScript(std::size_t count) {
    RideScript script;
    script.keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double from = 0.5 * double(i);
        script.keys.push_back({from, from + 0.2, i % 2 ? Key::A : Key::D});
    }
    for (std::size_t i = 0; i < count / 20; ++i) {
        script.click.push_back({10.0 * double(i), "Button"});
        script.type.push_back({10.0 * double(i) + 5.0, "t"});
    }
    return script;
}

// Frames played from `start` seconds on; one frame at the start is played before the clock runs.
void Poll(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const double start = double(state.range(1));
    ScriptedInput input(LongScript(count));
    InputFrame frame;
    double time = start;
    input.Poll(time, frame);
    time += kFrame;
    for (auto _ : state) {
        frame.ui.clear();
        input.Poll(time, frame);
        benchmark::DoNotOptimize(frame.held);
        time += kFrame;
    }
    state.counters["keys"] = double(count);
}

BENCHMARK(Poll)
    ->Name("RideScript/Poll")
    ->ArgNames({"keys", "from_s"})
    ->Args({1'000, 0})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 250'000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
