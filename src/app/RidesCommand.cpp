#include "app/RidesCommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/files/Files.h"
#include "rides/FitFile.h"
#include "rides/RideStore.h"
#include "rides/TcxFile.h"

namespace Tarnivo {

namespace {

std::string Duration(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

int ListRides(const RideStore& store) {
    // A missing folder holds no rides; one that cannot be read (a file, no permission) is an
    // error, not an empty list.
    std::vector<std::string> warnings;
    std::string folderError;
    // The totals only, a ride at a time: the list never holds the samples of every ride.
    const auto rides = store.Summaries(warnings, &folderError);
    if (!folderError.empty()) {
        std::fprintf(stderr, "tarnivo: rides: %s\n", folderError.c_str());
        return 1;
    }
    for (const auto& w : warnings) std::fprintf(stderr, "tarnivo: rides: %s\n", w.c_str());
    if (rides.empty()) {
        std::printf("No rides recorded in %s\n", store.folder().c_str());
        return 0;
    }
    std::printf("%-24s %-17s %9s %11s %11s %6s\n", "ID", "DATE (UTC)", "DURATION", "DISTANCE",
                "AVG SPEED", "AVG HR");
    for (const auto& [id, startTime, t] : rides) {
        // "2026-12-24T21:50:00Z" shown as "2026-12-24 21:50".
        std::string date = IsoTime(startTime).substr(0, 16);
        date[10] = ' ';
        char distance[32], speed[32];
        std::snprintf(distance, sizeof distance, "%.2f km", t.distance / 1000);
        std::snprintf(speed, sizeof speed, "%.1f km/h", t.averageSpeed * 3.6);
        const std::string heart =
            t.averageHeartRate ? std::to_string(*t.averageHeartRate) : std::string("--");
        std::printf("%-24s %-17s %9s %11s %11s %6s\n", id.c_str(), date.c_str(),
                    Duration(t.elapsedSeconds).c_str(), distance, speed, heart.c_str());
    }
    return 0;
}

// What the export goes to: `out` itself, or the file a link there names (the link stays). Empty
// with `error` set when it may not be written: only a new name, or with `force` a file, is
// written, never a folder, a pipe, a device or a socket, nor a file of the rides folder.
std::string ExportTarget(const std::string& out, bool force, const RideStore& store,
                         bool& replacing, std::string& error) {
    namespace fs = std::filesystem;
    replacing = false;
    struct stat st {};
    std::string target = out;
    if (::lstat(out.c_str(), &st) != 0) {
        // A new name (or a folder that is not there, which the write tells).
        if (errno != ENOENT) error = std::strerror(errno);
    } else {
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            if (::stat(out.c_str(), &st) != 0) {
                error = errno == ENOENT ? "it is a symbolic link to nothing"
                                        : std::string(std::strerror(errno));
                return {};
            }
            target = fs::canonical(out, ec).string();
            if (ec) {
                error = ec.message();
                return {};
            }
        }
        if (S_ISDIR(st.st_mode)) {
            error = "it is a folder";
        } else if (S_ISFIFO(st.st_mode)) {
            error = "it is a pipe, not a file";
        } else if (S_ISSOCK(st.st_mode)) {
            error = "it is a socket, not a file";
        } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            error = "it is a device, not a file";
        } else if (!S_ISREG(st.st_mode)) {
            error = "it is not a file";
        }
        replacing = true;
    }
    if (error.empty() && store.Holds(target)) {
        error = "it is a file of the rides folder " + store.folder();
    } else if (error.empty() && replacing && !force) {
        error = "it exists (--force replaces it)";
    }
    return error.empty() ? target : std::string();
}

int ExportRide(const RideStore& store, const RidesOptions& options) {
    std::string error;
    auto ride = store.Load(options.exportId, error);
    if (!ride) {
        std::fprintf(stderr, "tarnivo: rides: %s; `tarnivo rides` lists them\n", error.c_str());
        return 1;
    }
    bool replacing = false;
    const std::string target = ExportTarget(options.out, options.force, store, replacing, error);
    if (error.empty()) {
        const std::string bytes = options.format == "fit" ? EncodeFit(*ride) : EncodeTcx(*ride);
        // A new name is taken only while nobody has it: never over a file made meanwhile.
        error = WriteFileAtomically(target, bytes, replacing ? Existing::Replace : Existing::Keep);
        if (!error.empty() && errno == EEXIST) error = "it exists (--force replaces it)";
    }
    if (!error.empty()) {
        std::fprintf(stderr, "tarnivo: rides: cannot write %s: %s\n", options.out.c_str(),
                     error.c_str());
        return 1;
    }
    std::printf("Wrote ride %s to %s\n", options.exportId.c_str(), options.out.c_str());
    return 0;
}

}  // namespace

int RunRidesCommand(const RidesOptions& options) {
    const RideStore store(options.folder.empty() ? RideStore::DefaultFolder() : options.folder);
    if (options.exportId.empty()) {
        if (!options.format.empty() || !options.out.empty()) {
            std::fprintf(stderr, "tarnivo: rides: --format and --out go with --export ID\n");
            return 2;
        }
        if (options.force) {
            std::fprintf(stderr, "tarnivo: rides: --force goes with --export ID\n");
            return 2;
        }
        return ListRides(store);
    }
    if (options.format != "fit" && options.format != "tcx") {
        std::fprintf(stderr, "tarnivo: rides: --export needs --format fit or --format tcx\n");
        return 2;
    }
    if (options.out.empty()) {
        std::fprintf(stderr, "tarnivo: rides: --export needs --out FILE\n");
        return 2;
    }
    return ExportRide(store, options);
}

}  // namespace Tarnivo
