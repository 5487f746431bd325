// An hour of headless riding of the real game: the Game scene on the Lakeside course, set up the
// way `tarnivo --headless --ride FILE` sets it up (the session, its console, no trace, the
// preferences and the rides in a folder on disk), 216,000 frames of 1/60 s with the rider always
// in a run: a run that falls or finishes is resumed at once, as the Replay button does, so the
// hour is one ride, recorded and saved at every run's end. Reports resident memory after the
// warm-up (the first 10,000 frames) and at the end, and the mean (and median) frame cost of the
// first and the last 10,000 frames: what grows with the length of a ride shows up here.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>

#include "TiltPilot.h"
#include "app/Session.h"
#include "game/GameController.h"
#include "platform/assets/Assets.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "scenes/course/CourseFile.h"
#include "trainer/BLEServices.h"

namespace Tarnivo {
namespace {

constexpr long long kFrames = 216'000;  // an hour at 1/60 s
constexpr long long kWindow = 10'000;   // frames averaged at the start and at the end

double Mean(const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double ResidentMegabytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A folder under the system's temporary folder, removed with this object.
struct TempFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tarnivo-soak-" + std::to_string(::getpid()));
    TempFolder() { std::filesystem::create_directories(path / "rides"); }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The rides saved in the folder and the size of the largest, in kilobytes.
std::pair<double, double> SavedRides(const std::filesystem::path& folder) {
    double count = 0, largest = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        ++count;
        largest = std::max(largest, double(entry.file_size(ec)) / 1024.0);
    }
    return {count, largest};
}

void RideSoak(benchmark::State& state) {
    BluetoothLink::ResetForTesting();
    TempFolder folder;
    std::ofstream(folder.path / "ride.json")
        << R"({"trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})";
    RunOptions options;
    options.scene = "Game";
    options.headless = true;
    options.ridePath = (folder.path / "ride.json").string();
    options.prefsPath = (folder.path / "prefs.json").string();
    options.ridesFolder = (folder.path / "rides").string();
    std::string error;
    auto course = LoadCourse(AssetPath("courses/lakeside.json"), error);
    auto session = course
                       ? Session::Create(options, std::make_unique<FixedClock>(1.0 / 60.0), error)
                       : nullptr;
    if (!session) {
        state.SkipWithError(error.c_str());
        return;
    }
    Engine& engine = session->engine();
    // As the headless run on the sim radio does: work a frame starts in the background (a ride's
    // save) is awaited in that frame, so the save's cost is the frame's.
    engine.SetAwaitsBackgroundWork(true);
    TiltPilot pilot(*course);
    engine.SetInputSource(&pilot);
    for (int i = 0;
         i < 600 && !(BLEServices::Registered() && BLEServices::Registered()->connectedOn); ++i) {
        engine.Step();
    }

    // Per-frame costs of the two windows. The mean is the goal's figure; the median beside it
    // shrugs off the moments another process takes the core, which a shared machine has plenty of.
    std::vector<double> first, last;
    first.reserve(kWindow);
    last.reserve(kWindow);
    double residentWarm = 0, objectsWarm = 0;
    long long runs = 0;
    // The first run starts afresh; every later one resumes the ride (the Replay button).
    auto startRun = [&] {
        pilot.near = 0;
        if (runs == 0) {
            GameController::gameC->restart = false;
            GameController::gameC->GameStart();
        } else {
            GameController::gameC->GameRstart();
        }
        ++runs;
    };
    for (auto _ : state) {
        startRun();
        for (long long frame = 0; frame < kFrames; ++frame) {
            const auto before = std::chrono::steady_clock::now();
            engine.Step();
            if (!GameController::gameC->game) startRun();
            const double cost =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before)
                    .count();
            if (frame < kWindow) first.push_back(cost);
            if (frame >= kFrames - kWindow) last.push_back(cost);
            if (frame == kWindow - 1) {
                residentWarm = ResidentMegabytes();
                objectsWarm = double(engine.activeScene()->objects().size());
            }
        }
    }
    const double residentEnd = ResidentMegabytes();
    state.counters["rss_warm_MB"] = residentWarm;
    state.counters["rss_end_MB"] = residentEnd;
    state.counters["rss_growth_MB"] = residentEnd - residentWarm;
    state.counters["frame_first_us"] = Mean(first);
    state.counters["frame_last_us"] = Mean(last);
    state.counters["frame_ratio"] = Mean(last) / Mean(first);
    state.counters["median_first_us"] = Median(first);
    state.counters["median_last_us"] = Median(last);
    state.counters["median_ratio"] = Median(last) / Median(first);
    // The longest frames: a run's end, which saves the ride, is among them.
    state.counters["max_first_us"] = *std::max_element(first.begin(), first.end());
    state.counters["max_last_us"] = *std::max_element(last.begin(), last.end());
    state.counters["runs"] = double(runs);
    state.counters["objects_warm"] = objectsWarm;
    state.counters["objects_end"] = double(engine.activeScene()->objects().size());
    engine.Shutdown();
    session.reset();
    const auto [rides, largestKB] = SavedRides(folder.path / "rides");
    state.counters["rides_saved"] = rides;
    state.counters["ride_KB"] = largestKB;
    BluetoothLink::ResetForTesting();
}

BENCHMARK(RideSoak)->Name("Game/HourOfRiding")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
