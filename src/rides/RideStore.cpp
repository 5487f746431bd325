#include "rides/RideStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/files/Files.h"
#include "platform/files/TempFiles.h"
#include "platform/json/JsonText.h"

namespace Tarnivo {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr int kFormatVersion = 1;
constexpr const char* kExtension = ".json";

std::string FileStem(int64_t startTime) {
    std::string text = IsoTime(startTime);
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}

std::optional<double> NonNegative(const Json& j, const char* name, std::string& error) {
    auto it = j.find(name);
    if (it == j.end()) {
        error = std::string("no \"") + name + "\"";
        return std::nullopt;
    }
    // Read as doubles: the file holds them to the last bit.
    const double v = it->is_number() ? it->get<double>() : -1;
    if (!std::isfinite(v) || v < 0) {
        error = std::string("\"") + name + "\" is not a number of 0 or more";
        return std::nullopt;
    }
    return v;
}

// A whole number from 0 to `max` when the member is there; false with `error` set when it is
// something else.
bool OptionalLevel(const Json& j, const char* name, int64_t max, std::optional<int>& value,
                   std::string& error) {
    auto it = j.find(name);
    if (it == j.end()) return true;
    auto level = JsonInt(*it, 0, max);
    if (!level) {
        error =
            std::string("\"") + name + "\" is not a whole number from 0 to " + std::to_string(max);
        return false;
    }
    value = int(*level);
    return true;
}

// An ID is a file stem of the folder: no path in it.
bool ValidId(const std::string& id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos;
}

}  // namespace

std::string IsoTime(int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::optional<int64_t> ParseIsoTime(const std::string& text) {
    std::tm tm{};
    char z = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z, &consumed) != 7 ||
        z != 'Z' || size_t(consumed) != text.size()) {
        return std::nullopt;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const int64_t t = ::timegm(&tm);
    // timegm normalises 2026-02-30 to March: only a time that reads back the same is taken.
    if (IsoTime(t) != text) return std::nullopt;
    return t;
}

std::string RideToJson(const Ride& ride) {
    Json samples = Json::array();
    for (const auto& s : ride.samples) {
        Json j = {{"t", s.time - ride.startTime},
                  {"distance", s.distance},
                  {"speed", s.speed},
                  {"friction", s.friction},
                  {"section", s.section}};
        if (s.trainerSpeed) j["trainerSpeed"] = *s.trainerSpeed;
        if (s.heartRate) j["heartRate"] = *s.heartRate;
        samples.push_back(std::move(j));
    }
    Json doc = {{"version", kFormatVersion},
                {"start", IsoTime(ride.startTime)},
                {"course", ride.course},
                {"samples", std::move(samples)}};
    // Course and section names come from course files: bytes that are not UTF-8 are replaced.
    return doc.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Ride> RideFromJson(const std::string& text, std::string& error) {
    auto doc = ParseJsonText(text, error);
    if (!doc) return std::nullopt;
    if (!doc->is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    auto version = doc->find("version");
    if (version == doc->end() || !JsonInt(*version, kFormatVersion, kFormatVersion)) {
        error = "not a ride file of version " + std::to_string(kFormatVersion);
        return std::nullopt;
    }
    Ride ride;
    auto start = doc->find("start");
    std::optional<int64_t> startTime;
    if (start != doc->end() && start->is_string())
        startTime = ParseIsoTime(start->get<std::string>());
    if (!startTime) {
        error = "\"start\" is not a UTC time such as 2026-12-24T21:50:00Z";
        return std::nullopt;
    }
    ride.startTime = *startTime;
    if (auto course = doc->find("course"); course != doc->end() && course->is_string()) {
        ride.course = course->get<std::string>();
    }
    auto samples = doc->find("samples");
    if (samples == doc->end() || !samples->is_array()) {
        error = "no \"samples\" list";
        return std::nullopt;
    }
    int64_t last = -1;
    for (const auto& j : *samples) {
        const std::string at = "sample " + std::to_string(ride.samples.size() + 1) + ": ";
        if (!j.is_object()) {
            error = at + "not an object";
            return std::nullopt;
        }
        RideSample s;
        auto t = j.find("t");
        std::optional<int64_t> seconds;
        if (t != j.end()) seconds = JsonInt(*t, last + 1, int64_t(1) << 32);
        if (!seconds) {
            error = at + "\"t\" is not a whole number of seconds after the one before";
            return std::nullopt;
        }
        last = *seconds;
        s.time = ride.startTime + *seconds;
        std::string problem;
        auto distance = NonNegative(j, "distance", problem);
        auto speed = distance ? NonNegative(j, "speed", problem) : std::nullopt;
        // No trainer reading: the trainer was not connected that second.
        s.trainerSpeed.reset();
        if (speed && j.contains("trainerSpeed")) {
            s.trainerSpeed = NonNegative(j, "trainerSpeed", problem);
            if (!s.trainerSpeed) speed.reset();
        }
        if (!speed) {
            error = at + problem;
            return std::nullopt;
        }
        s.distance = *distance;
        s.speed = *speed;
        std::optional<int> friction;
        if (!OptionalLevel(j, "friction", kMaxFriction, friction, problem) ||
            !OptionalLevel(j, "heartRate", kMaxHeartRate, s.heartRate, problem)) {
            error = at + problem;
            return std::nullopt;
        }
        s.friction = friction.value_or(0);
        if (auto section = j.find("section"); section != j.end() && section->is_string()) {
            s.section = section->get<std::string>();
        }
        ride.samples.push_back(std::move(s));
    }
    return ride;
}

RideStore::RideStore(std::string folder) : folder_(std::move(folder)) {}

std::string RideStore::DefaultFolder() {
    return UserDataHome() + "/tarnivo/rides";
}

std::optional<std::string> RideStore::Save(const Ride& ride, std::string& error) const {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        error = "cannot create folder " + folder_ + ": " + ec.message();
        return std::nullopt;
    }
    const std::string bytes = RideToJson(ride);
    const std::string stem = FileStem(ride.startTime);
    for (int n = 1;; ++n) {
        const std::string id = n == 1 ? stem : stem + "-" + std::to_string(n);
        error = WriteFileAtomically(folder_ + "/" + id + kExtension, bytes, Existing::Keep);
        if (error.empty()) return id;
        if (errno != EEXIST || n >= 1000) return std::nullopt;
    }
}

bool RideStore::Replace(const std::string& id, const Ride& ride, std::string& error) const {
    if (!ValidId(id)) {
        error = "no ride " + id;
        return false;
    }
    error = WriteFileAtomically(folder_ + "/" + id + kExtension, RideToJson(ride));
    return error.empty();
}

void RideStore::ForEachRide(std::vector<std::string>& warnings, std::string* folderError,
                            const std::function<void(std::string id, Ride&& ride)>& take) const {
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) {
        if (ec != std::errc::no_such_file_or_directory) {
            std::string error = "cannot read folder " + folder_ + ": " + ec.message();
            if (folderError) {
                *folderError = std::move(error);
            } else {
                warnings.push_back(std::move(error));
            }
        }
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (path.extension() != kExtension) continue;
        // Only files are read: opening a pipe or a device would wait on it.
        std::error_code kindError;
        if (!fs::is_regular_file(path, kindError)) {
            warnings.push_back("skipped " + path.string() + ": not a file");
            continue;
        }
        std::string error;
        auto ride = ParseTextFile(path.string(), error, RideFromJson);
        if (!ride) {
            warnings.push_back("skipped " + error);
            continue;
        }
        take(path.stem().string(), std::move(*ride));
    }
    if (ec) warnings.push_back("cannot read folder " + folder_ + ": " + ec.message());
}

std::vector<StoredRide> RideStore::List(std::vector<std::string>& warnings,
                                        std::string* folderError) const {
    std::vector<StoredRide> rides;
    ForEachRide(warnings, folderError, [&](std::string id, Ride&& ride) {
        rides.push_back({std::move(id), std::move(ride)});
    });
    std::sort(rides.begin(), rides.end(), [](const StoredRide& a, const StoredRide& b) {
        if (a.ride.startTime != b.ride.startTime) return a.ride.startTime > b.ride.startTime;
        return a.id > b.id;
    });
    return rides;
}

std::vector<RideSummary> RideStore::Summaries(std::vector<std::string>& warnings,
                                              std::string* folderError) const {
    std::vector<RideSummary> rides;
    ForEachRide(warnings, folderError, [&](std::string id, Ride&& ride) {
        rides.push_back({std::move(id), ride.startTime, Totals(ride)});
    });
    std::sort(rides.begin(), rides.end(), [](const RideSummary& a, const RideSummary& b) {
        if (a.startTime != b.startTime) return a.startTime > b.startTime;
        return a.id > b.id;
    });
    return rides;
}

std::optional<Ride> RideStore::Load(const std::string& id, std::string& error) const {
    const std::string path = folder_ + "/" + id + kExtension;
    std::error_code ec;
    if (!ValidId(id) || !fs::is_regular_file(path, ec)) {
        error = "no ride \"" + id + "\" in " + folder_;
        return std::nullopt;
    }
    return ParseTextFile(path, error, RideFromJson);
}

bool RideStore::Holds(const std::string& path) const {
    const fs::path p(path);
    const std::string name = p.filename().string();
    const std::string temp = std::string(kExtension) + ".tmp-";
    if (!name.ends_with(kExtension) && name.find(temp) == std::string::npos) return false;
    struct stat in {
    }, store{};
    return ::stat(p.has_parent_path() ? p.parent_path().c_str() : ".", &in) == 0 &&
           ::stat(folder_.c_str(), &store) == 0 && in.st_dev == store.st_dev &&
           in.st_ino == store.st_ino;
}

std::vector<std::string> RideStore::RemoveLeftovers() const {
    return RemoveLeftoverTempFiles(folder_, [](std::string_view name) {
        return name.size() > std::string_view(kExtension).size() && name.ends_with(kExtension);
    });
}

}  // namespace Tarnivo
