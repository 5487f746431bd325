// Saves off the frames: the real program (`tarnivo play --headless`) rides 150 runs of the Game
// on a ride script (the rider falls off, the game-over page's Replay resumes the ride, so every
// run start and pick-up saves the records and every run end saves the ride), once on the disk as
// it is and once with every fsync and fdatasync made 50 ms slower (slow_fsync, preloaded). Three
// of each, alternated; the medians of the wall time a user waits, from start to exit, and their
// difference. TARNIVO_BENCH_EXE names another build of the program to measure (an older one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRepeats = 3;
// A run lasts about 7.5 s of game time on this script: 150 runs and a little.
constexpr long long kFrames = 68'400;

// Play at 1 s, then Replay every half second: each click that finds the game-over page up starts
// the next run, the rest find no button.
std::string RideScript() {
    std::ostringstream s;
    s << R"({"trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}, "input": {"click": [[1.0, )"
      << R"("playButton"])";
    for (int i = 0; i < 2 * 1200; ++i) s << ", [" << 2.0 + 0.5 * i << R"(, "replay"])";
    s << "]}}";
    return s.str();
}

struct Ride {
    double seconds = 0;
    int saves = 0;  // the ride saves the program logged ("ride saved: ...")
    bool ok = false;
};

Ride RideOnce(const fs::path& dir, bool slowDisk) {
    std::error_code ignored;
    fs::remove_all(dir / "rides", ignored);
    fs::remove(dir / "prefs.json", ignored);
    const char* exe = std::getenv("TARNIVO_BENCH_EXE");
    const std::string program = exe && exe[0] ? exe : TARNIVO_EXE;
    const std::string frames = std::to_string(kFrames);
    const std::string ride = (dir / "ride.json").string(), rides = (dir / "rides").string(),
                      prefs = (dir / "prefs.json").string(), err = (dir / "err.txt").string();
    std::vector<std::string> args{program, "play",    "--headless", "--frames", frames, "--ride",
                                  ride,    "--rides", rides,        "--prefs",  prefs};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("LD_PRELOAD=", 0) != 0) env.emplace_back(*e);
    }
    env.emplace_back("SDL_AUDIODRIVER=dummy");
    if (slowDisk) env.push_back(std::string("LD_PRELOAD=") + SLOW_FSYNC_LIB);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Ride r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), envp.data()) == 0 &&
        waitpid(pid, &status, 0) == pid) {
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&files);
    std::ifstream log(err);
    for (std::string line; std::getline(log, line);) {
        if (line.find("ride saved: ") != std::string::npos) ++r.saves;
    }
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void SlowDiskRide(benchmark::State& state) {
    const fs::path dir =
        fs::temp_directory_path() / ("tarnivo-slow-disk-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ride.json") << RideScript();
    std::vector<double> normal, slow;
    int saves = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRepeats; ++i) {
            for (bool slowDisk : {false, true}) {
                const Ride r = RideOnce(dir, slowDisk);
                if (!r.ok) {
                    state.SkipWithError("the program failed; see its stderr in the temp folder");
                    return;
                }
                (slowDisk ? slow : normal).push_back(r.seconds);
                saves = r.saves;
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    state.counters["ride_saves"] = saves;
    state.counters["normal_s"] = Median(normal);
    state.counters["slow_fsync_s"] = Median(slow);
    state.counters["extra_s"] = Median(slow) - Median(normal);
    state.counters["normal_min_s"] = *std::min_element(normal.begin(), normal.end());
    state.counters["normal_max_s"] = *std::max_element(normal.begin(), normal.end());
    state.counters["slow_min_s"] = *std::min_element(slow.begin(), slow.end());
    state.counters["slow_max_s"] = *std::max_element(slow.begin(), slow.end());
}

BENCHMARK(SlowDiskRide)
    ->Name("Saves/RideOf150RunsOnASlowDisk")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
