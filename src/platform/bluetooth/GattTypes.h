// The plain values the Bluetooth package hands around: nearby devices and GATT service and
// characteristic references, plus UUIDs as 128-bit values. References keep UUID texts exactly as
// the caller wrote them; matching parses each text once (UuidKey) and compares values. No radio,
// no threads, no engine.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnivo {

// One scan result or paired-list entry. rssi in dBm (negative; closer to 0 is stronger).
// services: the service UUIDs the device advertises, as the radio reports them (empty when the
// radio does not say).
struct NearbyDevice {
    std::string name;
    std::string address;
    int rssi = 0;
    std::vector<std::string> services = {};
    // Whether one of the advertised services is this one (compared as UUIDs, any spelling).
    bool Offers(std::string_view serviceUuid) const;
    bool operator==(const NearbyDevice&) const = default;
};

// A characteristic by UUID text, with the UUID text of the service that owns it.
struct GattCharacteristicRef {
    std::string uuid;
    std::string serviceUuid;

    GattCharacteristicRef() = default;
    GattCharacteristicRef(std::string characteristicUuid, std::string owningServiceUuid)
        : uuid(std::move(characteristicUuid)), serviceUuid(std::move(owningServiceUuid)) {}
    bool operator==(const GattCharacteristicRef&) const = default;
};

// A service by UUID text and the characteristics of it the caller is interested in.
struct GattServiceRef {
    std::string uuid;
    std::vector<GattCharacteristicRef> characteristics;

    GattServiceRef() = default;
    explicit GattServiceRef(std::string serviceUuid) : uuid(std::move(serviceUuid)) {}
    // Appends a characteristic of this service, given by its UUID alone.
    GattServiceRef& AddCharacteristic(std::string characteristicUuid) {
        characteristics.emplace_back(std::move(characteristicUuid), uuid);
        return *this;
    }
    bool operator==(const GattServiceRef&) const = default;
};

// A 128-bit UUID by value: the first eight bytes in high, the last eight in low, so the order of
// values is the order of their canonical texts.
class Uuid {
  public:
    // The Bluetooth base UUID 00000000-0000-1000-8000-00805F9B34FB, on which short forms sit.
    static constexpr std::uint64_t kBaseHigh = 0x0000000000001000ULL;
    static constexpr std::uint64_t kBaseLow = 0x800000805F9B34FBULL;

    constexpr Uuid() = default;  // the nil UUID
    constexpr Uuid(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

    // The UUID a text names: a 16-bit ("180D") or 32-bit ("0000FFA1") short form on the Bluetooth
    // base UUID, or the full "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"; hex digits of either case.
    // nullopt for anything else (no braces, no missing dashes, no surrounding space).
    static constexpr std::optional<Uuid> Parse(std::string_view text);
    // A short form's value on the Bluetooth base UUID.
    static constexpr Uuid FromShort(std::uint32_t value) {
        return Uuid(kBaseHigh | (std::uint64_t{value} << 32), kBaseLow);
    }

    constexpr std::uint64_t High() const { return high_; }
    constexpr std::uint64_t Low() const { return low_; }
    // "0000180D-0000-1000-8000-00805F9B34FB": 36 characters, upper case.
    std::string Text() const;

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

  private:
    static constexpr int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Appends the hex digits of text to value; false when one is no hex digit.
    static constexpr bool AppendHex(std::string_view text, std::uint64_t& value) {
        for (char c : text) {
            const int v = HexValue(c);
            if (v < 0) return false;
            value = value << 4 | static_cast<std::uint64_t>(v);
        }
        return true;
    }

    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
};

constexpr std::optional<Uuid> Uuid::Parse(std::string_view text) {
    std::uint64_t high = 0, low = 0;
    if (text.size() == 4 || text.size() == 8) {
        if (!AppendHex(text, high)) return std::nullopt;
        return FromShort(static_cast<std::uint32_t>(high));
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return std::nullopt;
    if (!AppendHex(text.substr(0, 8), high) || !AppendHex(text.substr(9, 4), high) ||
        !AppendHex(text.substr(14, 4), high) || !AppendHex(text.substr(19, 4), low) ||
        !AppendHex(text.substr(24, 12), low))
        return std::nullopt;
    return Uuid(high, low);
}

// A UUID text as the package matches it, parsed once: a text that names a UUID becomes its value,
// so every spelling of it matches; any other text (empty included) is kept and matches only that
// same text, exactly. Equality is that of SameUuid on the texts.
class UuidKey {
  public:
    UuidKey() = default;  // the empty text
    explicit UuidKey(std::string_view text) {
        if (auto uuid = Uuid::Parse(text)) {
            uuid_ = *uuid;
            isUuid_ = true;
        } else {
            text_ = text;
        }
    }
    UuidKey(Uuid uuid) : uuid_(uuid), isUuid_(true) {}  // implicit: a value is its own key

    bool IsUuid() const { return isUuid_; }
    // The value; the nil UUID when the text named none.
    const Uuid& Value() const { return uuid_; }
    // True for the empty text (no UUID given).
    bool Empty() const { return !isUuid_ && text_.empty(); }
    // The canonical text of the UUID, or the text as given when it names none.
    std::string Text() const { return isUuid_ ? uuid_.Text() : text_; }

    friend bool operator==(const UuidKey&, const UuidKey&) = default;
    friend bool operator==(const UuidKey& key, const Uuid& uuid) {
        return key.isUuid_ && key.uuid_ == uuid;
    }

    std::size_t Hash() const;

  private:
    Uuid uuid_;
    bool isUuid_ = false;
    std::string text_;  // only when the text names no UUID
};

// A characteristic reference as the caller gave it, beside its UUIDs parsed once: what a radio
// keeps per subscription, so a notification is matched by value and reported in the caller's
// spelling.
struct GattSubscription {
    GattCharacteristicRef ref;
    UuidKey uuid;
    UuidKey serviceUuid;

    explicit GattSubscription(GattCharacteristicRef characteristic)
        : ref(std::move(characteristic)), uuid(ref.uuid), serviceUuid(ref.serviceUuid) {}
    // True when a value of this characteristic of this service is for this subscription; one
    // without an owning service takes the characteristic from any service.
    bool Matches(const UuidKey& service, const UuidKey& characteristic) const {
        return uuid == characteristic && (serviceUuid.Empty() || serviceUuid == service);
    }
    // True when both name the same characteristic of the same service.
    bool SameAs(const GattSubscription& other) const {
        return uuid == other.uuid && serviceUuid == other.serviceUuid;
    }
};

// The 128-bit upper-case form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" of a UUID text: 16-bit and
// 32-bit short forms are expanded with the Bluetooth base UUID. Empty when the text is no UUID.
std::string CanonicalUuid(std::string_view text);

// True when both texts name the same UUID (case-insensitive, short forms expanded). Texts that
// are no UUID match only themselves, exactly.
bool SameUuid(std::string_view a, std::string_view b);

}  // namespace Tarnivo

template <>
struct std::hash<Tarnivo::Uuid> {
    std::size_t operator()(const Tarnivo::Uuid& uuid) const noexcept {
        // Short forms differ only in bits 32..63 of high: those must reach the low bits too.
        const std::uint64_t h = uuid.High() * 0x9E3779B97F4A7C15ULL ^ uuid.Low();
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

template <>
struct std::hash<Tarnivo::UuidKey> {
    std::size_t operator()(const Tarnivo::UuidKey& key) const noexcept { return key.Hash(); }
};
