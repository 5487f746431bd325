/*
 * Walks the labels between dots in one pass, refusing at the first broken rule; whether the text
 * was digits alone is known only at the end.
 */
#include "platform/bluetooth/HostNameText.h"

namespace Tarnivo {

bool IsHostNameText(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    bool onlyDigits = true;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view label =
            host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // The empty check also refuses leading, doubled and trailing dots: after "a." start equals
        // the size, leaving an empty last label.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            const bool digit = c >= '0' && c <= '9';
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!digit && !letter && c != '-') return false;
            // A hyphen counts as a non-digit, so "1-2" passes.
            onlyDigits = onlyDigits && digit;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Digits and dots alone are an address, never a name: "10.0.0.256" is a mistyped one.
    return !onlyDigits;
}

}  // namespace Tarnivo
