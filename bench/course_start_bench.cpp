// How long the Game scene takes to start on a long course (the course read, its objects built,
// the physics world's first step), and what a frame costs on it then. Courses of 5,000 to 50,000
// road pieces of 2 m along a winding road, and the largest course allowed: every count, the road's
// length and the course's reach at their limits (docs/course-format.md). Each is written to a
// temporary file and started through the scene's own course setting, as `--course` does.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/log/Log.h"
#include "platform/scene/Engine.h"
#include "scenes/GameScene.h"
#include "scenes/course/CourseFile.h"

namespace Tarnivo {
namespace {

using nlohmann::json;
using WallClock = std::chrono::steady_clock;

json Piece(double x, double z, double heading, double length, const std::string& section) {
    return {{"position", {x, -0.5, z}},
            {"rotation", {0, heading, 0}},
            {"size", {8, 1, length + 0.4}},
            {"section", section}};
}

// `pieces` road pieces of 2 m, turning gently left and right, in one section.
json WindingRoad(int pieces) {
    json road = json::array();
    double x = 0, z = 0, heading = 0;
    for (int i = 0; i < pieces; ++i) {
        heading = 30 * std::sin(i / 400.0);
        const double h = heading * M_PI / 180;
        road.push_back(Piece(x + std::sin(h), z + std::cos(h), heading, 2, "Road"));
        x += 2 * std::sin(h);
        z += 2 * std::cos(h);
    }
    json items = json::array();
    items.push_back({{"kind", "end"}, {"position", {x, 2, z}}, {"size", {12, 6, 2}}});
    json sections = json::array();
    sections.push_back({{"name", "Road"},
                        {"start", {{"position", {0, 1, 4}}}},
                        {"end", {{"position", {x, 1, z}}}}});
    return {{"name", "Winding road"},
            {"speedfilter", 10},
            {"sections", sections},
            {"road", road},
            {"items", items}};
}

// Every limit reached: the most sections, road pieces and items, the longest road (rows of 50 km
// back and forth, 20 m apart, within the reach), a diamond on every piece.
json LargestCourse() {
    const auto pieces = static_cast<int>(kMaxCourseRoadPieces);
    const double length = kMaxCourseRoadLength / pieces;  // 10 m
    const int perRow = static_cast<int>(50000 / length);
    json sections = json::array(), road = json::array(), items = json::array();
    for (std::size_t s = 0; s < kMaxCourseSections; ++s) {
        sections.push_back({{"name", "S" + std::to_string(s)},
                            {"start", {{"position", {0, 1, 4}}}},
                            {"end", {{"position", {0, 1, 4}}}}});
    }
    for (int i = 0; i < pieces; ++i) {
        const int row = i / perRow, along = i % perRow;
        const bool back = row % 2 == 1;
        const double z = back ? 50000 - (along + 0.5) * length : (along + 0.5) * length;
        const std::string section = "S" + std::to_string(i % kMaxCourseSections);
        road.push_back({{"position", {20.0 * row, -0.5, z - 25000}},
                        {"rotation", {0, back ? 180 : 0, 0}},
                        {"size", {8, 1, length}},
                        {"section", section}});
        if (items.size() + 1 < kMaxCourseItems) {
            items.push_back({{"kind", "diamond"},
                             {"position", {20.0 * row, 1.2, z - 25000}},
                             {"section", section}});
        }
    }
    items.push_back({{"kind", "end"}, {"position", {0, 2, -25000}}, {"size", {12, 6, 2}}});
    sections[0]["start"]["position"] = {0, 1, -24995};
    return {{"name", "Every limit"},
            {"speedfilter", kMaxSpeedfilter},
            {"sections", sections},
            {"road", road},
            {"items", items}};
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void StartOn(benchmark::State& state, const json& course) {
    Log::SetConsole(false);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tarnivo-course-bench-" + std::to_string(getpid()) + ".json"))
                                 .string();
    std::ofstream(path) << course.dump();
    SetGameCoursePath(path);
    double frames = 0;
    for (auto _ : state) {
        BluetoothLink::ResetForTesting();
        auto engine = std::make_unique<Engine>(std::make_unique<FixedClock>(1.0 / 60.0));
        engine->SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });
        engine->LoadSceneNow("Game");
        engine->Step();
        state.PauseTiming();
        const WallClock::time_point before = WallClock::now();
        for (int i = 0; i < 600; ++i) engine->Step();
        frames +=
            std::chrono::duration<double, std::micro>(WallClock::now() - before).count() / 600;
        engine.reset();
        BluetoothLink::ResetForTesting();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    SetGameCoursePath("");
    state.counters["frame_us"] = frames / double(state.iterations());
    state.counters["peak_MB"] = PeakMegabytes();
}

void WindingRoadStart(benchmark::State& state) {
    StartOn(state, WindingRoad(static_cast<int>(state.range(0))));
}

void LargestCourseStart(benchmark::State& state) {
    StartOn(state, LargestCourse());
}

BENCHMARK(WindingRoadStart)
    ->Name("Course/Start/RoadPieces")
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(LargestCourseStart)
    ->Name("Course/Start/EveryLimit")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
