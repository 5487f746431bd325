/*
 * Gives a ride's bytes, file suffix and MIME type for a chosen format, lays out the ride list in
 * columns, and writes an export to the path given. The heading and the rows go through the same
 * column format, so they line up. A write takes two steps: ExportTarget resolves and judges the
 * path, then WriteFileAtomically puts the bytes there in a mode that depends on what was found.
 * Errors travel as text, empty for success, and `exists` sets apart the one refusal that calling
 * again with `replace` can overcome.
 */
#include "rides/RideExport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/files/Files.h"
#include "rides/FitFile.h"
#include "rides/TcxFile.h"

namespace Tarnivo {

namespace {

// The widths are minimums: an ID longer than 24 characters is printed whole and pushes the rest of
// its row to the right.
constexpr const char* kListColumns = "%-24s %-17s %9s %11s %11s %6s";

// Hours are neither padded nor wrapped at a day: 3725 gives "1:02:05" and 90000 gives "25:00:00".
std::string Duration(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string Columns(const char* a, const char* b, const char* c, const char* d, const char* e,
                    const char* f) {
    // An ID is a file's name, of any length: measured first.
    const int n = std::snprintf(nullptr, 0, kListColumns, a, b, c, d, e, f);
    if (n <= 0) return {};
    // One byte more than the text, for the null that snprintf writes at the end; pop_back takes it
    // off again so that it does not become part of the line.
    std::string line(std::size_t(n) + 1, '\0');
    std::snprintf(line.data(), line.size(), kListColumns, a, b, c, d, e, f);
    line.pop_back();
    return line;
}

// What the export goes to: `out` itself, or the file a link there names. Empty with `error` set
// when it may not be written.
std::string ExportTarget(const std::string& out, bool replace, const RideStore& store,
                         bool& replacing, bool& exists, std::string& error) {
    namespace fs = std::filesystem;
    replacing = false;
    struct stat st {};
    std::string target = out;
    // lstat looks at a link itself, so a link to nothing is told apart from a name that is free.
    if (::lstat(out.c_str(), &st) != 0) {
        // A new name (or a folder that is not there, which the write tells).
        if (errno != ENOENT) error = std::strerror(errno);
    } else {
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            // This fills `st` again with what the link leads to, so the checks of the kind below
            // judge that and not the link.
            if (::stat(out.c_str(), &st) != 0) {
                error = errno == ENOENT ? "it is a symbolic link to nothing"
                                        : std::string(std::strerror(errno));
                return {};
            }
            // With the resolved path as the target, the file behind the link is replaced and the
            // link stays.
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
    // Asked of the resolved target, so a link elsewhere that leads to a stored ride is refused
    // too. It comes before the test of `replace`, which therefore cannot open the rides folder to
    // an export, and it also covers names there that are still free.
    if (error.empty() && store.Holds(target)) {
        error = "it is a file of the rides folder " + store.folder();
    } else if (error.empty() && replacing && !replace) {
        error = "it exists";
        exists = true;
    }
    return error.empty() ? target : std::string();
}

}  // namespace

// Whatever is not Fit is taken as TCX, here and in the two functions below: a third format needs a
// branch in each of them.
std::string EncodeRide(const Ride& ride, RideFormat format) {
    return format == RideFormat::Fit ? EncodeFit(ride) : EncodeTcx(ride);
}

const char* RideFileExtension(RideFormat format) {
    return format == RideFormat::Fit ? ".fit" : ".tcx";
}

const char* RideMimeType(RideFormat format) {
    return format == RideFormat::Fit ? "application/octet-stream" : "application/xml";
}

std::string RideListHeading() {
    return Columns("ID", "DATE (UTC)", "DURATION", "DISTANCE", "AVG SPEED", "AVG HR");
}

std::string RideListLine(const RideSummary& ride) {
    const RideTotals& t = ride.totals;
    // "2026-12-24T21:50:00Z" shown as "2026-12-24 21:50".
    std::string date = IsoTime(ride.startTime).substr(0, 16);
    if (date.size() > 10) date[10] = ' ';
    char distance[32], speed[32];
    std::snprintf(distance, sizeof distance, "%.2f km", t.distance / 1000);
    // From metres a second: 5 m/s shows as "18.0 km/h".
    std::snprintf(speed, sizeof speed, "%.1f km/h", t.averageSpeed * 3.6);
    const std::string heart =
        t.averageHeartRate ? std::to_string(*t.averageHeartRate) : std::string("--");
    // The duration includes pauses, while the average speed is over timer time only, so a row's
    // numbers need not divide evenly: 6000 m in 1200 s, of which the timer ran 1000 s, shows
    // 0:20:00 and 21.6 km/h.
    return Columns(ride.id.c_str(), date.c_str(), Duration(t.elapsedSeconds).c_str(), distance,
                   speed, heart.c_str());
}

std::string WriteRideExport(const RideStore& store, const std::string& out, std::string_view bytes,
                            bool replace, bool& exists) {
    exists = false;
    bool replacing = false;
    std::string error;
    const std::string target = ExportTarget(out, replace, store, replacing, exists, error);
    if (!error.empty()) return error;
    // A new name is taken only while nobody has it: never over a file made meanwhile.
    error = WriteFileAtomically(target, bytes, replacing ? Existing::Replace : Existing::Keep);
    // Another process can take the name between the check and the write; that ends in the same
    // answer as a file found by the check. The test reads errno as the write left it, so no other
    // call may come between the two.
    if (!error.empty() && errno == EEXIST) {
        error = "it exists";
        exists = true;
    }
    return error;
}

}  // namespace Tarnivo
