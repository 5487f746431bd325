// Private to the BlueZ radio: what its files share (BluezRadio.cpp: opening, closing and the
// package's calls; BluezBus.cpp: the bus connection and the radio's thread; BluezObjects.cpp: the
// mirror of BlueZ's objects and its signals; BluezDiscovery.cpp: scans; BluezConnection.cpp: links
// connecting, connected and lost; BluezGatt.cpp: the per-device GATT queue; BluezSerial.cpp: the
// classic serial streams and the Low-Energy serial module). Never included outside bluez/.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bluetooth/bluez/BluezRadio.h"

namespace Tarnivo::BluezParts {

inline constexpr const char* kBluez = "org.bluez";
inline constexpr const char* kAdapterIface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceIface = "org.bluez.Device1";
inline constexpr const char* kServiceIface = "org.bluez.GattService1";
inline constexpr const char* kCharacteristicIface = "org.bluez.GattCharacteristic1";
// The serial module's service and characteristic as values, for matching BlueZ's UUIDs.
inline constexpr Uuid kSerialServiceId = Uuid::Parse(BluezRadio::kSerialService).value();
inline constexpr Uuid kSerialCharacteristicId =
    Uuid::Parse(BluezRadio::kSerialCharacteristic).value();
inline constexpr const char* kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";
inline constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;

inline const char* const kNoAdapter =
    "no Bluetooth adapter answers on the system bus (BlueZ's org.bluez)";

template <typename T>
bool Take(const Properties& props, const char* name, T& out) {
    auto it = props.find(name);
    if (it == props.end() || !it->second.template containsValueOfType<T>()) return false;
    out = it->second.template get<T>();
    return true;
}

inline std::uint64_t Micros(std::chrono::milliseconds ms) {
    return static_cast<std::uint64_t>(ms.count()) * 1000u;
}

// "20 s", or "300 ms" for less than whole seconds.
inline std::string Duration(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
    return std::to_string(ms.count()) + " ms";
}

inline bool HasFlag(const std::vector<std::string>& flags, const char* flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

inline std::string Last(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string ErrorText(const sdbus::Error& e) {
    return e.getMessage().empty() ? e.getName() : e.getMessage();
}

inline std::string DeviceLabel(const BluezRadio::Object& o) {
    return o.name.empty() ? o.alias : o.name;
}

// Opens the bus BlueZ is on: TARNIVO_BLUEZ_BUS's address, else the system bus.
std::unique_ptr<sdbus::IConnection> OpenBus();

// Runs the connection on this thread until done() holds or the deadline passes; for the time
// before the radio's thread runs it.
bool Pump(sdbus::IConnection& bus, const std::function<bool()>& done,
          std::chrono::steady_clock::time_point deadline);

// Sends the call and runs the connection on this thread until its reply has been taken (or the
// deadline passed); the error's text, or empty.
std::string AwaitReply(sdbus::IConnection& bus, sdbus::IProxy& proxy, sdbus::MethodCall& call,
                       std::chrono::steady_clock::time_point deadline,
                       const std::function<void(sdbus::MethodReply&)>& take);

}  // namespace Tarnivo::BluezParts
