#include "platform/bluetooth/bluez/BluezRadio.h"

#include <fcntl.h>
#include <poll.h>
#include <sdbus-c++/sdbus-c++.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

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
// The serial module's service and characteristic as values, for matching BlueZ's UUIDs.
constexpr Uuid kSerialServiceId = Uuid::Parse(BluezRadio::kSerialService).value();
constexpr Uuid kSerialCharacteristicId = Uuid::Parse(BluezRadio::kSerialCharacteristic).value();
constexpr const char* kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;

const char* const kNoAdapter = "no Bluetooth adapter answers on the system bus (BlueZ's org.bluez)";

// sdbus-c++ makes every Variant with a pseudo connection it keeps in a function's static, which
// goes at exit in the reverse order of its making. A radio a process still holds at exit (the
// package keeps its radios in a static made later) may parse signals and write options until its
// thread stops, so the pseudo connection is made here, before main, to go after every radio.
[[maybe_unused]] const bool kVariantsOutliveRadios = [] {
    sdbus::Variant made(true);
    return made.containsValueOfType<bool>();
}();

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
        throw BluetoothError(std::string(kNoAdapter) + " (cannot reach the bus at " + address +
                             ": " + std::strerror(-r) + ")");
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
    : connectTimeout_(connectTimeout), scanLength_(kScanLength) {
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
    cancelFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || cancelFd_ < 0) {
        if (wakeFd_ >= 0) ::close(wakeFd_);
        if (cancelFd_ >= 0) ::close(cancelFd_);
        throw BluetoothError("Cannot start the BlueZ radio's thread");
    }
    thread_ = std::thread([this] { Loop(); });
}

BluezRadio::~BluezRadio() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            stopBy_ = Clock::now() + kCloseTimeout;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // Streams still being opened give up (the real connector at once), and what they opened is
    // closed; a worker that ends after this closes its own.
    if (cancelFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(cancelFd_, &one, sizeof one);
    }
    std::map<std::uint64_t, Opening> openings;
    {
        std::lock_guard lock(mutex_);
        openings.swap(openings_);
    }
    for (auto& [ticket, opening] : openings) {
        if (opening.worker.joinable()) opening.worker.join();
        if (opening.result.fd >= 0) ::close(opening.result.fd);
    }
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, stream] : streams_) {
            SendPendingLocked(stream);
            ::close(stream.fd);
        }
        streams_.clear();
    }
    // The thread is gone: what is left is this thread's to take down, calls before the bus.
    proxies_.clear();
    matches_.clear();
    bus_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (cancelFd_ >= 0) ::close(cancelFd_);
}

void BluezRadio::SetScanLength(std::chrono::milliseconds length) {
    std::lock_guard lock(mutex_);
    scanLength_ = length;
}

void BluezRadio::SetStreamConnector(StreamConnector connector) {
    std::lock_guard lock(mutex_);
    connector_ = std::move(connector);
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
    std::lock_guard lock(mutex_);
    auto it = objects_.find(adapter_);
    if (busLost_ || it == objects_.end()) return;
    // The switch holds at once, as a player expects (scans and connects are refused from now on);
    // BlueZ's PropertiesChanged follows and finds nothing left to do.
    if (it->second.powered && !on) FailEverythingLocked("Bluetooth was switched off");
    it->second.powered = on;
    ++powerSwitches_;
    PostLocked([this, on, adapter = adapter_] {
        sdbus::IProxy& proxy = ProxyFor(adapter);
        auto call = proxy.createMethodCall(kPropertiesIface, "Set");
        call << std::string(kAdapterIface) << std::string("Powered") << sdbus::Variant(on);
        proxy.callMethod(
            call,
            [this, on, adapter](sdbus::MethodReply&, const sdbus::Error* e) {
                std::lock_guard lock(mutex_);
                --powerSwitches_;
                if (!e) return;
                Log::Warning(std::string("Bluetooth: bluez radio: cannot switch the adapter ") +
                             (on ? "on" : "off") + ": " + ErrorText(*e));
                // BlueZ kept the adapter as it was.
                auto a = objects_.find(adapter);
                if (a != objects_.end()) a->second.powered = !on;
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
    scans_[linkId] = Scan{lowEnergy, Clock::now() + scanLength_};
    PostLocked([this] { UpdateDiscovery(); });
    return true;
}

void BluezRadio::Connect(int linkId, const std::string& deviceName, bool lowEnergy) {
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
    link.lowEnergy = lowEnergy;
    link.serialPath.clear();
    link.deadline = Clock::now() + connectTimeout_;
    for (Subscription& s : link.subscriptions) s.path.clear();
    PostLocked([this, linkId, ticket = link.ticket] { StartConnect(linkId, ticket); });
}

void BluezRadio::Disconnect(int linkId) {
    std::lock_guard lock(mutex_);
    auto it = links_.find(linkId);
    if (it == links_.end()) return;
    const std::string path = it->second.path;
    const bool lowEnergy = it->second.lowEnergy;
    // What the link wrote before it closed still goes out, in order (a trainer told to rest as the
    // game quits): its queued writes are kept without it, and the device's Disconnect follows them.
    const std::string device = it->second.device;
    auto queue = queues_.find(path);
    if (lowEnergy && !path.empty() && queue != queues_.end()) {
        for (GattRequest& r : queue->second.requests) {
            if (r.linkId != linkId || r.ticket != it->second.ticket || r.kind != GattKind::Write)
                continue;
            // (A not-found report made here is dropped: the link is gone when it would be sent.)
            r.path = ResolveLocked(linkId, it->second, r.ref);
            r.device = device;
            r.closing = !r.path.empty();
        }
    }
    links_.erase(it);
    // A classic link's stream is closed by the bus thread, which owns it; BlueZ keeps the device.
    if (!lowEnergy) return PostLocked([] {});
    if (path.empty()) return;
    for (const auto& [id, other] : links_) {
        if (other.path == path && other.state != LinkState::Idle) return;
    }
    GattRequest close{GattKind::Close, linkId, 0, {}, {}};
    close.closing = true;
    close.path = path;
    close.device = device;
    queues_[path].requests.push_back(std::move(close));
    ++queues_[path].closes;
    PostLocked([this, path] { PumpGatt(path); });
}

void BluezRadio::SendSerial(int linkId, std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::lock_guard lock(mutex_);
    auto it = links_.find(linkId);
    if (it == links_.end() || it->second.state != LinkState::Connected) return;
    Link& link = it->second;
    if (!link.lowEnergy) {
        auto s = streams_.find(linkId);
        if (s == streams_.end() || s->second.ticket != link.ticket) return;
        Stream& stream = s->second;
        if (stream.backlog + bytes.size() > kMaxSerialBacklog) {
            throw BluetoothError("Cannot send: " + link.device + " takes no more bytes (" +
                                 std::to_string(stream.backlog) + " wait to go out)");
        }
        stream.backlog += bytes.size();
        stream.pending.push_back(std::move(bytes));
        PostLocked([] {});
        return;
    }
    if (link.serialPath.empty()) {
        Log::Warning("Bluetooth: bluez radio: serial bytes dropped: " + link.device +
                     " has no serial characteristic (" + kSerialCharacteristic + " of " +
                     kSerialService + ")");
        return;
    }
    // In order, one write at a time, in chunks a write without a larger MTU carries.
    const GattCharacteristicRef ref(kSerialCharacteristic, kSerialService);
    for (std::size_t at = 0; at < bytes.size(); at += kSerialChunk) {
        const std::size_t end = std::min(bytes.size(), at + kSerialChunk);
        QueueGattLocked(link, GattRequest{GattKind::Write,
                                          linkId,
                                          link.ticket,
                                          ref,
                                          {bytes.begin() + at, bytes.begin() + end}});
    }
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
        const UuidKey serviceKey(service.uuid);
        for (const auto& [path, s] : objects_) {
            if (!s.service || s.parent != it->second.path || s.uuidKey != serviceKey) continue;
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
        const GattSubscription wanted(request.ref);
        const bool known = std::any_of(link.subscriptions.begin(), link.subscriptions.end(),
                                       [&](const Subscription& s) { return s.sub.SameAs(wanted); });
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
    if (it == links_.end() || it->second.state != LinkState::Connected || !it->second.lowEnergy)
        return {};
    return ServicesLocked(it->second.path);
}

// ---- The bus thread ----

sdbus::IProxy& BluezRadio::ProxyFor(const std::string& path) {
    auto& proxy = proxies_[path];
    if (!proxy) proxy = sdbus::createProxy(*bus_, kBluez, path);
    return *proxy;
}

void BluezRadio::Loop() {
    // Under mutex_: whether work is left that closing the radio waits for.
    const auto finishing = [this] {
        if (!tasks_.empty()) return true;
        for (const auto& [path, queue] : queues_) {
            if (queue.busy) return true;
            for (const GattRequest& r : queue.requests) {
                if (r.closing) return true;
            }
        }
        return false;
    };
    for (;;) {
        std::vector<Task> tasks;
        {
            std::lock_guard lock(mutex_);
            if (stop_ && (!finishing() || Clock::now() >= stopBy_)) return;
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
                if (!tasks_.empty() || (stop_ && !finishing())) continue;
                std::optional<Clock::time_point> next;
                for (const auto& [id, s] : scans_) next = next ? std::min(*next, s.due) : s.due;
                for (const auto& [id, l] : links_) {
                    if (l.state == LinkState::Connecting)
                        next = next ? std::min(*next, l.deadline) : l.deadline;
                }
                if (stop_) next = next ? std::min(*next, stopBy_) : stopBy_;
                if (next) {
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
                    const int until =
                        static_cast<int>(std::clamp<long long>(ms.count() + 1, 0, 60000));
                    if (timeout < 0 || timeout > until) timeout = until;
                }
            }
            std::vector<pollfd> fds = {{data.fd, data.events, 0}, {wakeFd_, POLLIN, 0}};
            std::vector<int> streamLinks;
            {
                std::lock_guard lock(mutex_);
                PollStreamsLocked(fds, streamLinks);
            }
            const int ready = ::poll(fds.data(), fds.size(), timeout);
            if (ready < 0 && errno != EINTR) {
                throw sdbus::Error("org.tarnivo.Error.Poll", "cannot wait on the bus");
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            }
            if (ready > 0) ServeStreams(fds, streamLinks);
        } catch (const sdbus::Error& e) {
            // The bus is gone (sd-bus closed the connection): nothing more comes from it.
            Log::Warning("Bluetooth: bluez radio: lost the bus: " + ErrorText(e));
            {
                std::lock_guard lock(mutex_);
                busLost_ = true;
                FailEverythingLocked("Lost the connection to BlueZ (" + ErrorText(e) + ")");
                // Nothing polls the streams from now on.
                for (auto& [id, stream] : streams_) ::close(stream.fd);
                streams_.clear();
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
        std::uint32_t deviceClass = 0;
        if (Take(props, "Class", deviceClass)) o.classic = deviceClass != 0;
        Take(props, "UUIDs", o.uuids);
    } else if (iface == kServiceIface) {
        o.service = true;
        if (Take(props, "UUID", o.uuid)) o.uuidKey = UuidKey(o.uuid);
        if (Take(props, "Device", parent)) o.parent = parent;
    } else if (iface == kCharacteristicIface) {
        o.characteristic = true;
        if (Take(props, "UUID", o.uuid)) o.uuidKey = UuidKey(o.uuid);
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
        // While BlueZ has switches of ours to answer, what it says of Powered is older than the
        // last switch (a quick off and on would read as off again).
        if (changedIface == kAdapterIface && path == adapter_ && powerSwitches_ > 0)
            o.powered = wasPowered;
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
                // The serial module's notifications are serial bytes, whoever subscribed.
                if (link.serialPath == path && !value.empty()) {
                    ReportLocked(id, link.ticket,
                                 [id = id, value](RadioEvents& e) { e.SerialReceived(id, value); });
                }
                for (const Subscription& s : link.subscriptions) {
                    if (s.path != path) continue;
                    ReportLocked(id, link.ticket,
                                 [id = id, ref = s.sub.ref, value](RadioEvents& e) {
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
        // A classic link stands on its stream, whatever BlueZ says of the device's connection.
        if (!link.lowEnergy) continue;
        const Object& d = it->second;
        if (link.state == LinkState::Connecting) {
            // What BlueZ says while it disconnects the device for a closed link is not this
            // attempt's (StartConnect runs again after).
            if (auto q = queues_.find(link.path); q != queues_.end() && q->second.closes > 0)
                continue;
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
    link.serialPath.clear();
    ReportLocked(linkId, link.ticket,
                 [linkId, reason](RadioEvents& e) { e.ConnectionFailed(linkId, reason); });
}

void BluezRadio::ConnectedLocked(int linkId, Link& link) {
    link.state = LinkState::Connected;
    ReportLocked(linkId, link.ticket, [linkId](RadioEvents& e) { e.Connected(linkId); });
    // A reconnection listens again to everything the link listened to.
    for (const Subscription& s : link.subscriptions) {
        QueueGattLocked(link, GattRequest{GattKind::Subscribe, linkId, link.ticket, s.sub.ref, {}});
    }
    // A serial module's notifications carry its serial bytes: the link listens to them always.
    link.serialPath = SerialPathLocked(link.path);
    if (!link.serialPath.empty()) {
        QueueGattLocked(link, GattRequest{GattKind::Listen,
                                          linkId,
                                          link.ticket,
                                          {kSerialCharacteristic, kSerialService},
                                          {}});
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
    for (auto it = scans_.begin(); it != scans_.end();) {
        if (!all && it->second.due > now) {
            ++it;
            continue;
        }
        // The devices heard, of the scan's kind (one discovery may have heard both).
        std::vector<NearbyDevice> heard;
        for (const auto& [path, o] : objects_) {
            if (OnAdapterLocked(o) && o.rssi && o.classic != it->second.lowEnergy)
                heard.push_back({DeviceLabel(o), o.address, *o.rssi, o.uuids});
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
            if (!link.path.empty() && link.lowEnergy) cancel.push_back(link.path);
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
                               " (BlueZ knows no device of that name; " +
                               (link.lowEnergy ? "scan first)" : "pair it first)"));
            return;
        }
        link.path = path;
        if (!link.lowEnergy) return StartStreamLocked(linkId, link);
        // A link that closed has BlueZ disconnect the device first; this attempt follows once it
        // has (CloseEndedLocked), rather than take a connection about to go.
        if (auto q = queues_.find(path); q != queues_.end() && q->second.closes > 0) return;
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
    const UuidKey serviceKey(ref.serviceUuid);
    const UuidKey characteristicKey(ref.uuid);
    for (const auto& [path, s] : objects_) {
        if (!s.service || s.parent != link.path || s.uuidKey != serviceKey) continue;
        serviceFound = true;
        for (const auto& [cpath, c] : objects_) {
            if (c.characteristic && c.parent == path && c.uuidKey == characteristicKey)
                return cpath;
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
            if (request.closing) {
                // Its link has closed: it goes out while BlueZ still has the device.
                auto d = objects_.find(devicePath);
                if (d != objects_.end() && d->second.device && objects_.count(request.path)) {
                    path = request.path;
                    device = request.device;
                } else if (request.kind == GattKind::Close) {
                    CloseEndedLocked(devicePath);
                }
                continue;
            }
            auto it = links_.find(request.linkId);
            if (it == links_.end() || it->second.ticket != request.ticket ||
                it->second.state != LinkState::Connected)
                continue;
            Link& link = it->second;
            path = ResolveLocked(request.linkId, link, request.ref);
            if (request.kind == GattKind::Subscribe) {
                GattSubscription wanted(request.ref);
                auto s = std::find_if(link.subscriptions.begin(), link.subscriptions.end(),
                                      [&](const Subscription& x) { return x.sub.SameAs(wanted); });
                if (path.empty()) {
                    if (s != link.subscriptions.end()) link.subscriptions.erase(s);
                } else if (s == link.subscriptions.end()) {
                    link.subscriptions.push_back({std::move(wanted), path});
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
        case GattKind::Subscribe:
        case GattKind::Listen: {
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
        case GattKind::Close: {
            auto call = proxy.createMethodCall(kDeviceIface, "Disconnect");
            proxy.callMethod(
                call,
                [this, devicePath](sdbus::MethodReply&, const sdbus::Error*) {
                    {
                        std::lock_guard lock(mutex_);
                        CloseEndedLocked(devicePath);
                    }
                    FinishGatt(devicePath);
                },
                timeout);
            break;
        }
    }
}

void BluezRadio::CloseEndedLocked(const std::string& devicePath) {
    DeviceQueue& queue = queues_[devicePath];
    if (queue.closes > 0) --queue.closes;
    if (queue.closes > 0) return;
    // BlueZ has disconnected the device (its signals came before the answer): the attempts that
    // waited for that connect now.
    for (const auto& [id, link] : links_) {
        if (link.state == LinkState::Connecting && link.lowEnergy && link.path == devicePath) {
            PostLocked([this, id = id, ticket = link.ticket] { StartConnect(id, ticket); });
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

// ---- Serial ----

std::string BluezRadio::SerialPathLocked(const std::string& devicePath) const {
    for (const auto& [path, s] : objects_) {
        if (!s.service || s.parent != devicePath || s.uuidKey != kSerialServiceId) continue;
        for (const auto& [cpath, c] : objects_) {
            if (c.characteristic && c.parent == path && c.uuidKey == kSerialCharacteristicId)
                return cpath;
        }
    }
    return {};
}

void BluezRadio::StartStreamLocked(int linkId, Link& link) {
    const Object& d = objects_[link.path];
    if (!d.paired) {
        FailLinkLocked(linkId, link,
                       "Cannot connect to " + link.device +
                           " (not paired: pair it first, e.g. with bluetoothctl)");
        return;
    }
    if (d.address.empty()) {
        FailLinkLocked(linkId, link,
                       "Cannot connect to " + link.device + " (BlueZ gives no address for it)");
        return;
    }
    const auto left = std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(link.deadline - Clock::now()),
        std::chrono::milliseconds(1));
    StreamConnector connector = connector_ ? connector_ : Rfcomm::SerialPortConnector(cancelFd_);
    const std::uint64_t ticket = link.ticket;
    Opening& opening = openings_[ticket];
    try {
        // The worker hands its result over under mutex_, so it can only do so once this returns.
        opening.worker = std::thread(
            [this, connector = std::move(connector), address = d.address, left, linkId, ticket] {
                StreamOpening result;
                try {
                    result = connector(address, left);
                } catch (const std::exception& e) {
                    result = {-1, e.what()};
                } catch (...) {
                    result = {-1, "the stream connector failed"};
                }
                if (result.fd < 0 && result.error.empty()) result.error = "no stream";
                std::lock_guard lock(mutex_);
                auto it = openings_.find(ticket);
                if (it == openings_.end()) {
                    // The radio closed while this ran.
                    if (result.fd >= 0) ::close(result.fd);
                    return;
                }
                it->second.done = true;
                it->second.result = std::move(result);
                PostLocked([this, linkId, ticket] { AdoptStream(linkId, ticket); });
            });
    } catch (const std::system_error& e) {
        openings_.erase(ticket);
        FailLinkLocked(linkId, link,
                       "Cannot connect to " + link.device +
                           " (no thread to open its stream: " + e.what() + ")");
    }
}

void BluezRadio::AdoptStream(int linkId, std::uint64_t ticket) {
    std::thread worker;
    StreamOpening result;
    {
        std::lock_guard lock(mutex_);
        auto it = openings_.find(ticket);
        if (it == openings_.end() || !it->second.done) return;
        worker = std::move(it->second.worker);
        result = std::move(it->second.result);
        openings_.erase(it);
    }
    // It has handed its result over and is only returning.
    if (worker.joinable()) worker.join();
    std::lock_guard lock(mutex_);
    auto it = links_.find(linkId);
    if (it == links_.end() || it->second.ticket != ticket ||
        it->second.state != LinkState::Connecting) {
        // Disconnected, timed out or failed meanwhile: nobody wants the stream.
        if (result.fd >= 0) ::close(result.fd);
        return;
    }
    Link& link = it->second;
    if (result.fd < 0) {
        FailLinkLocked(linkId, link,
                       "Cannot connect to " + link.device + " (" + result.error + ")");
        return;
    }
    // Whatever the connector gave, the bus thread must never block on it.
    const int flags = ::fcntl(result.fd, F_GETFL);
    if (flags < 0 || ::fcntl(result.fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
        ::fcntl(result.fd, F_SETFD, FD_CLOEXEC) < 0) {
        const std::string why = std::strerror(errno);
        ::close(result.fd);
        FailLinkLocked(linkId, link, "Cannot connect to " + link.device + " (" + why + ")");
        return;
    }
    CloseStreamLocked(linkId);
    Stream& stream = streams_[linkId];
    stream.ticket = ticket;
    stream.fd = result.fd;
    stream.device = link.device;
    link.state = LinkState::Connected;
    ReportLocked(linkId, ticket, [linkId](RadioEvents& e) { e.Connected(linkId); });
}

void BluezRadio::CloseStreamLocked(int linkId) {
    auto it = streams_.find(linkId);
    if (it == streams_.end()) return;
    ::close(it->second.fd);
    streams_.erase(it);
}

void BluezRadio::PollStreamsLocked(std::vector<pollfd>& fds, std::vector<int>& linkIds) {
    for (auto it = streams_.begin(); it != streams_.end();) {
        auto link = links_.find(it->first);
        if (link == links_.end() || link->second.ticket != it->second.ticket ||
            link->second.state != LinkState::Connected) {
            // Disconnected, or failed (adapter off, device gone): no report, the board sees EOF.
            // What was sent just before goes out first, as far as the socket takes it now.
            SendPendingLocked(it->second);
            ::close(it->second.fd);
            it = streams_.erase(it);
            continue;
        }
        const short events = it->second.pending.empty() ? POLLIN : POLLIN | POLLOUT;
        fds.push_back({it->second.fd, events, 0});
        linkIds.push_back(it->first);
        ++it;
    }
}

void BluezRadio::ServeStreams(const std::vector<pollfd>& fds, const std::vector<int>& linkIds) {
    constexpr std::size_t kFirst = 2;  // after the bus and the wake fd
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < linkIds.size() && kFirst + i < fds.size(); ++i) {
        const pollfd& p = fds[kFirst + i];
        if (!p.revents) continue;
        const int linkId = linkIds[i];
        auto s = streams_.find(linkId);
        auto l = links_.find(linkId);
        if (s == streams_.end() || s->second.fd != p.fd || l == links_.end() ||
            l->second.ticket != s->second.ticket || l->second.state != LinkState::Connected)
            continue;
        Stream& stream = s->second;
        Link& link = l->second;
        // Reads first: what the board sent before it closed arrives before the failure.
        if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            std::uint8_t buffer[16384];
            const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n > 0) {
                ReportLocked(linkId, link.ticket,
                             [linkId, bytes = std::vector<std::uint8_t>(buffer, buffer + n)](
                                 RadioEvents& e) { e.SerialReceived(linkId, bytes); });
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                const std::string why = n == 0 ? "it closed the connection" : std::strerror(errno);
                FailLinkLocked(linkId, link, "Lost " + link.device + " (" + why + ")");
                CloseStreamLocked(linkId);
                continue;
            }
        }
        if (p.revents & POLLOUT) WriteStreamLocked(linkId, stream);
    }
}

int BluezRadio::SendPendingLocked(Stream& stream) {
    while (!stream.pending.empty()) {
        std::vector<std::uint8_t>& front = stream.pending.front();
        const ssize_t n = ::send(stream.fd, front.data() + stream.sent, front.size() - stream.sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return errno;
        }
        stream.sent += static_cast<std::size_t>(n);
        stream.backlog -= static_cast<std::size_t>(n);
        if (stream.sent < front.size()) continue;
        ReportLocked(0, 0, [device = stream.device, bytes = std::move(front)](RadioEvents& e) {
            e.PeerWrite(device, "", bytes);
        });
        stream.pending.pop_front();
        stream.sent = 0;
    }
    return 0;
}

bool BluezRadio::WriteStreamLocked(int linkId, Stream& stream) {
    const int error = SendPendingLocked(stream);
    if (error == 0) return true;
    auto l = links_.find(linkId);
    if (l != links_.end())
        FailLinkLocked(linkId, l->second,
                       "Lost " + stream.device + " (" + std::strerror(error) + ")");
    CloseStreamLocked(linkId);
    return false;
}

std::string DescribeBluezRadio(const Radio& radio) {
    const auto* bluez = dynamic_cast<const BluezRadio*>(&radio);
    if (!bluez) return radio.Kind();
    return "bluez " + bluez->AdapterName() + " (" + bluez->AdapterAddress() + ")";
}

std::unique_ptr<Radio> MakeBluezRadio(const std::string&) {
    auto radio = std::make_unique<BluezRadio>();
    // Asked for by name, a switched-off adapter is refused as a missing one is: a ride on it would
    // wait for a trainer link that cannot start.
    if (!radio->Enabled()) {
        throw BluetoothError(std::string(kNoAdapter) + " (the adapter " + radio->AdapterName() +
                             " is switched off)");
    }
    return radio;
}

// A powered adapter is what the player rides with when there is one: `auto` asks BlueZ before it
// falls back to the sim radio.
TARNIVO_RADIO(
    bluez,
    .description =
        "the Low-Energy devices and paired classic serial boards of this computer's Bluetooth "
        "adapter, through BlueZ on the system bus; picked by auto when a powered adapter answers",
    .make = MakeBluezRadio, .probe = [] { return BluezRadio::Probe(); }, .autoOrder = 100,
    .describe = DescribeBluezRadio)

}  // namespace Tarnivo
