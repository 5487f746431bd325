/*
 * Checks the options of a rides run, then either prints the summaries of a store or encodes one
 * ride and writes it to a file. An empty exportId selects the list, and options that belong to an
 * export are refused there instead of ignored. Results go to stdout and errors to stderr, with 2
 * for bad options and 1 for a failed read or write.
 */
#include "app/RidesCommand.h"

#include <cstdio>

#include "rides/RideExport.h"
#include "rides/RideStore.h"

namespace Tarnivo {

namespace {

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
    // Warnings leave the exit code alone: the rides that were read are still listed and the result
    // is 0.
    for (const auto& w : warnings) std::fprintf(stderr, "tarnivo: rides: %s\n", w.c_str());
    if (rides.empty()) {
        std::printf("No rides recorded in %s\n", store.folder().c_str());
        return 0;
    }
    std::printf("%s\n", RideListHeading().c_str());
    for (const RideSummary& ride : rides) std::printf("%s\n", RideListLine(ride).c_str());
    return 0;
}

int ExportRide(const RideStore& store, const RidesOptions& options) {
    std::string error;
    auto ride = store.Load(options.exportId, error);
    if (!ride) {
        std::fprintf(stderr, "tarnivo: rides: %s; `tarnivo rides` lists them\n", error.c_str());
        return 1;
    }
    // Any text but "fit" becomes TCX here, so this relies on RunRidesCommand having refused other
    // formats.
    const RideFormat format = options.format == "fit" ? RideFormat::Fit : RideFormat::Tcx;
    bool exists = false;
    error = WriteRideExport(store, options.out, EncodeRide(*ride, format), options.force, exists);
    // Added before the emptiness test, so `exists` alone is enough to make the export fail with 1.
    if (exists) error += " (--force replaces it)";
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
    // There is no default format: an empty one is refused too, and before a missing --out is
    // reported.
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
