// The rides on disk: one file a ride in a folder, named by the ride's start time
// (2026-12-24T21-50-00Z.json; a second ride of the same second gets -2, -3, ...). The file's stem
// is the ride's ID. A file is JSON lines: the ride's own members, then a line a sample, so that a
// ride that goes on adds its new samples and events at the end (files of one JSON document, of
// before, are read too). docs/rides.md describes the format.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rides/Ride.h"

namespace Tarnivo {

struct StoredRide {
    std::string id;  // the file name without .json
    Ride ride;
};

// What the list shows of a stored ride, without its samples.
struct RideSummary {
    std::string id;
    int64_t startTime = 0;
    RideTotals totals;
};

class RideStore {
  public:
    explicit RideStore(std::string folder);

    // $XDG_DATA_HOME/tarnivo/rides, or ~/.local/share/tarnivo/rides when XDG_DATA_HOME is unset,
    // empty or not an absolute path.
    static std::string DefaultFolder();

    const std::string& folder() const { return folder_; }

    // Writes the ride as a new file (creating the folder); its ID, or nullopt with `error` set
    // ("cannot create ...: Read-only file system"), and the file's length in `size`. Never throws.
    std::optional<std::string> Save(const Ride& ride, std::string& error,
                                    std::uint64_t* size = nullptr) const;
    // Writes the ride over the one saved as `id` (a ride that went on after it was saved),
    // atomically: the file holds the old ride or the new, never part of either. False with
    // `error` set.
    bool Replace(const std::string& id, const Ride& ride, std::string& error) const;
    // Adds the samples of `more` (the same ride: its start time, the seconds after those saved)
    // at the end of the ride saved as `id`, whose file this program left `size` bytes long, and
    // flushes them to the disk; `size` becomes the new length. Costs what is added, not the ride.
    // A kill at any moment leaves the ride as it was or with some of the new samples whole (a
    // last line cut short is not read). More than `size` bytes there (an addition that failed
    // half way) is cut back first; fewer is an error. False with `error` set.
    bool Append(const std::string& id, const Ride& more, std::uint64_t& size,
                std::string& error) const;

    // Every ride in the folder, newest first (by start time, then ID). A file that cannot be
    // read as a ride is skipped, with a line in `warnings`. A missing folder holds no rides.
    // With `folderError`, a folder that is there but cannot be read (a file, no permission) is
    // told there, not among the warnings, so a caller can tell it from a folder of no rides.
    std::vector<StoredRide> List(std::vector<std::string>& warnings,
                                 std::string* folderError = nullptr) const;
    // As List, but each ride's totals only: the files are read one at a time, so a folder of long
    // rides takes the memory of one of them.
    std::vector<RideSummary> Summaries(std::vector<std::string>& warnings,
                                       std::string* folderError = nullptr) const;

    // The ride with this ID, or nullopt with `error` set.
    std::optional<Ride> Load(const std::string& id, std::string& error) const;

    // Whether `path` names one of the folder's own files (a ride, or the temp file of a save),
    // however it is spelled: by the folder it is in, not by its text.
    bool Holds(const std::string& path) const;

    // Removes the temp files of saves whose program was killed before the file got its name
    // (ID.json.tmp-PID of a process that is gone); the paths removed. Saves of programs still
    // running, this one's included, are left alone.
    std::vector<std::string> RemoveLeftovers() const;

  private:
    // Reads each ride file of the folder in turn and hands it on; as List for what cannot be read.
    void ForEachRide(std::vector<std::string>& warnings, std::string* folderError,
                     const std::function<void(std::string id, Ride&& ride)>& take) const;

    std::string folder_;
};

// The ride as the file holds it, and back (nullopt with `error` saying what is wrong): its first
// line, its samples and events (a line each, in time order), and the whole.
std::string RideHeadLine(const Ride& ride);
std::string RideBodyLines(const Ride& ride);
std::string RideToJson(const Ride& ride);
std::optional<Ride> RideFromJson(const std::string& text, std::string& error);

// UTC times as ISO 8601 text, "2026-12-24T21:50:00Z", and back.
std::string IsoTime(int64_t unixSeconds);
std::optional<int64_t> ParseIsoTime(const std::string& text);

}  // namespace Tarnivo
