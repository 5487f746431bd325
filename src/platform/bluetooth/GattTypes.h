// The plain values the Bluetooth package hands around: nearby devices and GATT service and
// characteristic references, plus UUID matching. UUID texts are kept exactly as written; only
// comparisons canonicalise them. No radio, no threads, no engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tarnivo {

// One scan result or paired-list entry. rssi in dBm (negative; closer to 0 is stronger).
struct NearbyDevice {
    std::string name;
    std::string address;
    int rssi = 0;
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

// The 128-bit upper-case form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" of a UUID text: 16-bit and
// 32-bit short forms are expanded with the Bluetooth base UUID. Empty when the text is no UUID.
std::string CanonicalUuid(std::string_view text);

// True when both texts name the same UUID (case-insensitive, short forms expanded). Texts that
// are no UUID match only themselves, exactly.
bool SameUuid(std::string_view a, std::string_view b);

}  // namespace Tarnivo
