// What a run's end costs the disk writer as a ride grows: the ride of a resumed run, 8 new samples
// (a short run) after a minute's and after an hour's samples, added at the end of its file
// (RideStore::Append) beside the whole ride written again (RideStore::Replace, how a resumed run
// was saved before). On a memory-backed folder (/dev/shm when there is one), so the figure is the
// work of the save and not the disk's flush.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "rides/RideStore.h"

namespace Tarnivo {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kStart = 1798146000;  // 2026-12-24T21:00:00Z
constexpr int kNewSamples = 8;

Ride MadeRide(int seconds) {
    Ride ride;
    ride.startTime = kStart;
    ride.course = "Lakeside Loop";
    for (int i = 0; i < seconds; ++i) {
        RideSample s;
        s.time = kStart + i;
        s.speed = 2.5 + 0.001 * i;
        s.distance = 2.5 * i;
        s.trainerSpeed = 31.0 + 0.01 * i;
        s.friction = 2;
        s.heartRate = 128;
        s.section = "Lakeside";
        ride.samples.push_back(s);
    }
    return ride;
}

fs::path Folder() {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("tarnivo-append-" + std::to_string(::getpid()));
}

// A ride of `state.range(0)` seconds saved, then each iteration a run end of kNewSamples more.
void RunEnd(benchmark::State& state, bool append) {
    const fs::path folder = Folder();
    const RideStore store(folder.string());
    Ride ride = MadeRide(int(state.range(0)));
    std::string error;
    std::uint64_t size = 0;
    const auto id = store.Save(ride, error, &size);
    if (!id) {
        state.SkipWithError(error.c_str());
        return;
    }
    const Ride more = MadeRide(int(state.range(0)) + kNewSamples);
    Ride piece{kStart, ride.course, {more.samples.end() - kNewSamples, more.samples.end()}};
    const std::uint64_t saved = size;
    for (auto _ : state) {
        const bool ok =
            append ? store.Append(*id, piece, size, error) : store.Replace(*id, more, error);
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
        // The next run end finds the ride as it was: each iteration is the same save.
        state.PauseTiming();
        size = saved;
        if (append) fs::resize_file(folder / (*id + ".json"), saved);
        state.ResumeTiming();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void AppendRunEnd(benchmark::State& state) {
    RunEnd(state, true);
}
void RewriteRunEnd(benchmark::State& state) {
    RunEnd(state, false);
}

BENCHMARK(AppendRunEnd)
    ->Name("Rides/RunEndAdded")
    ->Arg(60)
    ->Arg(3600)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RewriteRunEnd)
    ->Name("Rides/RunEndRewritten")
    ->Arg(60)
    ->Arg(3600)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
