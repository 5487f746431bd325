/*
 * Translates between Key values and their spelled names through one table indexed by the enum's
 * value, so lookups in both directions agree.
 */
#include "platform/input/Key.h"

#include <array>
#include <cctype>
#include <string>

namespace Tarnivo {

namespace {

// Entries must follow the order of Key: a swapped pair would silently name the wrong keys.
constexpr std::array<std::string_view, kKeyCount> kNames = {
    "Escape", "Pause", "Space", "Return", "Backspace", "Tab", "Left", "Right", "Up",   "Down",
    "A",      "B",     "C",     "D",      "E",         "F",   "G",    "H",     "I",    "J",
    "K",      "L",     "M",     "N",      "O",         "P",   "Q",    "R",     "S",    "T",
    "U",      "V",     "W",     "X",      "Y",         "Z",   "0",    "1",     "2",    "3",
    "4",      "5",     "6",     "7",      "8",         "9",   "F1",   "F11",   "Plus", "Minus",
};

std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string_view KeyName(Key key) {
    auto i = static_cast<std::size_t>(key);
    return i < kNames.size() ? kNames[i] : "?";
}

std::optional<Key> KeyFromName(std::string_view name) {
    std::string n = Lower(name);
    if (n == "break") n = "pause";
    if (n == "enter") n = "return";
    // "LeftArrow" arrives here as "leftarrow" (9 characters) and is cut to "left"; a bare "arrow"
    // is not longer than 5, stays whole and matches nothing.
    if (n.size() > 5 && n.ends_with("arrow")) n.resize(n.size() - 5);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (Lower(kNames[i]) == n) return static_cast<Key>(i);
    }
    return std::nullopt;
}

}  // namespace Tarnivo
