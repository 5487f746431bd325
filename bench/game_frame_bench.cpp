// The headless game frame on the real course (Bluetooth dispatch, behaviours, physics, UI and
// menus) while riding, and inside the same frames the time spent in Bullet's own substeps: the
// floor the frame cannot go below, and what the rest of the frame costs beside it. Measured at
// the start and again after an hour of riding (216,000 frames of 1/60 s), in one run. The rider
// rides the Lakeside course on the simulated trainer, steered by tilt toward the road ahead; a
// finished or fallen run is started again at once.
//
// Beside it, the frame where only what is near should cost: the same ride on the shipped course,
// on that course laid ten times end to end, and on it with 400 more coin spawners along the road
// (both written by scripts/make-course.py --laps), 20,000 frames each (`Game/RidingFrameOn/...`).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "TiltPilot.h"
#include "game/GameController.h"
#include "platform/assets/Assets.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/peers/PeerScript.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "scenes/GameScene.h"
#include "scenes/course/CourseFile.h"
#include "trainer/BLEServices.h"

namespace Tarnivo {
namespace {

struct Ride {
    std::unique_ptr<TiltPilot> pilot;
    std::unique_ptr<Engine> engine;

    // `coursePath`: the Game scene's course; empty: the shipped one.
    explicit Ride(const std::string& coursePath = "") {
        Log::SetConsole(false);
        SetGameCoursePath(coursePath);
        BluetoothLink::ResetForTesting();
        (void)ConfigurePeersFromScript(nlohmann::json::parse(R"({"speed": [[0, 80]]})"), nullptr,
                                       SimWorld());
        std::string error;
        auto course =
            LoadCourse(coursePath.empty() ? AssetPath("courses/lakeside.json") : coursePath, error);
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
        SetGameCoursePath("");
        BluetoothLink::ResetForTesting();
    }
    void Start() {
        Restart();
        restarts = 0;
        for (int i = 0; i < 300; ++i) engine->Step();  // up to speed
    }
    void Restart() {
        pilot->near = 0;
        GameController::gameC->restart = false;
        GameController::gameC->GameStart();
        ++restarts;
    }
    bool riding() const { return GameController::gameC->game; }
    long long restarts = 0;
};

using Clock = std::chrono::steady_clock;

constexpr long long kHour = 216'000;   // frames of 1/60 s
constexpr long long kWindow = 20'000;  // frames measured at the start and after the hour

double ResidentMegabytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

struct Window {
    std::vector<double> frame, bullet;  // microseconds, per frame

    double Mean(const std::vector<double>& v) const {
        return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    }
    static double Median(std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }
};

// Rides `frames` frames; with a window, each frame's cost and the Bullet time inside it go there.
void RideOn(Ride& ride, PhysicsWorld& world, long long frames, Window* window) {
    for (long long i = 0; i < frames; ++i) {
        ride.pilot->Aim();
        const std::chrono::nanoseconds bulletBefore = world.bulletTime();
        const Clock::time_point before = Clock::now();
        ride.engine->Step();
        const Clock::time_point after = Clock::now();
        if (window) {
            window->frame.push_back(
                std::chrono::duration<double, std::micro>(after - before).count());
            window->bullet.push_back(
                std::chrono::duration<double, std::micro>(world.bulletTime() - bulletBefore)
                    .count());
        }
        if (!ride.riding()) ride.Restart();
    }
}

void RidingFrame(benchmark::State& state) {
    for (auto _ : state) {
        Ride ride;
        PhysicsWorld* world = PhysicsWorld::Of(*ride.engine->activeScene());
        world->TimeBullet(true);
        Window first, last;
        first.frame.reserve(kWindow);
        first.bullet.reserve(kWindow);
        last.frame.reserve(kWindow);
        last.bullet.reserve(kWindow);
        RideOn(ride, *world, kWindow, &first);
        const double residentStart = ResidentMegabytes();
        RideOn(ride, *world, kHour - 2 * kWindow, nullptr);
        RideOn(ride, *world, kWindow, &last);
        const double residentEnd = ResidentMegabytes();

        const double frame = first.Mean(first.frame), bullet = first.Mean(first.bullet);
        const double frameHour = last.Mean(last.frame), bulletHour = last.Mean(last.bullet);
        state.counters["frame_us"] = frame;
        state.counters["bullet_us"] = bullet;
        state.counters["frame/bullet"] = frame / bullet;
        state.counters["median_frame_us"] = Window::Median(first.frame);
        state.counters["median_bullet_us"] = Window::Median(first.bullet);
        state.counters["hour_frame_us"] = frameHour;
        state.counters["hour_bullet_us"] = bulletHour;
        state.counters["hour/start"] = frameHour / frame;
        state.counters["hour_median/start"] =
            Window::Median(last.frame) / Window::Median(first.frame);
        state.counters["rss_start_MB"] = residentStart;
        state.counters["rss_hour_MB"] = residentEnd;
        state.counters["peak_MB"] = PeakMegabytes();
        state.counters["restarts"] = double(ride.restarts);
    }
}

BENCHMARK(RidingFrame)
    ->Name("Game/RidingFrameAndAnHourLater")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The shipped course, written again by the generator with `arguments`, into the temporary folder.
std::string LongCourse(const std::string& file, const std::string& arguments) {
    const std::filesystem::path out = std::filesystem::temp_directory_path() / file;
    const std::string command = "python3 '" TARNIVO_SOURCE_DIR "/scripts/make-course.py' " +
                                arguments + " --out '" + out.string() + "' > /dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    return out.string();
}

void RidingFrameOn(benchmark::State& state, const std::string& file, const std::string& arguments) {
    const std::string path = arguments.empty() ? "" : LongCourse(file, arguments);
    for (auto _ : state) {
        Ride ride(path);
        PhysicsWorld* world = PhysicsWorld::Of(*ride.engine->activeScene());
        world->TimeBullet(true);
        Window window;
        window.frame.reserve(kWindow);
        window.bullet.reserve(kWindow);
        RideOn(ride, *world, kWindow, &window);
        const double frame = window.Mean(window.frame), bullet = window.Mean(window.bullet);
        state.counters["frame_us"] = frame;
        state.counters["bullet_us"] = bullet;
        state.counters["frame/bullet"] = frame / bullet;
        state.counters["median_frame_us"] = Window::Median(window.frame);
        state.counters["objects"] = double(ride.engine->activeScene()->objects().size());
        state.counters["restarts"] = double(ride.restarts);
    }
    if (!path.empty()) std::filesystem::remove(path);
}

BENCHMARK_CAPTURE(RidingFrameOn, Shipped, "", "")
    ->Name("Game/RidingFrameOn/Shipped")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(RidingFrameOn, TenTimesLong, "tarnivo-bench-long.json", "--laps 10")
    ->Name("Game/RidingFrameOn/TenTimesLong")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(RidingFrameOn, CoinSpawners400, "tarnivo-bench-spawners.json",
                  "--laps 1 --coin-spawners 400")
    ->Name("Game/RidingFrameOn/CoinSpawners400")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
