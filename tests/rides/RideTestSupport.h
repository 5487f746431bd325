// Helpers for the ride tests: a scratch folder, rides made to a recipe, and the outside programs
// (node with the FIT SDK, gpsbabel, python3) run to read the exported files back.
#pragma once

#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rides/Ride.h"
#include "support/ChildProcess.h"

namespace Tarnivo::Testing {

class RideScratch {
  public:
    RideScratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarnivo-rides-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~RideScratch() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    RideScratch(const RideScratch&) = delete;
    RideScratch& operator=(const RideScratch&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(File(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::string path_;
};

// A ride of `seconds` + 1 samples from `start`: the speed swings between 2 and 4 m/s, the
// distance its sum, the heart rate (when asked for) between 110 and 150. The samples of the
// seconds in `noTrainer` ([first, end)) have no trainer reading and add no distance.
inline Ride MadeRide(int64_t start, int seconds, bool heartRate, std::string course = "Lakeside",
                     std::pair<int, int> noTrainer = {0, 0}) {
    Ride ride;
    ride.startTime = start;
    ride.course = std::move(course);
    double distance = 0;
    for (int i = 0; i <= seconds; ++i) {
        RideSample s;
        s.time = start + i;
        s.speed = 3.0 + std::sin(i / 7.0);
        const bool trainer = i < noTrainer.first || i >= noTrainer.second;
        if (i > 0 && trainer) distance += s.speed;
        s.distance = distance;
        s.trainerSpeed = trainer ? std::optional<double>(s.speed * 12) : std::nullopt;
        s.friction = i / 60 % 8;
        if (heartRate) s.heartRate = 130 + int(std::lround(20 * std::sin(i / 30.0)));
        s.section = i < seconds / 2 ? "Shore" : "Climb";
        ride.samples.push_back(s);
    }
    return ride;
}

// The program's path on PATH, or empty.
inline std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

struct ToolResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs argv (argv[0] a path) with its output in `scratch`, at most two minutes.
inline ToolResult RunTool(const std::vector<std::string>& argv, const RideScratch& scratch,
                          const std::vector<std::string>& env = {}) {
    ChildSetup setup;
    setup.env = env;
    setup.stdoutPath = scratch.File(".tool-out");
    setup.stderrPath = scratch.File(".tool-err");
    ChildProcess child;
    ToolResult r;
    if (!child.Start(argv, setup)) return r;
    r.exitCode = child.Wait(120);
    r.out = scratch.Read(".tool-out");
    r.err = scratch.Read(".tool-err");
    return r;
}

// The FIT SDK reader (tools/fit-check/check.mjs run by node): the reason it cannot run here, or
// empty when it can.
inline std::string FitCheckScript() {
    return std::string(TARNIVO_SOURCE_DIR) + "/tools/fit-check/check.mjs";
}
inline std::string FitCheckMissing() {
    if (FindProgram("node").empty()) return "node is not installed (scripts/install-deps)";
    const std::string sdk =
        std::string(TARNIVO_SOURCE_DIR) + "/tools/fit-check/node_modules/@garmin/fitsdk";
    if (!std::filesystem::exists(sdk)) {
        return "the FIT SDK is not installed in tools/fit-check (scripts/install-deps runs npm ci)";
    }
    return {};
}

}  // namespace Tarnivo::Testing
