/*
 * Converts UUIDs to text and compares them by value: input goes through Uuid::Parse, so short and
 * full spellings meet as the same 128 bits.
 */
#include "platform/bluetooth/GattTypes.h"

#include <algorithm>

namespace Tarnivo {

bool NearbyDevice::Offers(std::string_view serviceUuid) const {
    const UuidKey wanted(serviceUuid);
    return std::any_of(services.begin(), services.end(),
                       [&](const std::string& s) { return UuidKey(s) == wanted; });
}

std::string Uuid::Text() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
        const std::uint64_t half = i < 16 ? high_ : low_;
        // Highest nibble first: for 180D, high_ is 0x0000180D00001000 and i = 4 shifts it by 44,
        // giving '1'.
        out.push_back(kDigits[(half >> (4 * (15 - i % 16))) & 0xF]);
    }
    return out;
}

std::size_t UuidKey::Hash() const {
    // Equal keys agree on isUuid_, so they take the same branch and hash alike.
    return isUuid_ ? std::hash<Uuid>{}(uuid_) : std::hash<std::string>{}(text_) ^ 0x5A5A5A5AU;
}

std::string CanonicalUuid(std::string_view text) {
    const std::optional<Uuid> uuid = Uuid::Parse(text);
    return uuid ? uuid->Text() : std::string();
}

bool SameUuid(std::string_view a, std::string_view b) {
    const std::optional<Uuid> ua = Uuid::Parse(a);
    const std::optional<Uuid> ub = Uuid::Parse(b);
    if (!ua || !ub) return a == b;
    return *ua == *ub;
}

}  // namespace Tarnivo
