/*
 * Keeps int and float values by key in memory and saves them as one versioned JSON document.
 * Loading checks the whole document before accepting it: a malformed file is moved aside, while
 * one that cannot be read at all is left in place and blocks saving. A save encodes all values,
 * writes them to a temp file, flushes it and renames it over the old one, either at once or as a
 * job on a background writer. Both ways share the temp name, so outstanding jobs are settled
 * before a direct save, a load or destruction. Each outcome ends in a problem text with a version
 * number that changes with it.
 */
#include "platform/prefs/Prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "platform/files/BackgroundWriter.h"
#include "platform/files/Files.h"
#include "platform/files/TempFiles.h"
#include "platform/json/JsonText.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// Numbers parse with strtof and print with the shortest text that strtof reads back to the same
// bits, so a float survives the file exactly. Objects are std::map: keys come out sorted.
using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, float>;

// Encode writes this number and Decode accepts no other, so raising it makes Load treat every
// existing file as corrupt and move it aside.
constexpr int kFormatVersion = 1;

// JSON has no numbers for these; they are written as strings.
constexpr std::string_view kNaN = "NaN";
constexpr std::string_view kInfinity = "Infinity";
constexpr std::string_view kMinusInfinity = "-Infinity";

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Has nlohmann serialize the text: its default strict dump throws type_error on a malformed
// sequence.
bool ValidUtf8(std::string_view text) {
    try {
        (void)Json(std::string(text)).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

// Left as numbers, NaN and the infinities would be dumped as null, which FloatFromJson refuses,
// and one such value would make the next Load reject the whole file.
Json FloatToJson(float value) {
    if (std::isnan(value)) return std::string(kNaN);
    if (std::isinf(value)) return std::string(value > 0 ? kInfinity : kMinusInfinity);
    return value;
}

std::optional<float> FloatFromJson(const Json& j) {
    if (j.is_number_float()) return j.get<float>();
    if (j.is_number_integer()) return static_cast<float>(j.get<std::int64_t>());
    if (j.is_number_unsigned()) return static_cast<float>(j.get<std::uint64_t>());
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == kNaN) return std::numeric_limits<float>::quiet_NaN();
        if (s == kInfinity) return std::numeric_limits<float>::infinity();
        if (s == kMinusInfinity) return -std::numeric_limits<float>::infinity();
    }
    return std::nullopt;
}

std::optional<int32_t> IntFromJson(const Json& j) {
    // Unsigned is asked first because is_number_integer is true for unsigned numbers too:
    // 18446744073709551615 read as signed would be -1 and pass the range check below.
    if (j.is_number_unsigned()) {
        auto v = j.get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return static_cast<int32_t>(v);
    }
    if (j.is_number_integer()) {
        auto v = j.get<std::int64_t>();
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        return static_cast<int32_t>(v);
    }
    return std::nullopt;
}

// Fills values from a parsed file; returns what is wrong with its shape, or empty when it fits.
template <typename Map>
std::string Decode(const Json& doc, Map& values) {
    if (!doc.is_object()) return "not a JSON object";
    // An unknown member is refused rather than skipped, since Encode writes only these three and
    // the next save would drop it.
    for (const auto& [name, member] : doc.items()) {
        if (name != "version" && name != "ints" && name != "floats")
            return "unknown member \"" + name + "\"";
    }
    auto version = doc.find("version");
    if (version == doc.end()) return "no version";
    // The version must be an integer: 1 passes, 1.0 does not.
    if (!version->is_number_integer() || version->get<std::int64_t>() != kFormatVersion)
        return "unsupported version " + DescribeJson(*version);

    // Either group may be absent. Entries are stored as they are read, so a failure further on
    // leaves `values` partly filled and the caller has to clear it.
    if (auto ints = doc.find("ints"); ints != doc.end()) {
        if (!ints->is_object()) return "\"ints\" is not an object";
        for (const auto& [key, j] : ints->items()) {
            auto v = IntFromJson(j);
            if (!v) return "int \"" + key + "\" holds " + DescribeJson(j);
            values.insert_or_assign(key, *v);
        }
    }
    if (auto floats = doc.find("floats"); floats != doc.end()) {
        if (!floats->is_object()) return "\"floats\" is not an object";
        for (const auto& [key, j] : floats->items()) {
            auto v = FloatFromJson(j);
            if (!v) return "float \"" + key + "\" holds " + DescribeJson(j);
            // The ints are already in `values`, so a hit here means the key stands in both groups.
            // Encode cannot produce that, as the map holds one value per key.
            if (values.contains(key)) return "key \"" + key + "\" is both an int and a float";
            values.insert_or_assign(key, *v);
        }
    }
    return {};
}

// The group records the type: a float 2.0 goes under "floats" and comes back as a float, never as
// an int. Both groups are written even when empty.
template <typename Map>
std::string Encode(const Map& values) {
    Json ints = Json::object();
    Json floats = Json::object();
    for (const auto& [key, value] : values) {
        if (auto i = std::get_if<int32_t>(&value)) {
            ints[key] = *i;
        } else {
            floats[key] = FloatToJson(std::get<float>(value));
        }
    }
    Json doc = Json::object();
    doc["version"] = kFormatVersion;
    doc["ints"] = std::move(ints);
    doc["floats"] = std::move(floats);
    return doc.dump(2) + "\n";
}

bool SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    // close may overwrite errno, and the caller prints the one fsync left.
    int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// Writes `bytes` as the store's file at `path`; empty, or the line to log ("Cannot save
// preferences ..."). Touches no store: it runs on the writer's thread for SaveLater.
std::string WriteStoreFile(const std::string& path, const std::string& bytes,
                           const Prefs::SaveStepHook& hook) {
    namespace fs = std::filesystem;
    const auto step = [&](Prefs::SaveStep s) {
        if (hook) hook(s);
    };
    const std::string failed = "Cannot save preferences " + path + ": ";
    fs::path target(path);
    // A bare file name has no parent; "." gives the folder flush at the end something to open.
    std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return failed + "cannot create folder " + folder + ": " + ec.message();
    }

    // Beside the target, so the rename stays within one file system. The process id keeps two
    // running programs off each other's temp file, but all saves of one process to this path share
    // the name and must not overlap.
    const std::string temp = path + ".tmp-" + std::to_string(::getpid());
    // Takes the error number by value, because the unlink may change errno before the text is
    // made.
    auto fail = [&](const std::string& what, int err) {
        ::unlink(temp.c_str());
        return failed + what + ": " + ErrnoText(err);
    };

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failed + "cannot create " + temp + ": " + ErrnoText(errno);
    step(Prefs::SaveStep::TempCreated);

    // Written in two parts so the hook can be called while the file is incomplete: 101 bytes go as
    // 50, then 51.
    const size_t half = bytes.size() / 2;
    bool written = WriteAll(fd, bytes.data(), half);
    if (written) {
        step(Prefs::SaveStep::HalfWritten);
        written = WriteAll(fd, bytes.data() + half, bytes.size() - half);
    }
    if (!written) {
        int err = errno;
        ::close(fd);
        return fail("cannot write " + temp, err);
    }
    step(Prefs::SaveStep::Written);

    // The data must reach the disk before the rename does, or a power cut could leave the real
    // name on an empty or partial file.
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return fail("cannot flush " + temp, err);
    }
    // close can report a deferred write error (NFS, quotas).
    if (::close(fd) != 0) return fail("cannot close " + temp, errno);
    step(Prefs::SaveStep::Synced);

    // Replaces the old file in one move: a reader finds either the old content or the new, whole.
    // Any failure up to here leaves the old file untouched.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail("cannot rename " + temp + " to " + path, errno);
    }
    step(Prefs::SaveStep::Renamed);

    // Without this the rename may still be lost to a power cut, though the new file is in place.
    if (!SyncFolder(folder))
        return failed + "cannot flush folder " + folder + ": " + ErrnoText(errno);
    step(Prefs::SaveStep::FolderSynced);
    return {};
}

}  // namespace

Prefs::Prefs(std::string path) : path_(std::move(path)) {}

// Completions of queued saves hold `this`, so outstanding ones are settled while the members still
// exist.
Prefs::~Prefs() {
    background_.Settle();
}

// Jobs already queued point at the store being moved from, so they are settled before its counters
// are taken over.
Prefs::Background::Background(Background&& other) {
    other.Settle();
    writer = other.writer;
    queued = other.queued;
    saved = other.saved;
}

void Prefs::Background::Settle() {
    if (writer && Pending()) writer->Flush();
}

std::string Prefs::DefaultPath() {
    return UserDataHome() + "/tarnivo/prefs.json";
}

// True means the values can be relied on, including none at all for an in-memory store or a
// missing file. False means the store starts empty because the file was unreadable or malformed.
bool Prefs::Load() {
    // A queued save has to land first, or this would read the file from before it.
    background_.Settle();
    values_.clear();
    corruptInPlace_ = false;
    unreadable_ = false;
    SetProblem({});
    if (path_.empty()) return true;
    RemoveStaleTempFiles();

    const FileText file = ReadUserFile(path_, kMaxJsonFileBytes);
    if (file.problem == ReadProblem::Missing) return true;
    if (file.problem == ReadProblem::NotAFile || file.problem == ReadProblem::Failed) {
        // The records may still be in there (a permission gone wrong, a disk error, a folder or a
        // pipe put there by hand): saving over the name would lose them for good, so the store
        // runs in memory only.
        const std::string& reason = file.reason;
        // Stays set until the next Load, and MaySave refuses every save meanwhile.
        unreadable_ = true;
        Log::Error("Cannot read preferences " + path_ + ": " + reason +
                   "; the file is left alone and nothing will be saved");
        SetProblem("Records cannot be read or saved: " + path_ + ": " + reason);
        return false;
    }

    std::string problem;
    // An oversized file is handled like a malformed one: moved aside, not left in place.
    if (file.problem == ReadProblem::TooLarge) {
        problem = file.reason;
    } else if (auto doc = ParseJsonText<Json>(file.bytes, problem)) {
        problem = Decode(*doc, values_);
    }
    if (problem.empty()) return true;

    // Decode may have stored entries before it met the bad one: with "a": 1 and "b": "x" under
    // "ints", a is already in.
    values_.clear();
    std::string corrupt = path_ + ".corrupt";
    // rename replaces an earlier .corrupt file, so only the latest one is kept.
    if (::rename(path_.c_str(), corrupt.c_str()) == 0) {
        Log::Warning("Preferences " + path_ + " are unreadable (" + problem + "); moved to " +
                     corrupt + ", starting empty");
    } else {
        // The bad file still holds the name; MaySave tries the move again before each save and
        // blocks the save while it fails.
        corruptInPlace_ = true;
        Log::Error("Preferences " + path_ + " are unreadable (" + problem +
                   ") and cannot be moved to " + corrupt + ": " + ErrnoText(errno) +
                   "; starting empty, saving blocked");
    }
    return false;
}

bool Prefs::HasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

// No conversion between types: a key last set as a float gives the fallback here, just like a
// missing key.
int32_t Prefs::GetInt(std::string_view key, int32_t fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    auto v = std::get_if<int32_t>(&it->second);
    return v ? *v : fallback;
}

float Prefs::GetFloat(std::string_view key, float fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    auto v = std::get_if<float>(&it->second);
    return v ? *v : fallback;
}

void Prefs::SetInt(std::string_view key, int32_t value) {
    Set(key, value);
}

void Prefs::SetFloat(std::string_view key, float value) {
    Set(key, value);
}

void Prefs::Set(std::string_view key, Value value) {
    // Such a key would make Encode's dump throw at every later save, so it is kept out of the map.
    if (!ValidUtf8(key)) {
        Log::Warning("Preference key is not valid UTF-8; not stored");
        return;
    }
    auto it = values_.find(key);
    if (it != values_.end()) {
        // The new value replaces the type as well, so SetInt on a float key turns it into an int.
        it->second = value;
    } else {
        values_.emplace(std::string(key), value);
    }
}

void Prefs::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
}

// Only memory is emptied; the file keeps its records until the next save.
void Prefs::DeleteAll() {
    values_.clear();
}

bool Prefs::MoveCorruptAside() {
    std::string corrupt = path_ + ".corrupt";
    if (::rename(path_.c_str(), corrupt.c_str()) == 0) {
        Log::Warning("Moved unreadable preferences " + path_ + " to " + corrupt);
        corruptInPlace_ = false;
        return true;
    }
    // The bad file is already gone, so nothing is left to preserve and saving may go on. On any
    // other error the flag stays set and the next save tries again.
    if (errno == ENOENT) {
        corruptInPlace_ = false;
        return true;
    }
    return SaveFailed("Cannot save preferences " + path_ +
                      ": the unreadable file there cannot be moved to " + corrupt + ": " +
                      ErrnoText(errno));
}

bool Prefs::MaySave() {
    if (path_.empty()) return false;  // an in-memory store
    if (unreadable_) return false;    // said once at Load: the file there is kept as it is
    return !corruptInPlace_ || MoveCorruptAside();
}

bool Prefs::Save() {
    // Both write the same temp file: the one queued goes first.
    background_.Settle();
    // Asked before MaySave, which says false for an in-memory store; here having nothing to write
    // counts as success.
    if (path_.empty()) return true;
    if (!MaySave()) return false;
    const std::string error = WriteStoreFile(path_, Encode(values_), hook_);
    Saved(error);
    return error.empty();
}

void Prefs::SaveLater() {
    if (!background_.writer) {
        Save();
        return;
    }
    // Runs before the job is queued because it may rename the corrupt file and change the store's
    // state.
    if (!MaySave()) return;
    const std::uint64_t generation = ++background_.queued;
    // The job works on copies of the path, the encoded values and the hook, so later Set calls
    // neither race with it nor get into this save. Only the function it returns touches the store.
    background_.writer->Submit(
        [this, generation, path = path_, bytes = Encode(values_), hook = hook_] {
            std::string error = WriteStoreFile(path, bytes, hook);
            return [this, generation, error = std::move(error)] {
                // Marks the job as finished, not as successful: a failed save counts too, and
                // Saved deals with its error.
                background_.saved = generation;
                Saved(error);
            };
        },
        "prefs " + path_);
}

void Prefs::Saved(const std::string& error) {
    if (!error.empty()) {
        SaveFailed(error);
        return;
    }
    if (!problem_.empty()) {
        Log::Info("Preferences " + path_ + " saved again");
        SetProblem({});
    }
    // Forgotten after a success, so the same failure is logged again if it comes back.
    lastSaveError_.clear();
}

// Always returns false, so callers can return its result directly.
bool Prefs::SaveFailed(const std::string& message) {
    // Every pick-up saves: a folder that stays unwritable would say the same thing all ride long.
    if (message != lastSaveError_) {
        Log::Error(message);
        lastSaveError_ = message;
    }
    // Drops the text up to the first ": ", so "Cannot save preferences p.json: cannot create x" is
    // shown as "Records are not being saved: cannot create x".
    SetProblem("Records are not being saved: " + message.substr(message.find(": ") + 2));
    return false;
}

// The version rises only when the text really changes, so a reader can compare numbers to notice
// news, and a repeated failure is not news.
void Prefs::SetProblem(std::string problem) {
    if (problem == problem_) return;
    problem_ = std::move(problem);
    ++problemVersion_;
}

void Prefs::RemoveStaleTempFiles() {
    const std::filesystem::path target(path_);
    // The same folder rule as in WriteStoreFile, so the search looks where the temp files are
    // made. Only those named after this store's file match; other files' leftovers stay.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string name = target.filename().string();
    // Called before the first save of this store, so a temp file of this PID is a leftover too.
    for (const std::string& path : RemoveLeftoverTempFiles(
             folder, [&](std::string_view stem) { return stem == name; }, OwnTempFiles::Remove)) {
        Log::Info("Removed " + path + ", left by an interrupted save");
    }
}

const std::string& Prefs::Path() const {
    return path_;
}

// SaveLater copies the hook into each job, so a change here does not reach saves already queued.
void Prefs::SetSaveStepHookForTesting(SaveStepHook hook) {
    hook_ = std::move(hook);
}

}  // namespace Tarnivo
