#include "platform/bluetooth/bluez/BluezRadio.h"

#include <poll.h>
#include <sdbus-c++/sdbus-c++.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kServiceIface = "org.bluez.GattService1";
constexpr const char* kCharacteristicIface = "org.bluez.GattCharacteristic1";
constexpr const char* kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;

const char* const kNoAdapter = "no Bluetooth adapter answers on the system bus (BlueZ's org.bluez)";
const char* const kNoSerial = "classic serial over BlueZ is not built yet";

// A scan lasts as long as the sim radio's, so a menu behaves the same on both.
const std::chrono::milliseconds kScanLength{
    static_cast<long long>(SimRadioTiming{}.scanSeconds * 1000)};

template <typename T>
bool Take(const Properties& props, const char* name, T& out) {
    auto it = props.find(name);
    if (it == props.end() || !it->second.template containsValueOfType<T>()) return false;
    out = it->second.template get<T>();
    return true;
}

std::uint64_t Micros(std::chrono::milliseconds ms) {
    return static_cast<std::uint64_t>(ms.count()) * 1000u;
}

// "20 s", or "300 ms" for less than whole seconds.
std::string Duration(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
    return std::to_string(ms.count()) + " ms";
}

bool HasFlag(const std::vector<std::string>& flags, const char* flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::string Last(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// sdbus-c++ leaves behind the connection it half made when the bus at an address cannot be
// reached, so the address is tried with sd-bus first, which takes down what it made.
void CheckReachable(const char* address) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address);
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (bus) sd_bus_close_unref(bus);
    if (r < 0) {
        throw BluetoothError(std::string(kNoAdapter) + " (cannot reach the bus at " +
                             address + ": " + std::strerror(-r) + ")");
    }
}

std::unique_ptr<sdbus::IConnection> OpenBus() {
    const char* address = std::getenv(BluezRadio::kBusVariable);
    if (address && *address) {
        CheckReachable(address);
        return sdbus::createSessionBusConnectionWithAddress(address);
    }
    return sdbus::createSystemBusConnection();
}

// Runs the connection on this thread until done() holds or the deadline passes; for the time
// before the radio's thread runs it.
bool Pump(sdbus::IConnection& bus, const std::function<bool()>& done,
          std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        if (bus.processPendingRequest()) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return done();
        const sdbus::IConnection::PollData data = bus.getEventLoopPollData();
        int timeout = data.getPollTimeout();
        const int cap = static_cast<int>(left.count()) + 1;
        if (timeout < 0 || timeout > cap) timeout = cap;
        pollfd p{data.fd, data.events, 0};
        if (::poll(&p, 1, timeout) < 0 && errno != EINTR) return false;
    }
    return true;
}

std::string ErrorText(const sdbus::Error& e) {
    return e.getMessage().empty() ? e.getName() : e.getMessage();
}

// Sends the call and runs the connection on this thread until its reply has been taken (or the
// deadline passed); the error's text, or empty.
std::string AwaitReply(sdbus::IConnection& bus, sdbus::IProxy& proxy, sdbus::MethodCall& call,
                       std::chrono::steady_clock::time_point deadline,
                       const std::function<void(sdbus::MethodReply&)>& take) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    bool answered = false;
    std::string error;
    proxy.callMethod(
        call,
        [&](sdbus::MethodReply& reply, const sdbus::Error* e) {
            answered = true;
            if (e) {
                error = ErrorText(*e);
                return;
            }
            try {
                take(reply);
            } catch (const sdbus::Error& bad) {
                error = ErrorText(bad);
            }
        },
        static_cast<std::uint64_t>(std::max<long long>(left.count(), 1)));
    Pump(
        bus, [&] { return answered; }, deadline);
    return answered ? error : "no answer";
}

}  // namespace

// ---- Opening and closing ----

BluezRadio::BluezRadio(std::chrono::milliseconds timeout, std::chrono::milliseconds connectTimeout)
    : connectTimeout_(connectTimeout) {
    try {
        bus_ = OpenBus();
        // Signals first, so nothing that changes after the list of objects is missed.
        matches_.push_back(
            bus_->addMatch(std::string("type='signal',interface='") + kObjectManagerIface + "'",
                           [this](sdbus::Message& m) { OnSignal(m); }));
        matches_.push_back(
            bus_->addMatch(std::string("type='signal',interface='") + kPropertiesIface +
                               "',member='PropertiesChanged',path_namespace='/org/bluez'",
                           [this](sdbus::Message& m) { OnSignal(m); }));
        // BlueZ stopping (or crashing) says nothing of its own objects.
        matches_.push_back(bus_->addMatch(
            std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
                        "DBus',member='NameOwnerChanged',arg0='") +
                kBluez + "'",
            [this](sdbus::Message& m) { OnSignal(m); }));
        const Clock::time_point deadline = Clock::now() + timeout;
        // Asked of the bus first: a call to org.bluez itself would start BlueZ where the bus
        // starts services on demand, and the probe changes nothing.
        bool running = false;
        auto daemon = sdbus::createProxy(*bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        auto owner = daemon->createMethodCall("org.freedesktop.DBus", "NameHasOwner");
        owner << std::string(kBluez);
        std::string error = AwaitReply(*bus_, *daemon, owner, deadline,
                                       [&](sdbus::MethodReply& reply) { reply >> running; });
        daemon.reset();
        if (error.empty() && !running) error = "BlueZ is not running";
        if (error.empty()) {
            sdbus::IProxy& root = ProxyFor("/");
            auto objects = root.createMethodCall(kObjectManagerIface, "GetManagedObjects");
            error = AwaitReply(*bus_, root, objects, deadline,
                               [&](sdbus::MethodReply& reply) { ApplyManagedObjects(reply); });
        }
        if (!error.empty()) throw BluetoothError(std::string(kNoAdapter) + " (" + error + ")");
    } catch (const sdbus::Error& e) {
        throw BluetoothError(std::string(kNoAdapter) + " (" + ErrorText(e) + ")");
    }
    if (adapter_.empty()) throw BluetoothError(kNoAdapter);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw BluetoothError("Cannot start the BlueZ radio's thread");
    thread_ = std::thread([this] { Loop(); });
}

BluezRadio::~BluezRadio() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // The thread is gone: what is left is this thread's to take down, calls before the bus.
    proxies_.clear();
    matches_.clear();
    bus_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool BluezRadio::Probe(std::chrono::milliseconds timeout) {
    try {
        BluezRadio radio(timeout);
        return radio.Enabled();
    } catch (...) {
        return false;
    }
}

std::string BluezRadio::AdapterName() const {
    std::lock_guard lock(mutex_);
    return Last(adapter_);
}

std::string BluezRadio::AdapterAddress() const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(adapter_);
    return it == objects_.end() ? std::string() : it->second.address;
}

// ---- Calls from the package ----

void BluezRadio::PostLocked(Task task) {
    tasks_.push_back(std::move(task));
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void BluezRadio::Post(Task task) {
    std::lock_guard lock(mutex_);
    PostLocked(std::move(task));
}

void BluezRadio::ReportLocked(int linkId, std::uint64_t ticket,
                              std::function<void(RadioEvents&)> send) {
    reports_.push_back(Report{linkId, ticket, std::move(send)});
}

bool BluezRadio::Enabled() const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(adapter_);
    return !busLost_ && it != objects_.end() && it->second.powered;
}

void BluezRadio::SetEnabled(bool on) {
    Post([this, on] {
        std::string adapter;
        {
            std::lock_guard lock(mutex_);
            adapter = adapter_;
        }
        if (adapter.empty()) return;
        sdbus::IProxy& proxy = ProxyFor(adapter);
        auto call = proxy.createMethodCall(kPropertiesIface, "Set");
        call << std::string(kAdapterIface) << std::string("Powered") << sdbus::Variant(on);
        proxy.callMethod(
            call,
            [on](sdbus::MethodReply&, const sdbus::Error* e) {
                if (e) {
                    Log::Warning(std::string("Bluetooth: bluez radio: cannot switch the adapter ") +
                                 (on ? "on" : "off") + ": " + ErrorText(*e));
                }
            },
            Micros(kCallTimeout));
    });
}

bool BluezRadio::OnAdapterLocked(const Object& device) const {
    return device.device && !adapter_.empty() && device.parent == adapter_;
}

std::vector<NearbyDevice> BluezRadio::PairedDevices() const {
    std::lock_guard lock(mutex_);
    std::vector<NearbyDevice> out;
    for (const auto& [path, o] : objects_) {
        if (!OnAdapterLocked(o) || !o.paired) continue;
        out.push_back({o.name.empty() ? o.alias : o.name, o.address, o.rssi.value_or(0)});
    }
    return out;
}

bool BluezRadio::StartScan(int linkId, bool lowEnergy) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(adapter_);
    if (busLost_ || it == objects_.end() || !it->second.powered || scans_.count(linkId))
        return false;
    scans_[linkId] = Scan{lowEnergy, Clock::now() + kScanLength};
    PostLocked([this] { UpdateDiscovery(); });
    return true;
}

void BluezRadio::Connect(int linkId, const std::string& deviceName, bool lowEnergy) {
    if (!lowEnergy)
        throw BluetoothError(std::string("Cannot connect to ") + deviceName + ": " + kNoSerial);
    std::lock_guard lock(mutex_);
    if (busLost_) throw BluetoothError("Lost the connection to BlueZ");
    auto adapter = objects_.find(adapter_);
    if (adapter == objects_.end() || !adapter->second.powered) throw BluetoothNotEnabled();
    Link& link = links_[linkId];
    if (link.state == LinkState::Connected) throw BluetoothError("Already connected");
    if (link.state == LinkState::Connecting)
        throw BluetoothError("Already connecting to " + link.device);
    link.ticket = nextTicket_++;
    link.state = LinkState::Connecting;
    link.device = deviceName;
    link.path.clear();
    link.deadline = Clock::now() + connectTimeout_;
    for (Subscription& s : link.subscriptions) s.path.clear();
    PostLocked([this, linkId, ticket = link.ticket] { StartConnect(linkId, ticket); });
}

void BluezRadio::Disconnect(int linkId) {
    std::lock_guard lock(mutex_);
    auto it = links_.find(linkId);
    if (it == links_.end()) return;
    const std::string path = it->second.path;
    links_.erase(it);
    if (path.empty()) return;
    for (const auto& [id, other] : links_) {
        if (other.path == path && other.state != LinkState::Idle) return;
    }
    PostLocked([this, path] {
        sdbus::IProxy& proxy = ProxyFor(path);
        auto call = proxy.createMethodCall(kDeviceIface, "Disconnect");
        proxy.callMethod(
            call, [](sdbus::MethodReply&, const sdbus::Error*) {}, Micros(kCallTimeout));
    });
}

void BluezRadio::SendSerial(int, std::vector<std::uint8_t>) {
    throw BluetoothError(std::string("Cannot send: ") + kNoSerial);
}

void BluezRadio::Subscribe(int linkId, const GattCharacteristicRef& characteristic) {
    QueueGatt(GattRequest{GattKind::Subscribe, linkId, 0, characteristic, {}});
}

void BluezRadio::SubscribeService(int linkId, const GattServiceRef& service) {
    std::vector<GattCharacteristicRef> wanted = service.characteristics;
    if (wanted.empty()) {
        std::lock_guard lock(mutex_);
        auto it = links_.find(linkId);
        if (it == links_.end() || it->second.state != LinkState::Connected) return;
        bool found = false;
        for (const auto& [path, s] : objects_) {
            if (!s.service || s.parent != it->second.path || !SameUuid(s.uuid, service.uuid))
                continue;
            found = true;
            for (const auto& [cpath, c] : objects_) {
                if (c.characteristic && c.parent == path &&
                    (HasFlag(c.flags, "notify") || HasFlag(c.flags, "indicate"))) {
                    wanted.emplace_back(c.uuid, service.uuid);
                }
            }
        }
        if (!found) {
            ReportLocked(linkId, it->second.ticket, [linkId, uuid = service.uuid](RadioEvents& e) {
                e.ServiceNotFound(linkId, uuid);
            });
            PostLocked([] {});
            return;
        }
    }
    for (const GattCharacteristicRef& c : wanted) Subscribe(linkId, c);
}

void BluezRadio::Write(int linkId, const GattCharacteristicRef& characteristic,
                       std::vector<std::uint8_t> bytes) {
    QueueGatt(GattRequest{GattKind::Write, linkId, 0, characteristic, std::move(bytes)});
}

void BluezRadio::Read(int linkId, const GattCharacteristicRef& characteristic) {
    QueueGatt(GattRequest{GattKind::Read, linkId, 0, characteristic, {}});
}

void BluezRadio::QueueGatt(GattRequest request) {
    std::lock_guard lock(mutex_);
    auto it = links_.find(request.linkId);
    if (it == links_.end() || it->second.state != LinkState::Connected) return;
    Link& link = it->second;
    request.ticket = link.ticket;
    if (request.kind == GattKind::Subscribe) {
        const bool known = std::any_of(
            link.subscriptions.begin(), link.subscriptions.end(), [&](const Subscription& s) {
                return SameUuid(s.ref.uuid, request.ref.uuid) &&
                       SameUuid(s.ref.serviceUuid, request.ref.serviceUuid);
            });
        if (known) return;
    }
    QueueGattLocked(link, std::move(request));
}

std::vector<GattServiceRef> BluezRadio::ServicesLocked(const std::string& devicePath) const {
    std::vector<GattServiceRef> out;
    for (const auto& [path, s] : objects_) {
        if (!s.service || s.parent != devicePath) continue;
        GattServiceRef ref(s.uuid);
        for (const auto& [cpath, c] : objects_) {
            if (c.characteristic && c.parent == path) ref.AddCharacteristic(c.uuid);
        }
        out.push_back(std::move(ref));
    }
    return out;
}

std::vector<GattServiceRef> BluezRadio::Services(int linkId) const {
    std::lock_guard lock(mutex_);
    auto it = links_.find(linkId);
    if (it == links_.end() || it->second.state != LinkState::Connected) return {};
    return ServicesLocked(it->second.path);
}

// ---- The bus thread ----

sdbus::IProxy& BluezRadio::ProxyFor(const std::string& path) {
    auto& proxy = proxies_[path];
    if (!proxy) proxy = sdbus::createProxy(*bus_, kBluez, path);
    return *proxy;
}

void BluezRadio::Loop() {
    for (;;) {
        std::vector<Task> tasks;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            tasks.swap(tasks_);
        }
        try {
            for (Task& task : tasks) task();
            Flush();
            CheckDeadlines();
            Flush();
            while (bus_->processPendingRequest()) Flush();
            Flush();
            const sdbus::IConnection::PollData data = bus_->getEventLoopPollData();
            int timeout = data.getPollTimeout();
            {
                // The next scan end or connect deadline wakes the thread too.
                std::lock_guard lock(mutex_);
                if (!tasks_.empty()) continue;
                std::optional<Clock::time_point> next;
                for (const auto& [id, s] : scans_) next = next ? std::min(*next, s.due) : s.due;
                for (const auto& [id, l] : links_) {
                    if (l.state == LinkState::Connecting)
                        next = next ? std::min(*next, l.deadline) : l.deadline;
                }
                if (next) {
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
                    const int until =
                        static_cast<int>(std::clamp<long long>(ms.count() + 1, 0, 60000));
                    if (timeout < 0 || timeout > until) timeout = until;
                }
            }
            pollfd fds[2] = {{data.fd, data.events, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
                throw sdbus::Error("org.tarnivo.Error.Poll", "cannot wait on the bus");
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            }
        } catch (const sdbus::Error& e) {
            // The bus is gone (sd-bus closed the connection): nothing more comes from it.
            Log::Warning("Bluetooth: bluez radio: lost the bus: " + ErrorText(e));
            {
                std::lock_guard lock(mutex_);
                busLost_ = true;
                FailEverythingLocked("Lost the connection to BlueZ (" + ErrorText(e) + ")");
            }
            Flush();
            // Calls keep coming until the radio is destroyed; their tasks are dropped.
            for (;;) {
                {
                    std::lock_guard lock(mutex_);
                    if (stop_) return;
                    tasks_.clear();
                }
                pollfd p{wakeFd_, POLLIN, 0};
                ::poll(&p, 1, -1);
                std::uint64_t count = 0;
                [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            }
        }
    }
}

void BluezRadio::Flush() {
    std::vector<Report> reports;
    {
        std::lock_guard lock(mutex_);
        reports.swap(reports_);
    }
    for (Report& r : reports) {
        if (r.ticket != 0) {
            std::lock_guard lock(mutex_);
            auto it = links_.find(r.linkId);
            if (it == links_.end() || it->second.ticket != r.ticket) continue;
        }
        r.send(*Events());
    }
}

namespace {

// Takes in the properties of one interface of a BlueZ object.
void Apply(BluezRadio::Object& o, const std::string& iface, const Properties& props) {
    sdbus::ObjectPath parent;
    if (iface == kAdapterIface) {
        o.adapter = true;
        Take(props, "Powered", o.powered);
        Take(props, "Address", o.address);
        Take(props, "Name", o.name);
        Take(props, "Alias", o.alias);
    } else if (iface == kDeviceIface) {
        o.device = true;
        Take(props, "Connected", o.connected);
        Take(props, "ServicesResolved", o.servicesResolved);
        Take(props, "Paired", o.paired);
        Take(props, "Address", o.address);
        Take(props, "Name", o.name);
        Take(props, "Alias", o.alias);
        if (Take(props, "Adapter", parent)) o.parent = parent;
        std::int16_t rssi = 0;
        if (Take(props, "RSSI", rssi)) o.rssi = rssi;
    } else if (iface == kServiceIface) {
        o.service = true;
        Take(props, "UUID", o.uuid);
        if (Take(props, "Device", parent)) o.parent = parent;
    } else if (iface == kCharacteristicIface) {
        o.characteristic = true;
        Take(props, "UUID", o.uuid);
        Take(props, "Flags", o.flags);
        if (Take(props, "Service", parent)) o.parent = parent;
    }
}

bool OfBluez(const std::string& path) {
    return path.rfind("/org/bluez", 0) == 0;
}

std::string DeviceLabel(const BluezRadio::Object& o) {
    return o.name.empty() ? o.alias : o.name;
}

}  // namespace

void BluezRadio::ApplyManagedObjects(sdbus::Message& reply) {
    std::map<sdbus::ObjectPath, Interfaces> objects;
    reply >> objects;
    std::lock_guard lock(mutex_);
    for (const auto& [path, interfaces] : objects) {
        if (!OfBluez(path)) continue;
        Object& o = objects_[path];
        for (const auto& [iface, props] : interfaces) Apply(o, iface, props);
    }
    ChooseAdapterLocked();
}

void BluezRadio::ChooseAdapterLocked() {
    auto it = objects_.find(adapter_);
    if (it != objects_.end() && it->second.adapter) return;
    adapter_.clear();
    for (const auto& [path, o] : objects_) {
        if (!o.adapter) continue;
        if (adapter_.empty() || (o.powered && !objects_[adapter_].powered)) adapter_ = path;
    }
}

void BluezRadio::OnSignal(sdbus::Message& message) {
    // A signal that does not read as BlueZ's is dropped here: an error out of a handler would
    // end sd-bus's processing as if the bus were lost.
    try {
        TakeSignal(message);
    } catch (const sdbus::Error& e) {
        Log::Warning("Bluetooth: bluez radio: unreadable " + message.getMemberName() +
                     " signal: " + ErrorText(e));
    }
}

void BluezRadio::TakeSignal(sdbus::Message& message) {
    const std::string member = message.getMemberName();
    const std::string iface = message.getInterfaceName();
    std::lock_guard lock(mutex_);
    if (busLost_) return;
    std::set<std::string> dropped;
    if (iface == kObjectManagerIface && member == "InterfacesAdded") {
        sdbus::ObjectPath path;
        Interfaces interfaces;
        message >> path >> interfaces;
        if (!OfBluez(path)) return;
        Object& o = objects_[path];
        for (const auto& [name, props] : interfaces) Apply(o, name, props);
        ChooseAdapterLocked();
    } else if (iface == kObjectManagerIface && member == "InterfacesRemoved") {
        sdbus::ObjectPath path;
        std::vector<std::string> interfaces;
        message >> path >> interfaces;
        auto it = objects_.find(path);
        if (it == objects_.end()) return;
        Object& o = it->second;
        for (const std::string& name : interfaces) {
            if (name == kAdapterIface) o.adapter = false;
            if (name == kDeviceIface) o.device = false;
            if (name == kServiceIface) o.service = false;
            if (name == kCharacteristicIface) o.characteristic = false;
        }
        if (!o.adapter && !o.device && !o.service && !o.characteristic) objects_.erase(it);
        if (path == adapter_ && !objects_.count(path)) {
            FailEverythingLocked("The Bluetooth adapter " + Last(path) + " went away");
            adapter_.clear();
            ChooseAdapterLocked();
        }
    } else if (iface == "org.freedesktop.DBus" && member == "NameOwnerChanged") {
        std::string name, before, after;
        message >> name >> before >> after;
        if (name != kBluez) return;
        if (after.empty()) {
            FailEverythingLocked("BlueZ stopped");
            objects_.clear();
            adapter_.clear();
            return;
        }
        // BlueZ is back: its objects as it now has them.
        PostLocked([this] {
            sdbus::IProxy& root = ProxyFor("/");
            auto call = root.createMethodCall(kObjectManagerIface, "GetManagedObjects");
            root.callMethod(
                call,
                [this](sdbus::MethodReply& reply, const sdbus::Error* e) {
                    if (e) {
                        Log::Warning("Bluetooth: bluez radio: BlueZ is back but does not answer: " +
                                     ErrorText(*e));
                        return;
                    }
                    try {
                        ApplyManagedObjects(reply);
                    } catch (const sdbus::Error& bad) {
                        Log::Warning("Bluetooth: bluez radio: unreadable objects: " +
                                     ErrorText(bad));
                    }
                },
                Micros(kCallTimeout));
        });
        return;
    } else if (iface == kPropertiesIface && member == "PropertiesChanged") {
        const std::string path = message.getPath();
        std::string changedIface;
        Properties changed;
        std::vector<std::string> invalidated;
        message >> changedIface >> changed >> invalidated;
        auto it = objects_.find(path);
        if (it == objects_.end()) return;
        Object& o = it->second;
        const bool wasPowered = o.powered;
        Apply(o, changedIface, changed);
        if (changedIface == kDeviceIface) {
            if (std::find(invalidated.begin(), invalidated.end(), "RSSI") != invalidated.end())
                o.rssi.reset();
            bool connected = true;
            if (Take(changed, "Connected", connected) && !connected) dropped.insert(path);
        }
        if (changedIface == kAdapterIface && path == adapter_ && wasPowered && !o.powered) {
            FailEverythingLocked("Bluetooth was switched off");
        }
        std::vector<std::uint8_t> value;
        if (changedIface == kCharacteristicIface && Take(changed, "Value", value)) {
            for (const auto& [id, link] : links_) {
                if (link.state != LinkState::Connected) continue;
                for (const Subscription& s : link.subscriptions) {
                    if (s.path != path) continue;
                    ReportLocked(id, link.ticket, [id = id, ref = s.ref, value](RadioEvents& e) {
                        e.CharacteristicChanged(id, ref, value);
                    });
                }
            }
        }
    } else {
        return;
    }
    ReviewLinksLocked(dropped);
}

void BluezRadio::ReviewLinksLocked(const std::set<std::string>& dropped) {
    for (auto& [id, link] : links_) {
        if (link.state == LinkState::Idle || link.path.empty()) continue;
        auto it = objects_.find(link.path);
        if (it == objects_.end() || !it->second.device) {
            FailLinkLocked(id, link, link.device + " went away");
            continue;
        }
        const Object& d = it->second;
        if (link.state == LinkState::Connecting) {
            if (dropped.count(link.path)) {
                FailLinkLocked(id, link, "Cannot connect to " + link.device + " (it disconnected)");
            } else if (d.connected && d.servicesResolved) {
                ConnectedLocked(id, link);
            }
        } else if (!d.connected || dropped.count(link.path)) {
            FailLinkLocked(id, link, "Lost " + link.device);
        }
    }
}

void BluezRadio::FailLinkLocked(int linkId, Link& link, const std::string& reason) {
    link.state = LinkState::Idle;
    for (Subscription& s : link.subscriptions) s.path.clear();
    ReportLocked(linkId, link.ticket,
                 [linkId, reason](RadioEvents& e) { e.ConnectionFailed(linkId, reason); });
}

void BluezRadio::ConnectedLocked(int linkId, Link& link) {
    link.state = LinkState::Connected;
    ReportLocked(linkId, link.ticket, [linkId](RadioEvents& e) { e.Connected(linkId); });
    // A reconnection listens again to everything the link listened to.
    for (const Subscription& s : link.subscriptions) {
        QueueGattLocked(link, GattRequest{GattKind::Subscribe, linkId, link.ticket, s.ref, {}});
    }
}

void BluezRadio::FailEverythingLocked(const std::string& reason) {
    for (auto& [id, link] : links_) {
        if (link.state != LinkState::Idle) FailLinkLocked(id, link, reason);
    }
    for (const auto& [id, scan] : scans_) {
        ReportLocked(0, 0, [id = id](RadioEvents& e) { e.ScanEnded(id, {}); });
    }
    scans_.clear();
    discovering_ = false;
}

void BluezRadio::EndScansLocked(Clock::time_point now, bool all) {
    std::vector<NearbyDevice> heard;
    for (const auto& [path, o] : objects_) {
        if (OnAdapterLocked(o) && o.rssi) heard.push_back({DeviceLabel(o), o.address, *o.rssi});
    }
    for (auto it = scans_.begin(); it != scans_.end();) {
        if (!all && it->second.due > now) {
            ++it;
            continue;
        }
        ReportLocked(0, 0, [id = it->first, heard](RadioEvents& e) { e.ScanEnded(id, heard); });
        it = scans_.erase(it);
    }
}

void BluezRadio::CheckDeadlines() {
    std::vector<std::string> cancel;
    bool scansEnded = false;
    {
        std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        const std::size_t before = scans_.size();
        EndScansLocked(now, false);
        scansEnded = scans_.size() != before;
        for (auto& [id, link] : links_) {
            if (link.state != LinkState::Connecting || now < link.deadline) continue;
            FailLinkLocked(id, link,
                           "Cannot connect to " + link.device + " (no answer within " +
                               Duration(connectTimeout_) + ")");
            if (!link.path.empty()) cancel.push_back(link.path);
        }
    }
    if (scansEnded) UpdateDiscovery();
    for (const std::string& path : cancel) {
        sdbus::IProxy& proxy = ProxyFor(path);
        auto call = proxy.createMethodCall(kDeviceIface, "Disconnect");
        proxy.callMethod(
            call, [](sdbus::MethodReply&, const sdbus::Error*) {}, Micros(kCallTimeout));
    }
}

void BluezRadio::StartConnect(int linkId, std::uint64_t ticket) {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        auto it = links_.find(linkId);
        if (it == links_.end() || it->second.ticket != ticket ||
            it->second.state != LinkState::Connecting)
            return;
        Link& link = it->second;
        // By name first, then by alias (the name the user gave the device).
        for (int pass = 0; pass < 2 && path.empty(); ++pass) {
            for (const auto& [p, o] : objects_) {
                if (OnAdapterLocked(o) && (pass == 0 ? o.name : o.alias) == link.device) {
                    path = p;
                    break;
                }
            }
        }
        if (path.empty()) {
            FailLinkLocked(linkId, link,
                           "Cannot connect to " + link.device +
                               " (BlueZ knows no device of that name; scan first)");
            return;
        }
        link.path = path;
        const Object& d = objects_[path];
        if (d.connected && d.servicesResolved) {
            ConnectedLocked(linkId, link);
            return;
        }
    }
    sdbus::IProxy& proxy = ProxyFor(path);
    auto call = proxy.createMethodCall(kDeviceIface, "Connect");
    proxy.callMethod(
        call,
        [this, linkId, ticket](sdbus::MethodReply&, const sdbus::Error* e) {
            // Success says little: Connected and ServicesResolved decide.
            if (!e || e->getName() == "org.bluez.Error.AlreadyConnected") return;
            std::lock_guard lock(mutex_);
            auto it = links_.find(linkId);
            if (it == links_.end() || it->second.ticket != ticket ||
                it->second.state != LinkState::Connecting)
                return;
            FailLinkLocked(linkId, it->second,
                           "Cannot connect to " + it->second.device + " (" + ErrorText(*e) + ")");
        },
        Micros(connectTimeout_));
}

void BluezRadio::UpdateDiscovery() {
    std::string adapter;
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        if (discoveryChanging_ || adapter_.empty()) return;
        const bool wanted = !scans_.empty();
        if (wanted == discovering_) return;
        discoveryChanging_ = true;
        start = wanted;
        adapter = adapter_;
    }
    if (start) {
        StartDiscovery(false);
        return;
    }
    sdbus::IProxy& proxy = ProxyFor(adapter);
    auto call = proxy.createMethodCall(kAdapterIface, "StopDiscovery");
    proxy.callMethod(
        call,
        [this](sdbus::MethodReply&, const sdbus::Error*) {
            {
                std::lock_guard lock(mutex_);
                discovering_ = false;
                discoveryChanging_ = false;
            }
            UpdateDiscovery();
        },
        Micros(kCallTimeout));
}

void BluezRadio::StartDiscovery(bool retried) {
    std::string adapter;
    bool lowEnergyOnly = true;
    {
        std::lock_guard lock(mutex_);
        adapter = adapter_;
        for (const auto& [id, scan] : scans_) lowEnergyOnly = lowEnergyOnly && scan.lowEnergy;
    }
    if (adapter.empty()) return DiscoveryFailed("no adapter");
    sdbus::IProxy& proxy = ProxyFor(adapter);
    auto filter = proxy.createMethodCall(kAdapterIface, "SetDiscoveryFilter");
    filter << std::map<std::string, sdbus::Variant>{
        {"Transport", sdbus::Variant(std::string(lowEnergyOnly ? "le" : "auto"))}};
    proxy.callMethod(
        filter,
        [this, adapter, retried](sdbus::MethodReply&, const sdbus::Error* e) {
            if (e) Log::Warning("Bluetooth: bluez radio: no discovery filter: " + ErrorText(*e));
            sdbus::IProxy& p = ProxyFor(adapter);
            auto start = p.createMethodCall(kAdapterIface, "StartDiscovery");
            p.callMethod(
                start,
                [this, adapter, retried](sdbus::MethodReply&, const sdbus::Error* e) {
                    if (!e) {
                        {
                            std::lock_guard lock(mutex_);
                            discovering_ = true;
                            discoveryChanging_ = false;
                        }
                        UpdateDiscovery();
                        return;
                    }
                    if (e->getName() != "org.bluez.Error.InProgress" || retried) {
                        DiscoveryFailed(ErrorText(*e));
                        return;
                    }
                    // Someone else's discovery (or one of ours left over): stop it and start ours.
                    sdbus::IProxy& q = ProxyFor(adapter);
                    auto stop = q.createMethodCall(kAdapterIface, "StopDiscovery");
                    q.callMethod(
                        stop,
                        [this](sdbus::MethodReply&, const sdbus::Error*) { StartDiscovery(true); },
                        Micros(kCallTimeout));
                },
                Micros(kCallTimeout));
        },
        Micros(kCallTimeout));
}

void BluezRadio::DiscoveryFailed(const std::string& why) {
    Log::Warning("Bluetooth: bluez radio: cannot scan: " + why);
    std::lock_guard lock(mutex_);
    discoveryChanging_ = false;
    discovering_ = false;
    // The scans end now, with what BlueZ heard anyway.
    EndScansLocked(Clock::now(), true);
}

void BluezRadio::QueueGattLocked(const Link& link, GattRequest request) {
    queues_[link.path].requests.push_back(std::move(request));
    PostLocked([this, path = link.path] { PumpGatt(path); });
}

std::string BluezRadio::ResolveLocked(int linkId, const Link& link,
                                      const GattCharacteristicRef& ref) {
    bool serviceFound = false;
    for (const auto& [path, s] : objects_) {
        if (!s.service || s.parent != link.path || !SameUuid(s.uuid, ref.serviceUuid)) continue;
        serviceFound = true;
        for (const auto& [cpath, c] : objects_) {
            if (c.characteristic && c.parent == path && SameUuid(c.uuid, ref.uuid)) return cpath;
        }
    }
    if (!serviceFound) {
        ReportLocked(linkId, link.ticket, [linkId, uuid = ref.serviceUuid](RadioEvents& e) {
            e.ServiceNotFound(linkId, uuid);
        });
    } else {
        ReportLocked(linkId, link.ticket, [linkId, ref](RadioEvents& e) {
            e.CharacteristicNotFound(linkId, ref.serviceUuid, ref.uuid);
        });
    }
    return {};
}

void BluezRadio::PumpGatt(const std::string& devicePath) {
    GattRequest request;
    std::string path;
    std::vector<std::string> flags;
    std::string device;
    {
        std::lock_guard lock(mutex_);
        DeviceQueue& queue = queues_[devicePath];
        while (!queue.busy && !queue.requests.empty() && path.empty()) {
            request = std::move(queue.requests.front());
            queue.requests.pop_front();
            auto it = links_.find(request.linkId);
            if (it == links_.end() || it->second.ticket != request.ticket ||
                it->second.state != LinkState::Connected)
                continue;
            Link& link = it->second;
            path = ResolveLocked(request.linkId, link, request.ref);
            if (request.kind == GattKind::Subscribe) {
                auto s =
                    std::find_if(link.subscriptions.begin(), link.subscriptions.end(),
                                 [&](const Subscription& x) {
                                     return SameUuid(x.ref.uuid, request.ref.uuid) &&
                                            SameUuid(x.ref.serviceUuid, request.ref.serviceUuid);
                                 });
                if (path.empty()) {
                    if (s != link.subscriptions.end()) link.subscriptions.erase(s);
                } else if (s == link.subscriptions.end()) {
                    link.subscriptions.push_back({request.ref, path});
                } else {
                    s->path = path;
                }
            }
            device = link.device;
        }
        if (path.empty()) return;
        queue.busy = true;
        flags = objects_[path].flags;
    }
    sdbus::IProxy& proxy = ProxyFor(path);
    const std::uint64_t timeout =
        Micros(std::chrono::duration_cast<std::chrono::milliseconds>(kCallTimeout));
    const std::string what = request.ref.uuid + " of " + device;
    switch (request.kind) {
        case GattKind::Subscribe: {
            auto call = proxy.createMethodCall(kCharacteristicIface, "StartNotify");
            proxy.callMethod(
                call,
                [this, devicePath, what](sdbus::MethodReply&, const sdbus::Error* e) {
                    if (e)
                        Log::Warning("Bluetooth: bluez radio: cannot subscribe " + what + ": " +
                                     ErrorText(*e));
                    FinishGatt(devicePath);
                },
                timeout);
            break;
        }
        case GattKind::Read: {
            auto call = proxy.createMethodCall(kCharacteristicIface, "ReadValue");
            call << std::map<std::string, sdbus::Variant>{};
            proxy.callMethod(
                call,
                [this, devicePath, what, request](sdbus::MethodReply& reply,
                                                  const sdbus::Error* e) {
                    if (e) {
                        Log::Warning("Bluetooth: bluez radio: cannot read " + what + ": " +
                                     ErrorText(*e));
                    } else {
                        std::vector<std::uint8_t> value;
                        bool readable = true;
                        try {
                            reply >> value;
                        } catch (const sdbus::Error& bad) {
                            readable = false;
                            Log::Warning("Bluetooth: bluez radio: unreadable value of " + what +
                                         ": " + ErrorText(bad));
                        }
                        if (readable) {
                            std::lock_guard lock(mutex_);
                            ReportLocked(
                                request.linkId, request.ticket,
                                [id = request.linkId, ref = request.ref, value](RadioEvents& ev) {
                                    ev.CharacteristicChanged(id, ref, value);
                                });
                        }
                    }
                    FinishGatt(devicePath);
                },
                timeout);
            break;
        }
        case GattKind::Write: {
            // "write" asks for the device's answer; a characteristic that only takes
            // "write-without-response" gets a command.
            const bool command =
                !HasFlag(flags, "write") && HasFlag(flags, "write-without-response");
            auto call = proxy.createMethodCall(kCharacteristicIface, "WriteValue");
            call << request.bytes
                 << std::map<std::string, sdbus::Variant>{
                        {"type", sdbus::Variant(std::string(command ? "command" : "request"))}};
            proxy.callMethod(
                call,
                [this, devicePath, what, device, request](sdbus::MethodReply&,
                                                          const sdbus::Error* e) {
                    if (e) {
                        Log::Warning("Bluetooth: bluez radio: cannot write " + what + ": " +
                                     ErrorText(*e));
                    } else {
                        std::lock_guard lock(mutex_);
                        ReportLocked(
                            0, 0,
                            [device, ref = request.ref, bytes = request.bytes](RadioEvents& ev) {
                                ev.PeerWrite(device, ref.uuid, bytes);
                            });
                    }
                    FinishGatt(devicePath);
                },
                timeout);
            break;
        }
    }
}

void BluezRadio::FinishGatt(const std::string& devicePath) {
    {
        std::lock_guard lock(mutex_);
        queues_[devicePath].busy = false;
    }
    PumpGatt(devicePath);
}

std::string DescribeBluezRadio(const Radio& radio) {
    const auto* bluez = dynamic_cast<const BluezRadio*>(&radio);
    if (!bluez) return radio.Kind();
    return "bluez " + bluez->AdapterName() + " (" + bluez->AdapterAddress() + ")";
}

std::unique_ptr<Radio> MakeBluezRadio(const std::string&) {
    return std::make_unique<BluezRadio>();
}

// A powered adapter is what the player rides with when there is one: `auto` asks BlueZ before it
// falls back to the sim radio.
TARNIVO_RADIO(
    bluez,
    .description =
        "the Low-Energy devices of this computer's Bluetooth adapter, through BlueZ on the "
        "system bus; picked by auto when a powered adapter answers",
    .make = MakeBluezRadio, .probe = [] { return BluezRadio::Probe(); }, .autoOrder = 100,
    .describe = DescribeBluezRadio)

}  // namespace Tarnivo
