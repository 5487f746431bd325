// The main menu in a window on a display whose swap waits for no vsync (Xvfb, as on many virtual
// machines): frames a second and the share of one core the whole `tarnivo` process takes (its
// every thread, Mesa's rasteriser threads included), over 10 s of the wall clock once the window
// is up. Goal: 60 frames a second at most 80% of one core. The frames are counted in the run's
// trace, the CPU time read from /proc. Beside the default cap, the same window with `--fps 0`
// (no cap: how the window ran before it had one). Mesa's llvmpipe runs LP_NUM_THREADS=2 unless
// set (the CI machine's two cores), as in the render benchmark. TARNIVO_BENCH_EXE names another
// `tarnivo` to measure (an older build). Needs Xvfb (/usr/bin/Xvfb); skipped without it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using Tarnivo::Testing::ChildProcess;
using Tarnivo::Testing::ChildSetup;
using Tarnivo::Testing::XvfbServer;

constexpr double kWarmUpSeconds = 3, kSpanSeconds = 10;

// User and system CPU seconds of every thread of the process so far.
double CpuSeconds(pid_t pid) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the command's name in parentheses: state is field 3, utime 14 and stime 15.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        fields.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    if (fields.size() < 13) return -1;
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(::sysconf(_SC_CLK_TCK));
}

long long Rows(const fs::path& trace) {
    std::ifstream in(trace, std::ios::binary);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

std::string Tarnivo() {
    const char* other = std::getenv("TARNIVO_BENCH_EXE");
    return other && *other ? other : TARNIVO_EXE;
}

// The main menu, as `tarnivo` opens it, with `args` added.
void MainMenuWindow(benchmark::State& state, const std::vector<std::string>& args) {
    setenv("LP_NUM_THREADS", "2", 0);
    XvfbServer x;
    if (x.display().empty()) {
        state.SkipWithError("Xvfb cannot be started");
        for (auto _ : state) {
        }
        return;
    }
    const fs::path dir =
        fs::temp_directory_path() / ("tarnivo-fps-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path trace = dir / "trace.jsonl";
    std::vector<std::string> argv{Tarnivo(), "--trace", trace.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSetup setup;
    setup.env = {"DISPLAY=" + x.display(), "HOME=" + dir.string(),
                 "XDG_DATA_HOME=" + (dir / "data").string(), "SDL_AUDIODRIVER=dummy",
                 "TARNIVO_BLUEZ_BUS=unix:path=/nonexistent/tarnivo-bench-bus"};
    setup.stderrPath = (dir / "stderr.txt").string();
    for (auto _ : state) {
        ChildProcess game;
        if (!game.Start(argv, setup)) {
            state.SkipWithError("tarnivo cannot be started");
            break;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
        const double cpu0 = CpuSeconds(game.Pid()), xCpu0 = CpuSeconds(x.Pid());
        const long long rows0 = Rows(trace);
        const auto from = SteadyClock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSpanSeconds));
        const double cpu1 = CpuSeconds(game.Pid()), xCpu1 = CpuSeconds(x.Pid());
        const long long rows1 = Rows(trace);
        const double wall = std::chrono::duration<double>(SteadyClock::now() - from).count();
        // SDL takes SIGTERM for the window's close.
        game.Stop(SIGTERM);
        if (cpu0 < 0 || cpu1 < 0 || rows0 == 0) {
            state.SkipWithError("the window did not run (see its stderr.txt)");
            break;
        }
        state.SetIterationTime(wall);
        state.counters["fps"] = double(rows1 - rows0) / wall;
        state.counters["core_pct"] = 100 * (cpu1 - cpu0) / wall;
        state.counters["xvfb_core_pct"] = 100 * (xCpu1 - xCpu0) / wall;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_MainMenuWindow(benchmark::State& state) {
    MainMenuWindow(state, {});
}
void BM_MainMenuWindowUncapped(benchmark::State& state) {
    MainMenuWindow(state, {"--fps", "0"});
}

BENCHMARK(BM_MainMenuWindow)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_MainMenuWindowUncapped)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
