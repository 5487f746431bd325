// What `tarnivo rides` and the menu's Rides page share: a stored ride's line in the list, and a
// ride written out as a FIT or TCX file that never takes the place of a file by surprise.
#pragma once

#include <string>
#include <string_view>

#include "rides/Ride.h"
#include "rides/RideStore.h"

namespace Tarnivo {

enum class RideFormat { Fit, Tcx };

// The file's bytes in that format.
std::string EncodeRide(const Ride& ride, RideFormat format);
// ".fit" or ".tcx".
const char* RideFileExtension(RideFormat format);
// What a browser is told the file is.
const char* RideMimeType(RideFormat format);

// The list's heading and a ride's line under it: ID, start date and time (UTC), duration,
// distance, average speed and heart rate, in columns.
std::string RideListHeading();
std::string RideListLine(const RideSummary& ride);

// Writes `bytes` as `out`, atomically. Only a new name is written, or with `replace` a file that
// is there (or the file a link there names; the link stays); never a folder, a pipe, a device or
// a socket, nor a file of the rides folder. A name taken while the file is written is not
// replaced either. Returns an empty text, or why nothing was written ("it is a folder"); `exists`
// tells a refusal because a file is there and `replace` was not given ("it exists").
std::string WriteRideExport(const RideStore& store, const std::string& out, std::string_view bytes,
                            bool replace, bool& exists);

}  // namespace Tarnivo
