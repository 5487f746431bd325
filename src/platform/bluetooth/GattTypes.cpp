#include "platform/bluetooth/GattTypes.h"

#include <cctype>

namespace Tarnivo {

namespace {

bool IsHex(std::string_view s) {
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return !s.empty();
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string CanonicalUuid(std::string_view text) {
    // Short forms are offsets into the Bluetooth base UUID 00000000-0000-1000-8000-00805F9B34FB.
    if (text.size() == 4 && IsHex(text)) {
        return "0000" + Upper(text) + "-0000-1000-8000-00805F9B34FB";
    }
    if (text.size() == 8 && IsHex(text)) {
        return Upper(text) + "-0000-1000-8000-00805F9B34FB";
    }
    if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' &&
        text[23] == '-' && IsHex(text.substr(0, 8)) && IsHex(text.substr(9, 4)) &&
        IsHex(text.substr(14, 4)) && IsHex(text.substr(19, 4)) && IsHex(text.substr(24, 12))) {
        return Upper(text);
    }
    return {};
}

bool SameUuid(std::string_view a, std::string_view b) {
    std::string ca = CanonicalUuid(a);
    std::string cb = CanonicalUuid(b);
    if (ca.empty() || cb.empty()) return a == b;
    return ca == cb;
}

}  // namespace Tarnivo
