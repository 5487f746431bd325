/*
 * Converts in single passes that reserve the output up front for the largest result: AsciiBytes
 * may return fewer bytes than it was given, AsciiText returns exactly as many and HexText twice as
 * many.
 */
#include "platform/bluetooth/AsciiText.h"

namespace Tarnivo {

std::vector<std::uint8_t> AsciiBytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // For "é" (bytes C3 A9) the C3 writes '?' and the A9 is skipped below; a stray A9 without
        // a lead byte gets a '?' of its own.
        out.push_back('?');
        ++i;
        // A lead byte takes its continuation bytes with it, so one character gives one '?'.
        if (c >= 0xC0) {
            while (i < text.size() && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

std::string AsciiText(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) out.push_back(b < 0x80 ? static_cast<char>(b) : '?');
    return out;
}

std::string HexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // The high half goes first, so 0x3A becomes "3a".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

}  // namespace Tarnivo
