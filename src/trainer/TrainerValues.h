// The trainer box's value layouts: the speed characteristic carries a signed 32-bit little-endian
// integer in its first four bytes, the battery characteristic one level byte (the last byte of the
// value). Pure functions over the bytes a peer sent: no link, no engine, no logging.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace Tarnivo {

// Bytes 0 to 3 as a signed 32-bit little-endian integer; further bytes are ignored. Nullopt when
// fewer than four bytes arrived.
inline std::optional<std::int32_t> DecodeTrainerSpeed(std::span<const std::uint8_t> value) {
    if (value.size() < 4) return std::nullopt;
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(value[0]) | static_cast<std::uint32_t>(value[1]) << 8 |
        static_cast<std::uint32_t>(value[2]) << 16 | static_cast<std::uint32_t>(value[3]) << 24);
}

// The battery level, 0 to 255: the value's last byte. Nullopt for an empty value.
inline std::optional<std::uint8_t> DecodeTrainerBattery(std::span<const std::uint8_t> value) {
    if (value.empty()) return std::nullopt;
    return value.back();
}

}  // namespace Tarnivo
