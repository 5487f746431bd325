// Helpers of the BlueZ radio tests: a private D-Bus daemon with python-dbusmock's bluez5 template
// on it (one per test, so tests run side by side), calls that set the stand-in up and read its
// call log, and a recorder of radio reports that waits for them with a deadline.
#pragma once

#include <fcntl.h>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/Radio.h"

extern char** environ;

namespace Tarnivo {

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

// A child process, ended (SIGTERM, then waited for) when this goes.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(); }

    // Starts argv[0] with the environment plus `extraEnv`; the child's stdout goes to stdoutFd
    // when it is not -1, else with its stderr to /dev/null. False when it cannot start.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               int stdoutFd = -1) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (stdoutFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        const int r = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) pid_ = -1;
        return pid_ > 0;
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    bool Running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// A D-Bus daemon of its own in a scratch folder, with BlueZ's stand-in on it, and the calls that
// drive the stand-in. Everything goes when this does, whatever the test did.
class BluezStandIn {
  public:
    static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
    static constexpr const char* kPython = "/usr/bin/python3";
    static constexpr const char* kAdapterIface = "org.bluez.Adapter1";
    static constexpr const char* kDeviceIface = "org.bluez.Device1";
    static constexpr const char* kServiceIface = "org.bluez.GattService1";
    static constexpr const char* kCharIface = "org.bluez.GattCharacteristic1";
    static constexpr const char* kMockIface = "org.freedesktop.DBus.Mock";
    static constexpr const char* kPropsIface = "org.freedesktop.DBus.Properties";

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
        const bool started = daemon_.Start(
            {kDaemon, "--config-file=" + config, "--nofork", "--print-address=1"}, {}, fds[1]);
        ::close(fds[1]);
        std::string line;
        char c;
        while (started && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        if (!started || line.empty()) return "dbus-daemon did not start";
        address_ = line;
        control_ = sdbus::createSessionBusConnectionWithAddress(address_);
        if (!bluez) return {};
        if (!mock_.Start({kPython, "-m", "dbusmock", "--system", "--template", "bluez5"},
                         {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}))
            return "dbusmock did not start";
        auto dbus = sdbus::createProxy(*control_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            bool owned = false;
            dbus->callMethod("NameHasOwner")
                .onInterface("org.freedesktop.DBus")
                .withArguments("org.bluez")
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
        if (!p) p = sdbus::createProxy(*control_, "org.bluez", path);
        return *p;
    }

    // An adapter hci0 ("00:01:02:03:04:05" by the template), powered or not.
    std::string AddAdapter(bool powered = true) {
        std::string path;
        At("/")
            .callMethod("AddAdapter")
            .onInterface("org.bluez.Mock")
            .withArguments("hci0", "tarnivo-test")
            .storeResultsTo(path);
        // The template's StartDiscovery reads this property; BlueZ has none of that name.
        At(path)
            .callMethod("AddProperty")
            .onInterface(kMockIface)
            .withArguments(std::string(kAdapterIface), std::string("DiscoveryFilter"),
                           sdbus::Variant(std::map<std::string, sdbus::Variant>{}));
        if (!powered) SetProperty(path, kAdapterIface, "Powered", sdbus::Variant(false));
        adapter_ = path;
        return path;
    }

    // The Elliptical box as a Device1 on hci0 with its GATT table; returns the device's path.
    std::string AddBox(const std::string& name = "Elliptical") {
        std::string path;
        At("/")
            .callMethod("AddDevice")
            .onInterface("org.bluez.Mock")
            .withArguments("hci0", std::string(BluezBox::kAddress), name)
            .storeResultsTo(path);
        const std::string service = path + "/service000c";
        AddGattObject(service, kServiceIface,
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
            AddGattObject(service + "/" + c.id, kCharIface,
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
        At(path).callMethod("Set").onInterface(kPropsIface).withArguments(iface, name, value);
    }
    // The device as BlueZ shows it once it is connected and its services are resolved (the
    // template's Connect only signals Connected).
    void ResolveServices(const std::string& device, bool resolved = true) {
        SetProperty(device, kDeviceIface, "ServicesResolved", sdbus::Variant(resolved));
    }
    // The device drops the connection (as BlueZ shows it: Connected, then ServicesResolved false).
    void Drop(const std::string& device) {
        At(device).callMethod("Disconnect").onInterface(kDeviceIface);
        ResolveServices(device, false);
    }
    // The adapter's next StartDiscovery fails as BlueZ's does while another discovery runs.
    void BusyDiscoveryOnce() {
        At(adapter_)
            .callMethod("AddMethod")
            .onInterface(kMockIface)
            .withArguments(
                std::string(kAdapterIface), std::string("StartDiscovery"), std::string(""),
                std::string(""),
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
            .onInterface(kAdapterIface)
            .withArguments(sdbus::ObjectPath(device));
    }
    void Notify(const std::string& characteristic, const std::vector<std::uint8_t>& value) {
        SetProperty(characteristic, kCharIface, "Value", sdbus::Variant(value));
    }

    struct Call {
        std::string method;
        std::vector<sdbus::Variant> args;
    };
    // The stand-in's log of calls to the object at path, oldest first.
    std::vector<Call> Calls(const std::string& path) {
        std::vector<sdbus::Struct<std::uint64_t, std::string, std::vector<sdbus::Variant>>> log;
        At(path).callMethod("GetCalls").onInterface(kMockIface).storeResultsTo(log);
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
            .onInterface("org.bluez.Mock")
            .withArguments("hci0", address, name)
            .storeResultsTo(path);
        if (paired) {
            // Class 0x001f00: uncategorised, as hobby serial modules report themselves.
            At("/")
                .callMethod("PairDevice")
                .onInterface("org.bluez.Mock")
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
            .onInterface("org.bluez.Mock")
            .withArguments("hci0", address, name)
            .storeResultsTo(device);
        const std::string service = device + "/service0010";
        AddGattObject(
            service, kServiceIface,
            {{"UUID", sdbus::Variant(std::string("0000ffe0-0000-1000-8000-00805f9b34fb"))},
             {"Device", sdbus::Variant(sdbus::ObjectPath(device))},
             {"Primary", sdbus::Variant(true)}},
            {});
        const std::string characteristic = service + "/char0011";
        AddGattObject(
            characteristic, kCharIface,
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
            .onInterface(kMockIface)
            .withArguments(path, iface, props, methods);
        // AddObject announces nothing; BlueZ would.
        std::map<std::string, std::map<std::string, sdbus::Variant>> added{{iface, props}};
        At("/")
            .callMethod("EmitSignal")
            .onInterface(kMockIface)
            .withArguments(std::string("org.freedesktop.DBus.ObjectManager"),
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

// Records a radio's reports as short lines, from any thread, and waits for them.
class BluezRecorder : public RadioEvents {
  public:
    struct Change {
        int linkId;
        GattCharacteristicRef characteristic;
        std::vector<std::uint8_t> value;
    };

    void ScanEnded(int linkId, std::vector<NearbyDevice> devices) override {
        std::string names;
        for (const NearbyDevice& d : devices)
            names += (names.empty() ? "" : ",") + d.name + "@" + d.address;
        Add("scan " + std::to_string(linkId) + ": " + names);
    }
    void Connected(int linkId) override { Add("connected " + std::to_string(linkId)); }
    void ConnectionFailed(int linkId, std::string reason) override {
        Add("failed " + std::to_string(linkId) + ": " + reason);
    }
    void SerialReceived(int linkId, std::vector<std::uint8_t>) override {
        Add("serial " + std::to_string(linkId));
    }
    void ServiceNotFound(int linkId, std::string service) override {
        Add("no service " + std::to_string(linkId) + ": " + service);
    }
    void CharacteristicNotFound(int linkId, std::string service,
                                std::string characteristic) override {
        Add("no characteristic " + std::to_string(linkId) + ": " + service + " " + characteristic);
    }
    void CharacteristicChanged(int linkId, GattCharacteristicRef characteristic,
                               std::vector<std::uint8_t> value) override {
        std::lock_guard lock(mutex_);
        changes_.push_back({linkId, characteristic, value});
        lines_.push_back("changed " + std::to_string(linkId) + ": " + characteristic.uuid);
        changed_.notify_all();
    }
    void PeerWrite(std::string device, std::string characteristic,
                   std::vector<std::uint8_t> bytes) override {
        Add("wrote " + device + " " + characteristic + ": " +
            std::string(bytes.begin(), bytes.end()));
    }

    // Waits until some line starts with prefix (at most `seconds`); that line, or empty.
    std::string Await(const std::string& prefix, double seconds = 10) {
        std::unique_lock lock(mutex_);
        std::string found;
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (const std::string& l : lines_) {
                if (l.rfind(prefix, 0) == 0) {
                    found = l;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t Count(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const std::string& l : lines_) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<Change> Changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }

  private:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<Change> changes_;
};

}  // namespace Tarnivo
