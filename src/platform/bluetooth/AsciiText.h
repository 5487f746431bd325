// Text to bytes and back the way the package sends and reads serial and GATT text: ASCII, one
// byte per character, anything else becomes "?"; and bytes as hex for the trace. Pure functions
// of the standard library; no radio, no log.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnivo {

// One byte per character of UTF-8 text; a non-ASCII character (however many bytes) becomes '?'.
std::vector<std::uint8_t> AsciiBytes(std::string_view text);

// Bytes read as ASCII text; a byte above 0x7F becomes '?'.
std::string AsciiText(std::span<const std::uint8_t> bytes);

// Lower-case hex of the bytes, two digits each ("3132").
std::string HexText(std::span<const std::uint8_t> bytes);

}  // namespace Tarnivo
