// A ride as a FIT activity file: the binary format fitness watches write and training sites
// import. Written by our own small encoder: a 14-byte header (protocol 2.0), one definition and
// data messages little-endian for file_id, device_info, the timer's events (start, stop_all: a fall
// and its Replay, a pause), a record a sample, a lap each (one without marks), one session (fitness
// equipment, elliptical) and the activity, and the file's CRC-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rides/Ride.h"

namespace Tarnivo {

// FIT times count seconds from 1989-12-31T00:00:00Z.
inline constexpr int64_t kFitEpoch = 631065600;

// The FIT CRC-16 of `bytes`, continuing from `crc`.
uint16_t FitCrc(std::string_view bytes, uint16_t crc = 0);

// The file's bytes. A ride without samples gives an activity of no time and no records.
std::string EncodeFit(const Ride& ride);

}  // namespace Tarnivo
