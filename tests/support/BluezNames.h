// The D-Bus names the BlueZ tests speak: BlueZ's bus name, adapter object and interfaces, the
// interfaces of python-dbusmock that drive BlueZ's stand-in, and the bus's own. Spelled here once
// for every test that plays or watches BlueZ.
#pragma once

namespace Tarnivo::Testing::BluezNames {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterPath = "/org/bluez/hci0";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kServiceIface = "org.bluez.GattService1";
constexpr const char* kCharIface = "org.bluez.GattCharacteristic1";
// The bluez5 template's own calls (AddAdapter, AddDevice, PairDevice) on its root object.
constexpr const char* kBluezMockIface = "org.bluez.Mock";
// dbusmock's calls on every object it serves (AddObject, AddMethod, GetCalls, EmitSignal).
constexpr const char* kMockIface = "org.freedesktop.DBus.Mock";
constexpr const char* kPropsIface = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";
// The bus daemon itself.
constexpr const char* kDBus = "org.freedesktop.DBus";
constexpr const char* kDBusPath = "/org/freedesktop/DBus";

}  // namespace Tarnivo::Testing::BluezNames
