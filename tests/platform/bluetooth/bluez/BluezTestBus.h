// Helpers of the BlueZ radio tests: a private D-Bus daemon with python-dbusmock's bluez5 template
// on it (one per test, so tests run side by side) and calls that set the stand-in up and read its
// call log. The radio's reports are recorded by support/RadioRecorder.h.
#pragma once

#include <fcntl.h>
#include <sdbus-c++/sdbus-c++.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/Radio.h"
#include "support/BluezNames.h"
#include "support/ChildProcess.h"
#include "support/RadioRecorder.h"

namespace Tarnivo {

namespace BluezNames = Testing::BluezNames;
using Testing::ChildProcess;
using Testing::RadioRecorder;
using Testing::RadioReport;
using Testing::ReportKind;

// The Elliptical box as the stand-in offers it, in BlueZ's spelling (lower case).
namespace BluezBox {
constexpr const char* kAddress = "24:6F:28:1A:2B:3C";
constexpr const char* kService = "4fafc201-1fb5-459e-8fcc-c5c9c331914b";
constexpr const char* kSpeed = "beb5483e-36e1-4688-b7f5-ea07361c9eed";     // read, notify
constexpr const char* kFriction = "0ed5180c-ff47-4f82-ba62-d9cea2c8cb12";  // write
constexpr const char* kVibration =
    "541d88bf-11b8-43cc-9fb5-842067b2ad59";                               // write-without-response
constexpr const char* kBattery = "4a6ebd19-0072-4051-8e19-d20ddc73decc";  // read, notify
}  // namespace BluezBox

// A D-Bus daemon of its own in a scratch folder, with BlueZ's stand-in on it, and the calls that
// drive the stand-in. Everything goes when this does, whatever the test did.
class BluezStandIn {
  public:
    static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
    static constexpr const char* kPython = "/usr/bin/python3";

    BluezStandIn() = default;
    ~BluezStandIn() {
        proxies_.clear();
        control_.reset();
        mock_.Stop();
        daemon_.Stop();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    // Why the stand-in cannot run here (empty when it can).
    static std::string Missing() {
        if (::access(kDaemon, X_OK) != 0) return "dbus-daemon is not installed (package dbus)";
        if (::access(kPython, X_OK) != 0) return "python3 is not installed";
        if (std::system((std::string(kPython) + " -c 'import dbusmock' 2>/dev/null").c_str()) != 0)
            return "python-dbusmock is not installed (package python3-dbusmock)";
        return {};
    }

    // Starts the daemon; with `bluez`, BlueZ's stand-in on it too. Empty on success, else why not.
    std::string Start(bool bluez = true) {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tarnivo-bluez-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return "cannot make a scratch folder";
        dir_ = tmpl;
        const std::string config = (dir_ / "bus.conf").string();
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n"
               "  <listen>unix:path="
            << (dir_ / "bus").string()
            << "</listen>\n  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow receive_sender=\"*\"/>\n    <allow eavesdrop=\"true\"/>\n"
               "  </policy>\n</busconfig>\n";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
        Testing::ChildSetup printsAddress;
        printsAddress.stdoutFd = fds[1];
        const bool started = daemon_.Start(
            {kDaemon, "--config-file=" + config, "--nofork", "--print-address=1"}, printsAddress);
        ::close(fds[1]);
        std::string line;
        char c;
        while (started && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        if (!started || line.empty()) return "dbus-daemon did not start";
        address_ = line;
        control_ = sdbus::createSessionBusConnectionWithAddress(address_);
        if (!bluez) return {};
        Testing::ChildSetup onThisBus;
        onThisBus.env = {"DBUS_SYSTEM_BUS_ADDRESS=" + address_};
        if (!mock_.Start({kPython, "-m", "dbusmock", "--system", "--template", "bluez5"},
                         onThisBus))
            return "dbusmock did not start";
        auto dbus = sdbus::createProxy(*control_, BluezNames::kDBus, BluezNames::kDBusPath);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            bool owned = false;
            dbus->callMethod("NameHasOwner")
                .onInterface(BluezNames::kDBus)
                .withArguments(std::string(BluezNames::kBluez))
                .storeResultsTo(owned);
            if (owned) return {};
            if (std::chrono::steady_clock::now() > end)
                return "dbusmock's org.bluez did not appear";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const std::string& Address() const { return address_; }
    // Ends BlueZ's stand-in: org.bluez leaves the bus, its objects unannounced.
    void StopBluez() { mock_.Stop(); }
    // Ends the daemon: every connection to the bus is lost.
    void KillBus() {
        proxies_.clear();
        control_.reset();
        daemon_.Stop();
    }

    sdbus::IProxy& At(const std::string& path) {
        auto& p = proxies_[path];
        if (!p) p = sdbus::createProxy(*control_, BluezNames::kBluez, path);
        return *p;
    }

    // An adapter hci0 ("00:01:02:03:04:05" by the template), powered or not.
    std::string AddAdapter(bool powered = true) {
        std::string path;
        At("/")
            .callMethod("AddAdapter")
            .onInterface(BluezNames::kBluezMockIface)
            .withArguments("hci0", "tarnivo-test")
            .storeResultsTo(path);
        // The template's StartDiscovery reads this property; BlueZ has none of that name.
        At(path)
            .callMethod("AddProperty")
            .onInterface(BluezNames::kMockIface)
            .withArguments(std::string(BluezNames::kAdapterIface), std::string("DiscoveryFilter"),
                           sdbus::Variant(std::map<std::string, sdbus::Variant>{}));
        if (!powered)
            SetProperty(path, BluezNames::kAdapterIface, "Powered", sdbus::Variant(false));
        adapter_ = path;
        return path;
    }

    // The Elliptical box as a Device1 on hci0 with its GATT table; returns the device's path.
    std::string AddBox(const std::string& name = "Elliptical") {
        std::string path;
        At("/")
            .callMethod("AddDevice")
            .onInterface(BluezNames::kBluezMockIface)
            .withArguments("hci0", std::string(BluezBox::kAddress), name)
            .storeResultsTo(path);
        const std::string service = path + "/service000c";
        AddGattObject(service, BluezNames::kServiceIface,
                      {{"UUID", sdbus::Variant(std::string(BluezBox::kService))},
                       {"Device", sdbus::Variant(sdbus::ObjectPath(path))},
                       {"Primary", sdbus::Variant(true)}},
                      {});
        struct C {
            const char* id;
            const char* uuid;
            std::vector<std::string> flags;
        };
        for (const C& c : {C{"char000d", BluezBox::kSpeed, {"read", "notify"}},
                           C{"char0010", BluezBox::kFriction, {"read", "write"}},
                           C{"char0012", BluezBox::kVibration, {"write-without-response"}},
                           C{"char0014", BluezBox::kBattery, {"read", "notify"}}}) {
            AddGattObject(service + "/" + c.id, BluezNames::kCharIface,
                          {{"UUID", sdbus::Variant(std::string(c.uuid))},
                           {"Service", sdbus::Variant(sdbus::ObjectPath(service))},
                           {"Flags", sdbus::Variant(c.flags)},
                           {"Notifying", sdbus::Variant(false)},
                           {"Value", sdbus::Variant(std::vector<std::uint8_t>{})}},
                          {{"StartNotify", "", "", ""},
                           {"StopNotify", "", "", ""},
                           {"ReadValue", "a{sv}", "ay", "ret = [7, 0, 0, 0]"},
                           {"WriteValue", "aya{sv}", "", ""}});
        }
        return path;
    }
    std::string CharacteristicPath(const std::string& device, const std::string& uuid) const {
        const std::string service = device + "/service000c/";
        if (uuid == BluezBox::kSpeed) return service + "char000d";
        if (uuid == BluezBox::kFriction) return service + "char0010";
        if (uuid == BluezBox::kVibration) return service + "char0012";
        return service + "char0014";
    }

    void SetProperty(const std::string& path, const std::string& iface, const std::string& name,
                     const sdbus::Variant& value) {
        At(path)
            .callMethod("Set")
            .onInterface(BluezNames::kPropsIface)
            .withArguments(iface, name, value);
    }
    // The device as BlueZ shows it once it is connected and its services are resolved (the
    // template's Connect only signals Connected).
    void ResolveServices(const std::string& device, bool resolved = true) {
        SetProperty(device, BluezNames::kDeviceIface, "ServicesResolved", sdbus::Variant(resolved));
    }
    // The device drops the connection (as BlueZ shows it: Connected, then ServicesResolved false).
    void Drop(const std::string& device) {
        At(device).callMethod("Disconnect").onInterface(BluezNames::kDeviceIface);
        ResolveServices(device, false);
    }
    // The adapter's next StartDiscovery fails as BlueZ's does while another discovery runs.
    void BusyDiscoveryOnce() {
        At(adapter_)
            .callMethod("AddMethod")
            .onInterface(BluezNames::kMockIface)
            .withArguments(
                std::string(BluezNames::kAdapterIface), std::string("StartDiscovery"),
                std::string(""), std::string(""),
                std::string(
                    "if not getattr(self, 'was_busy', False):\n"
                    "    self.was_busy = True\n"
                    "    raise dbus.exceptions.DBusException('Operation already in progress',\n"
                    "                                        "
                    "name='org.bluez.Error.InProgress')\n"));
    }
    void RemoveDevice(const std::string& device) {
        At(adapter_)
            .callMethod("RemoveDevice")
            .onInterface(BluezNames::kAdapterIface)
            .withArguments(sdbus::ObjectPath(device));
    }
    void Notify(const std::string& characteristic, const std::vector<std::uint8_t>& value) {
        SetProperty(characteristic, BluezNames::kCharIface, "Value", sdbus::Variant(value));
    }

    struct Call {
        std::string method;
        std::vector<sdbus::Variant> args;
    };
    // The stand-in's log of calls to the object at path, oldest first.
    std::vector<Call> Calls(const std::string& path) {
        std::vector<sdbus::Struct<std::uint64_t, std::string, std::vector<sdbus::Variant>>> log;
        At(path).callMethod("GetCalls").onInterface(BluezNames::kMockIface).storeResultsTo(log);
        std::vector<Call> out;
        for (auto& row : log) out.push_back({std::get<1>(row), std::get<2>(row)});
        return out;
    }
    std::vector<std::string> Methods(const std::string& path) {
        std::vector<std::string> out;
        for (const Call& c : Calls(path)) out.push_back(c.method);
        return out;
    }
    std::size_t Count(const std::string& path, const std::string& method) {
        std::size_t n = 0;
        for (const Call& c : Calls(path)) n += c.method == method ? 1 : 0;
        return n;
    }
    // Waits (at most `seconds`) until the object's log holds `count` calls of the method.
    bool AwaitCall(const std::string& path, const std::string& method, std::size_t count = 1,
                   double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (Count(path, method) < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // A classic device on hci0 (a serial board: no GATT table), paired or not; returns its path.
    std::string AddClassicBoard(const std::string& name, const std::string& address,
                                bool paired = true) {
        std::string path;
        At("/")
            .callMethod("AddDevice")
            .onInterface(BluezNames::kBluezMockIface)
            .withArguments("hci0", address, name)
            .storeResultsTo(path);
        if (paired) {
            // Class 0x001f00: uncategorised, as hobby serial modules report themselves.
            At("/")
                .callMethod("PairDevice")
                .onInterface(BluezNames::kBluezMockIface)
                .withArguments("hci0", address, std::uint32_t{0x1f00});
        }
        return path;
    }
    // A Low-Energy serial module on hci0: service "ffe0" with its one characteristic "ffe1" (the
    // given flags), in BlueZ's spelling; returns the characteristic's path (the device's is
    // SerialModuleDevice of it).
    std::string AddSerialModule(const std::string& name, const std::string& address,
                                const std::vector<std::string>& flags) {
        std::string device;
        At("/")
            .callMethod("AddDevice")
            .onInterface(BluezNames::kBluezMockIface)
            .withArguments("hci0", address, name)
            .storeResultsTo(device);
        const std::string service = device + "/service0010";
        AddGattObject(
            service, BluezNames::kServiceIface,
            {{"UUID", sdbus::Variant(std::string("0000ffe0-0000-1000-8000-00805f9b34fb"))},
             {"Device", sdbus::Variant(sdbus::ObjectPath(device))},
             {"Primary", sdbus::Variant(true)}},
            {});
        const std::string characteristic = service + "/char0011";
        AddGattObject(
            characteristic, BluezNames::kCharIface,
            {{"UUID", sdbus::Variant(std::string("0000ffe1-0000-1000-8000-00805f9b34fb"))},
             {"Service", sdbus::Variant(sdbus::ObjectPath(service))},
             {"Flags", sdbus::Variant(flags)},
             {"Notifying", sdbus::Variant(false)},
             {"Value", sdbus::Variant(std::vector<std::uint8_t>{})}},
            {{"StartNotify", "", "", ""},
             {"StopNotify", "", "", ""},
             {"ReadValue", "a{sv}", "ay", "ret = []"},
             {"WriteValue", "aya{sv}", "", ""}});
        return characteristic;
    }
    static std::string SerialModuleDevice(const std::string& characteristic) {
        return characteristic.substr(0, characteristic.rfind("/service"));
    }

  private:
    void AddGattObject(
        const std::string& path, const std::string& iface,
        const std::map<std::string, sdbus::Variant>& props,
        const std::vector<sdbus::Struct<std::string, std::string, std::string, std::string>>&
            methods) {
        At("/")
            .callMethod("AddObject")
            .onInterface(BluezNames::kMockIface)
            .withArguments(path, iface, props, methods);
        // AddObject announces nothing; BlueZ would.
        std::map<std::string, std::map<std::string, sdbus::Variant>> added{{iface, props}};
        At("/")
            .callMethod("EmitSignal")
            .onInterface(BluezNames::kMockIface)
            .withArguments(std::string(BluezNames::kObjectManagerIface),
                           std::string("InterfacesAdded"), std::string("oa{sa{sv}}"),
                           std::vector<sdbus::Variant>{sdbus::Variant(sdbus::ObjectPath(path)),
                                                       sdbus::Variant(added)});
    }

    std::filesystem::path dir_;
    std::string address_;
    std::string adapter_;
    ChildProcess daemon_;
    ChildProcess mock_;
    std::unique_ptr<sdbus::IConnection> control_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
};

}  // namespace Tarnivo
