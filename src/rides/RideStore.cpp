/*
 * Keeps rides as JSON text in one folder and reads them back. A ride is written as a head line
 * with its version, start and course, then a line for each sample and event; a file that is a
 * single JSON document is still read. Times are stored as seconds after the ride's start and
 * become UTC again on reading. Save tells the file's size in bytes, and Append needs that size, or
 * the one the last Append left, to know where the ride ends. A sample or event that breaks the
 * format fails its whole ride, which a scan of the folder turns into a warning before it goes on.
 */
#include "rides/RideStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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

constexpr const char* kExtension = ".json";

// A start of 2026-12-24T21:50:00Z gives "2026-12-24T21-50-00Z", as some file systems take no colon
// in a name. Names of this form sort by time when compared as text.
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
    // Text, null or a list became -1 above, so this one test refuses them along with negative
    // numbers.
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
    // A missing member is no error: `value` stays as the caller left it.
    if (it == j.end()) return true;
    auto level = JsonInt(*it, 0, max);
    if (!level) {
        error =
            std::string("\"") + name + "\" is not a whole number from 0 to " + std::to_string(max);
        return false;
    }
    // The cast loses nothing as long as `max` fits an int, as the limits passed in this file do.
    value = int(*level);
    return true;
}

// An ID is a file stem of the folder: no path in it.
bool ValidId(const std::string& id) {
    // The ID is joined to the folder to make a path, so one such as "../x" would lead out of it.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos;
}

}  // namespace

// The time is UTC whatever zone the machine is set to. ParseIsoTime compares against exactly this
// text and FileStem makes names from it, so a change of format changes both which files can be
// read and what new ones are called.
std::string IsoTime(int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Takes only the form IsoTime writes. sscanf alone would let "2026-1-02T..." through, but it reads
// back as "2026-01-02T..." and is refused by the comparison at the end.
std::optional<int64_t> ParseIsoTime(const std::string& text) {
    std::tm tm{};
    char z = 0;
    int consumed = 0;
    // Seven conversions are the six numbers and the character after them. %n is not counted; it
    // tells how far the scan came, so anything after the Z is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z, &consumed) != 7 ||
        z != 'Z' || size_t(consumed) != text.size()) {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const int64_t t = ::timegm(&tm);
    // timegm normalises 2026-02-30 to March: only a time that reads back the same is taken.
    if (IsoTime(t) != text) return std::nullopt;
    return t;
}

namespace {

// The file a ride is written as: a line of the ride's own members, then one line a sample or an
// event of its timer and laps, so that a run that went on is added at the end without writing the
// rest again. Version 2 had no events and its sample times were game time (a ride of before
// kept no pause): it reads the same.
constexpr int kLinesVersion = 3;
constexpr int kOldestLinesVersion = 2;
// Files of before: one JSON document, the samples in a list.
constexpr int kDocumentVersion = 1;

// Course and section names come from course files: bytes that are not UTF-8 are replaced.
std::string Line(const Json& j) {
    // An indent of -1 keeps the object on one line, and JSON escapes line breaks inside strings,
    // so the newline added here is the only one. RideFromLines splits the file at newlines and
    // depends on that.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The ride's start, course (and version) from a document or a first line; false with `error`.
bool ReadHead(const Json& doc, Ride& ride, std::string& error) {
    auto start = doc.find("start");
    std::optional<int64_t> startTime;
    if (start != doc.end() && start->is_string())
        startTime = ParseIsoTime(start->get<std::string>());
    if (!startTime) {
        error = "\"start\" is not a UTC time such as 2026-12-24T21:50:00Z";
        return false;
    }
    // ReadSample and ReadEvent add their "t" to this, so the head has to be read before them.
    ride.startTime = *startTime;
    // A course that is missing or not text leaves the name empty; it does not fail the ride.
    if (auto course = doc.find("course"); course != doc.end() && course->is_string()) {
        ride.course = course->get<std::string>();
    }
    return true;
}

// Adds the sample `j` to the ride; `last` is the "t" of the one before (-1 for none). False with
// `error` saying what is wrong.
bool ReadSample(const Json& j, Ride& ride, int64_t& last, std::string& error) {
    // Counts the samples read so far, from 1, so in a file of lines this is not the line number.
    const std::string at = "sample " + std::to_string(ride.samples.size() + 1) + ": ";
    if (!j.is_object()) {
        error = at + "not an object";
        return false;
    }
    RideSample s;
    auto t = j.find("t");
    std::optional<int64_t> seconds;
    // Times must rise strictly: after a "t" of 7 the next is at least 8, and with `last` at -1 the
    // first may be 0. The upper bound of 2^32 keeps the sum with the start time far inside an
    // int64_t.
    if (t != j.end()) seconds = JsonInt(*t, last + 1, int64_t(1) << 32);
    if (!seconds) {
        error = at + "\"t\" is not a whole number of seconds after the one before";
        return false;
    }
    last = *seconds;
    s.time = ride.startTime + *seconds;
    std::string problem;
    // Each member is read only when the one before was good, so `problem` keeps the first error.
    // An empty `speed` then stands for a failure of any of the three, which is why a bad trainer
    // reading clears it.
    auto distance = NonNegative(j, "distance", problem);
    auto speed = distance ? NonNegative(j, "speed", problem) : std::nullopt;
    // No trainer reading: the trainer was not connected that second.
    s.trainerSpeed.reset();
    // RideSample starts out with a reading of 0.0, hence the reset above: a line without this
    // member must not pass for a connected trainer that stands still.
    if (speed && j.contains("trainerSpeed")) {
        s.trainerSpeed = NonNegative(j, "trainerSpeed", problem);
        if (!s.trainerSpeed) speed.reset();
    }
    if (!speed) {
        error = at + problem;
        return false;
    }
    s.distance = *distance;
    s.speed = *speed;
    std::optional<int> friction;
    // The limit for a heart rate here is 255, wider than the 20 to 250 the recorder lets through,
    // so a stored 0 is read as it stands.
    if (!OptionalLevel(j, "friction", kMaxFriction, friction, problem) ||
        !OptionalLevel(j, "heartRate", kMaxHeartRate, s.heartRate, problem)) {
        error = at + problem;
        return false;
    }
    // The sample has no way to say that friction is unknown, so a missing level reads as 0; the
    // readings below stay empty instead.
    s.friction = friction.value_or(0);
    if (!OptionalLevel(j, "power", kMaxPower, s.power, problem) ||
        !OptionalLevel(j, "cadence", kMaxCadence, s.cadence, problem) ||
        !OptionalLevel(j, "calories", kMaxCalories, s.calories, problem)) {
        error = at + problem;
        return false;
    }
    if (auto section = j.find("section"); section != j.end() && section->is_string()) {
        s.section = section->get<std::string>();
    }
    ride.samples.push_back(std::move(s));
    return true;
}

// In the order of RideEventKind: ReadEvent turns the index into the kind and EventJson the kind
// into the index, so the two lists must change together.
constexpr const char* kEventNames[] = {"start", "stop", "lap"};

// Adds the event `j` (a line with an "event" member) to the ride; `last` is the "t" of the event
// before (-1 for none). False with `error` saying what is wrong.
bool ReadEvent(const Json& j, Ride& ride, int64_t& last, std::string& error) {
    const std::string at = "event " + std::to_string(ride.events.size() + 1) + ": ";
    RideEvent e;
    // `at` throws when the member is missing; the caller has already found it there.
    const auto& kind = j.at("event");
    const auto name = std::find_if(std::begin(kEventNames), std::end(kEventNames),
                                   [&](const char* n) { return kind.is_string() && kind == n; });
    if (name == std::end(kEventNames)) {
        error = at + "\"event\" is not \"start\", \"stop\" or \"lap\"";
        return false;
    }
    e.kind = RideEventKind(name - std::begin(kEventNames));
    auto t = j.find("t");
    std::optional<int64_t> seconds;
    // Events may share a second, so the bound is the previous "t" itself and not one more, as it
    // is for samples. The max turns the -1 of the first event into 0.
    if (t != j.end()) seconds = JsonInt(*t, std::max<int64_t>(last, 0), int64_t(1) << 32);
    if (!seconds) {
        error = at + "\"t\" is not a whole number of seconds, not before the event before";
        return false;
    }
    last = *seconds;
    e.time = ride.startTime + *seconds;
    if (auto lap = j.find("name"); lap != j.end() && lap->is_string())
        e.name = lap->get<std::string>();
    ride.events.push_back(std::move(e));
    return true;
}

// The first line of a file of lines, when the text is one.
std::optional<Json> LinesHead(std::string_view text) {
    // Returning none is not yet an error: RideFromJson then tries the text as a single document
    // and reports what is wrong with it.
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string ignored;
    auto head = ParseJsonText(text.substr(0, end), ignored);
    if (!head || !head->is_object()) return std::nullopt;
    auto version = head->find("version");
    // A version 1 document may also stand on one line and parse here; its version is out of this
    // range, which sends it on to the document reader.
    if (version == head->end() || !JsonInt(*version, kOldestLinesVersion, kLinesVersion)) {
        return std::nullopt;
    }
    return head;
}

std::optional<Ride> RideFromLines(std::string_view text, const Json& head, std::string& error) {
    Ride ride;
    if (!ReadHead(head, ride, error)) return std::nullopt;
    // Samples and events are each checked against their own kind only, as a stop may have the same
    // "t" as the sample before it. The order between the two kinds is not checked.
    int64_t last = -1, lastEvent = -1;
    // The search finds a newline, since LinesHead gives a head only for a text that has one.
    std::size_t at = text.find('\n') + 1;
    for (std::size_t line = 2;; ++line) {
        const std::size_t end = text.find('\n', at);
        // A last line without its end is an addition a kill cut short: the ride is what came
        // before it.
        if (end == std::string_view::npos) break;
        const std::string_view sample = text.substr(at, end - at);
        at = end + 1;
        auto j = ParseJsonText(sample, error);
        if (!j) {
            error = "line " + std::to_string(line) + ": " + error;
            return std::nullopt;
        }
        // A line that is not an object goes to ReadSample as well, which refuses it with a
        // message.
        if (j->is_object() && j->contains("event")) {
            if (!ReadEvent(*j, ride, lastEvent, error)) return std::nullopt;
        } else if (!ReadSample(*j, ride, last, error)) {
            return std::nullopt;
        }
    }
    return ride;
}

Json SampleJson(const Ride& ride, const RideSample& s) {
    Json j = {{"t", s.time - ride.startTime},
              {"distance", s.distance},
              {"speed", s.speed},
              {"friction", s.friction},
              {"section", s.section}};
    // A reading the sample does not have is left out, since ReadSample takes a missing member as
    // no reading but a 0 as a real one.
    if (s.trainerSpeed) j["trainerSpeed"] = *s.trainerSpeed;
    if (s.heartRate) j["heartRate"] = *s.heartRate;
    if (s.power) j["power"] = *s.power;
    if (s.cadence) j["cadence"] = *s.cadence;
    if (s.calories) j["calories"] = *s.calories;
    return j;
}

Json EventJson(const Ride& ride, const RideEvent& e) {
    Json j = {{"event", kEventNames[int(e.kind)]}, {"t", e.time - ride.startTime}};
    if (e.kind == RideEventKind::Lap) j["name"] = e.name;
    return j;
}

}  // namespace

// The head carries the newest version, whatever file the ride was read from, so a ride of an older
// form that is written again moves to the current one.
std::string RideHeadLine(const Ride& ride) {
    return Line(
        {{"version", kLinesVersion}, {"start", IsoTime(ride.startTime)}, {"course", ride.course}});
}

std::string RideBodyLines(const Ride& ride) {
    // In time order, as they happened: a stop after the samples of its second, a start or a lap
    // before them.
    std::string text;
    // Merges the two lists, both in time order; `e` keeps its place from one sample to the next.
    // With samples at 10 and 12, a stop at 10 and a start at 12, the lines come out as sample 10,
    // stop, start, sample 12.
    std::size_t e = 0;
    for (const RideSample& s : ride.samples) {
        for (; e < ride.events.size(); ++e) {
            const RideEvent& event = ride.events[e];
            const bool before = event.time < s.time ||
                                (event.time == s.time && event.kind != RideEventKind::TimerStop);
            if (!before) break;
            text += Line(EventJson(ride, event));
        }
        text += Line(SampleJson(ride, s));
    }
    // What is left happened after the last sample. Without samples this writes all the events, as
    // when an addition holds only a stop.
    for (; e < ride.events.size(); ++e) text += Line(EventJson(ride, ride.events[e]));
    return text;
}

std::string RideToJson(const Ride& ride) {
    return RideHeadLine(ride) + RideBodyLines(ride);
}

std::optional<Ride> RideFromJson(const std::string& text, std::string& error) {
    if (auto head = LinesHead(text)) return RideFromLines(text, *head, error);
    auto doc = ParseJsonText(text, error);
    if (!doc) return std::nullopt;
    if (!doc->is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    auto version = doc->find("version");
    if (version == doc->end() || !JsonInt(*version, kDocumentVersion, kDocumentVersion)) {
        error = "not a ride file of version " + std::to_string(kDocumentVersion) + " to " +
                std::to_string(kLinesVersion);
        return std::nullopt;
    }
    Ride ride;
    if (!ReadHead(*doc, ride, error)) return std::nullopt;
    auto samples = doc->find("samples");
    if (samples == doc->end() || !samples->is_array()) {
        error = "no \"samples\" list";
        return std::nullopt;
    }
    // A document's events are not read, so the ride has none and TimerSpans counts one run from
    // the first sample to the last.
    int64_t last = -1;
    for (const auto& j : *samples) {
        if (!ReadSample(j, ride, last, error)) return std::nullopt;
    }
    return ride;
}

RideStore::RideStore(std::string folder) : folder_(std::move(folder)) {}

std::string RideStore::DefaultFolder() {
    return UserDataHome() + "/tarnivo/rides";
}

std::optional<std::string> RideStore::Save(const Ride& ride, std::string& error,
                                           std::uint64_t* size) const {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        error = "cannot create folder " + folder_ + ": " + ec.message();
        return std::nullopt;
    }
    const std::string bytes = RideToJson(ride);
    const std::string stem = FileStem(ride.startTime);
    // Rides that start in the same second share a stem, so the second gets "-2" after it, the
    // third "-3". The write itself tests whether the name is free, so no other process can take it
    // between a check and the write. Any failure other than a taken name ends the search at once,
    // and so does the 1000th name; `error` then holds the last reason.
    for (int n = 1;; ++n) {
        const std::string id = n == 1 ? stem : stem + "-" + std::to_string(n);
        error = WriteFileAtomically(folder_ + "/" + id + kExtension, bytes, Existing::Keep);
        if (error.empty()) {
            // The starting point for the first Append to this ride.
            if (size) *size = bytes.size();
            return id;
        }
        if (errno != EEXIST || n >= 1000) return std::nullopt;
    }
}

bool RideStore::Replace(const std::string& id, const Ride& ride, std::string& error) const {
    if (!ValidId(id)) {
        error = "no ride " + id;
        return false;
    }
    // The file's length may change here and the new one is not handed back, so a size kept for
    // Append no longer counts.
    error = WriteFileAtomically(folder_ + "/" + id + kExtension, RideToJson(ride));
    return error.empty();
}

// `more` holds only what is new, but with the start time of the ride on disk, as its lines store
// seconds from that start and no head is written. `size` is the length the caller knows to be
// complete. It moves on only when everything succeeded, so a failed call can be made again with
// the same arguments.
bool RideStore::Append(const std::string& id, const Ride& more, std::uint64_t& size,
                       std::string& error) const {
    if (!ValidId(id)) {
        error = "no ride " + id;
        return false;
    }
    const std::string path = folder_ + "/" + id + kExtension;
    // Reads errno, so it must be called straight after the call that failed.
    const auto failed = [&](const std::string& what) {
        error = what + " " + path + ": " + std::strerror(errno);
        return false;
    };
    // Without O_CREAT a ride deleted meanwhile is an error and not a new file without a head line.
    // O_NOFOLLOW refuses a link in the ride's place.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failed("cannot open");
    // Closes the file on each return below. The error text is built before the destructor runs, so
    // close cannot change the errno it tells.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed("cannot read");
    // A file shorter than `size` has lost part of the ride, or is another one; writing at `size`
    // would leave a gap of zero bytes in it.
    if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) < size) {
        error = "cannot add to " + path + ": it is not the file this program wrote";
        return false;
    }
    // What an addition that failed half way left (a full disk) goes before the next one.
    if (std::uint64_t(st.st_size) > size && ::ftruncate(fd, off_t(size)) != 0) {
        return failed("cannot write");
    }
    const std::string bytes = RideBodyLines(more);
    // The data is flushed to the disk, with the file's new length, before `size` counts it.
    if (::lseek(fd, off_t(size), SEEK_SET) < 0 || !WriteAll(fd, bytes.data(), bytes.size()) ||
        ::fdatasync(fd) != 0) {
        return failed("cannot write");
    }
    size += bytes.size();
    return true;
}

void RideStore::ForEachRide(std::vector<std::string>& warnings, std::string* folderError,
                            const std::function<void(std::string id, Ride&& ride)>& take) const {
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) {
        // A folder that does not exist yet simply holds no rides; other errors are told.
        if (ec != std::errc::no_such_file_or_directory) {
            std::string error = "cannot read folder " + folder_ + ": " + ec.message();
            // A caller that passes `folderError` can tell an unreadable folder from a single bad
            // file; for others it joins the warnings.
            if (folderError) {
                *folderError = std::move(error);
            } else {
                warnings.push_back(std::move(error));
            }
        }
        return;
    }
    // increment(ec) reports a failure where ++ would throw. It also makes the iterator the end, so
    // the loop stops, the rides taken so far stay, and the check after the loop adds the warning.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path path = it->path();
        // This passes over temporary files too: the extension of "x.json.tmp-1" is ".tmp-1".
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
        // The name without its extension is the ID, to which Load, Replace and Append add the
        // extension again.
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
    // The folder is read in no particular order. Newest comes first, and for rides of the same
    // second the IDs decide as text, so "...Z-2" stands before "...Z" and the order is the same
    // each time.
    std::sort(rides.begin(), rides.end(), [](const StoredRide& a, const StoredRide& b) {
        if (a.ride.startTime != b.ride.startTime) return a.ride.startTime > b.ride.startTime;
        return a.id > b.id;
    });
    return rides;
}

std::vector<RideSummary> RideStore::Summaries(std::vector<std::string>& warnings,
                                              std::string* folderError) const {
    std::vector<RideSummary> rides;
    // Each ride is dropped once its totals are taken, so the samples of only one ride are in
    // memory at a time, unlike in List. The order is the same as there.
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
    // The ID is tested first, so a path outside the folder is not even looked at. A bad ID, a
    // missing file and something that is not a file get the same answer.
    if (!ValidId(id) || !fs::is_regular_file(path, ec)) {
        error = "no ride \"" + id + "\" in " + folder_;
        return std::nullopt;
    }
    return ParseTextFile(path, error, RideFromJson);
}

// Judges by name and folder alone, so the file itself need not exist: a new name ending in ".json"
// in the rides folder counts, while "a.fit" there does not.
bool RideStore::Holds(const std::string& path) const {
    const fs::path p(path);
    const std::string name = p.filename().string();
    const std::string temp = std::string(kExtension) + ".tmp-";
    if (!name.ends_with(kExtension) && name.find(temp) == std::string::npos) return false;
    struct stat in {
    }, store{};
    // Folders are compared by device and inode, so a relative path, another spelling or a link to
    // the rides folder is still recognised. A bare name has no parent path and is looked for in
    // the current folder. When either folder cannot be examined, the answer is false.
    return ::stat(p.has_parent_path() ? p.parent_path().c_str() : ".", &in) == 0 &&
           ::stat(folder_.c_str(), &store) == 0 && in.st_dev == store.st_dev &&
           in.st_ino == store.st_ino;
}

std::vector<std::string> RideStore::RemoveLeftovers() const {
    return RemoveLeftoverTempFiles(folder_, [](std::string_view name) {
        // Something must stand before the extension: a file called just ".json" does not count as
        // a ride.
        return name.size() > std::string_view(kExtension).size() && name.ends_with(kExtension);
    });
}

}  // namespace Tarnivo
