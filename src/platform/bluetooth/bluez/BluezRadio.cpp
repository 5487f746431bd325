// The radio opening and closing, and the package's calls: each takes the mirror's lock, reads or
// queues work for the radio's thread, and returns. The backend's registration.
#include "platform/bluetooth/bluez/BluezRadio.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/bluetooth/bluez/BluezRadioParts.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/log/Log.h"

namespace Tarnivo {

using namespace BluezParts;

namespace {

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
        // The ObjectManager match above has no path filter, so TakeSignal checks those paths
        // itself; here path_namespace keeps other services' property changes out.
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
        // One deadline covers both calls below: with a timeout of 1000 ms, a first answer after
        // 200 ms leaves 800 ms for the list of objects.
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
            // ProxyFor belongs to the bus thread; using it here is possible because that thread
            // has not started yet.
            sdbus::IProxy& root = ProxyFor("/");
            auto objects = root.createMethodCall(kObjectManagerIface, "GetManagedObjects");
            error = AwaitReply(*bus_, root, objects, deadline,
                               [&](sdbus::MethodReply& reply) { ApplyManagedObjects(reply); });
        }
        if (!error.empty()) throw BluetoothError(std::string(kNoAdapter) + " (" + error + ")");
    } catch (const sdbus::Error& e) {
        throw BluetoothError(std::string(kNoAdapter) + " (" + ErrorText(e) + ")");
    }
    // BlueZ may run and answer with no adapter among its objects; ApplyManagedObjects then leaves
    // adapter_ empty.
    if (adapter_.empty()) throw BluetoothError(kNoAdapter);
    // Non-blocking, so that neither a wake-up from a package call nor reading the count back can
    // hold up its thread.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    cancelFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || cancelFd_ < 0) {
        // The destructor does not run for a constructor that throws, so whichever descriptor was
        // made is closed here.
        if (wakeFd_ >= 0) ::close(wakeFd_);
        if (cancelFd_ >= 0) ::close(cancelFd_);
        throw BluetoothError("Cannot start the BlueZ radio's thread");
    }
    // Started last: from here on the mirror, the bus and the descriptors are used by Loop too.
    thread_ = std::thread([this] { Loop(); });
}

// The order matters. The bus thread ends first, having sent the writes of closed links; then the
// workers opening streams are cancelled and joined; then the streams are closed; and the D-Bus
// objects go last, when no other thread can use them.
BluezRadio::~BluezRadio() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            // Loop goes on past stop_ while writes or disconnects of closed links are unfinished;
            // stopBy_ bounds that wait, so a device that does not answer cannot hold up the exit
            // for longer than kCloseTimeout plus the step in progress.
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
        // Taken out under the lock but joined without it: a worker needs mutex_ to hand over its
        // result, so joining while holding it would deadlock. A worker that gets the lock after
        // this finds its ticket missing and closes its own socket.
        openings.swap(openings_);
    }
    for (auto& [ticket, opening] : openings) {
        if (opening.worker.joinable()) opening.worker.join();
        // A result that was handed over but not yet adopted by a link still holds an open socket.
        if (opening.result.fd >= 0) ::close(opening.result.fd);
    }
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, stream] : streams_) {
            // Gives bytes queued just before the exit a last chance; the send does not block, so
            // what the socket will not take now is dropped.
            SendPendingLocked(stream);
            ::close(stream.fd);
        }
        streams_.clear();
    }
    // The thread is gone: what is left is this thread's to take down, calls before the bus.
    proxies_.clear();
    // Signal matches and proxies refer to the connection, so they must be gone before it is.
    matches_.clear();
    bus_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (cancelFd_ >= 0) ::close(cancelFd_);
}

// Holds for scans started from now on; a running scan keeps the end time StartScan gave it.
void BluezRadio::SetScanLength(std::chrono::milliseconds length) {
    std::lock_guard lock(mutex_);
    scanLength_ = length;
}

// Used by classic attempts whose stream opening starts after this. An empty connector brings back
// the RFCOMM one, as StartStreamLocked falls back to it.
void BluezRadio::SetStreamConnector(StreamConnector connector) {
    std::lock_guard lock(mutex_);
    connector_ = std::move(connector);
}

// Opens a complete radio, thread included, and destroys it again. Whatever the constructor throws
// means "does not answer", and so does an adapter that is there but switched off.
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
    // Needs mutex_ held. Tasks run on the bus thread in the order posted, without the lock. The
    // write makes wakeFd_ readable, and it stays so until Loop reads it, so a post made just
    // before the thread sleeps still wakes it. An empty task serves to wake the thread alone.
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
    // Sent by the next Flush on the bus thread. A ticket other than 0 ties the report to that
    // connect attempt, and 0 sends it whatever became of the link. Nothing is woken here, so a
    // caller on another thread must post a task as well.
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
    // Set after FailEverythingLocked and before the bus hears of it, so Enabled, StartScan and
    // Connect follow the new state as soon as the lock is released.
    it->second.powered = on;
    // Counts switches BlueZ has yet to answer; while it is above 0, TakeSignal keeps this value of
    // powered over the one in a signal.
    ++powerSwitches_;
    PostLocked([this, on, adapter = adapter_] {
        sdbus::IProxy& proxy = ProxyFor(adapter);
        auto call = proxy.createMethodCall(kPropertiesIface, "Set");
        call << std::string(kAdapterIface) << std::string("Powered") << sdbus::Variant(on);
        proxy.callMethod(
            call,
            [this, on, adapter](sdbus::MethodReply&, const sdbus::Error* e) {
                std::lock_guard lock(mutex_);
                // Counted down on failure as well, or later changes of Powered made outside the
                // game would be ignored for good.
                --powerSwitches_;
                if (!e) return;
                Log::Warning(std::string("Bluetooth: bluez radio: cannot switch the adapter ") +
                             (on ? "on" : "off") + ": " + ErrorText(*e));
                // BlueZ kept the adapter as it was.
                auto a = objects_.find(adapter);
                // Looked up by the path captured with the call, because adapter_ may have changed
                // while BlueZ was answering.
                if (a != objects_.end()) a->second.powered = !on;
            },
            Micros(kCallTimeout));
    });
}

// objects_ holds the devices of every adapter BlueZ lists; a device's parent is the path in its
// Adapter property. Without a chosen adapter no device matches.
bool BluezRadio::OnAdapterLocked(const Object& device) const {
    return device.device && !adapter_.empty() && device.parent == adapter_;
}

std::vector<NearbyDevice> BluezRadio::PairedDevices() const {
    std::lock_guard lock(mutex_);
    std::vector<NearbyDevice> out;
    for (const auto& [path, o] : objects_) {
        if (!OnAdapterLocked(o) || !o.paired) continue;
        // The strength is 0 when the mirror holds no RSSI, as for a bonded device that is out of
        // reach.
        out.push_back({o.name.empty() ? o.alias : o.name, o.address, o.rssi.value_or(0)});
    }
    return out;
}

bool BluezRadio::StartScan(int linkId, bool lowEnergy) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(adapter_);
    if (busLost_ || it == objects_.end() || !it->second.powered || scans_.count(linkId))
        return false;
    // Each link's scan has its own end, but all share one BlueZ discovery: UpdateDiscovery starts
    // it for the first scan and stops it when scans_ is empty.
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
    // Each attempt gets a new ticket. Answers, worker results, queued requests and reports carry
    // the ticket they were made for and are dropped when it no longer matches, so a late failure
    // of an old attempt cannot end the new one.
    link.ticket = nextTicket_++;
    link.state = LinkState::Connecting;
    link.device = deviceName;
    link.path.clear();
    link.lowEnergy = lowEnergy;
    link.serialPath.clear();
    link.deadline = Clock::now() + connectTimeout_;
    // The subscriptions themselves stay, as ConnectedLocked queues them again. Their paths are
    // cleared because PumpGatt resolves each one anew in the next connection.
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
            // Queued reads and subscribes of this link are left unmarked; PumpGatt discards them
            // when it finds the link gone. Writes with an older ticket belong to an earlier
            // connection and go the same way.
            if (r.linkId != linkId || r.ticket != it->second.ticket || r.kind != GattKind::Write)
                continue;
            // (A not-found report made here is dropped: the link is gone when it would be sent.)
            r.path = ResolveLocked(linkId, it->second, r.ref);
            // The name is copied into the request, since the link that holds it is erased below
            // and PeerWrite still needs it.
            r.device = device;
            r.closing = !r.path.empty();
        }
    }
    // Erasing the link is also what silences it: Flush drops its ticketed reports still in the
    // queue. Its subscriptions go too, so a later Connect under this id starts with none, unlike
    // one after a lost connection.
    links_.erase(it);
    // A classic link's stream is closed by the bus thread, which owns it; BlueZ keeps the device.
    if (!lowEnergy) return PostLocked([] {});
    // StartConnect had not found the device yet, so BlueZ was not asked for anything that would
    // need undoing.
    if (path.empty()) return;
    // BlueZ has one connection per device for all links, so it stays up while another link uses or
    // awaits it.
    for (const auto& [id, other] : links_) {
        if (other.path == path && other.state != LinkState::Idle) return;
    }
    // Queued behind the writes kept above: after writes A and B the queue runs A, B, Close, each
    // once the one before is answered. The path is the device's own, not a characteristic's.
    GattRequest close{GattKind::Close, linkId, 0, {}, {}};
    close.closing = true;
    close.path = path;
    close.device = device;
    queues_[path].requests.push_back(std::move(close));
    // While this is above 0, new attempts on the device wait for CloseEndedLocked rather than take
    // over a connection that is about to end.
    ++queues_[path].closes;
    PostLocked([this, path] { PumpGatt(path); });
}

void BluezRadio::SendSerial(int linkId, std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::lock_guard lock(mutex_);
    auto it = links_.find(linkId);
    // Bytes for a link that is not connected are dropped without an error; its owner learns of the
    // loss through ConnectionFailed.
    if (it == links_.end() || it->second.state != LinkState::Connected) return;
    Link& link = it->second;
    if (!link.lowEnergy) {
        auto s = streams_.find(linkId);
        // A stream left from an earlier attempt may still be in the map until the bus thread reaps
        // it; it must not get this connection's bytes.
        if (s == streams_.end() || s->second.ticket != link.ticket) return;
        Stream& stream = s->second;
        // A message is taken whole or refused whole. backlog counts the bytes accepted but not yet
        // taken by the socket, so a stalled device cannot make the queue grow without end.
        if (stream.backlog + bytes.size() > kMaxSerialBacklog) {
            throw BluetoothError("Cannot send: " + link.device + " takes no more bytes (" +
                                 std::to_string(stream.backlog) + " wait to go out)");
        }
        stream.backlog += bytes.size();
        stream.pending.push_back(std::move(bytes));
        // Wakes the bus thread so that its next poll also waits for this socket to become
        // writable.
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
    // The last chunk holds the rest: were kSerialChunk 20, 45 bytes would go as 20, 20 and 5. All
    // chunks are queued under one lock, so no other request for the device gets between them.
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
    // The 0 is replaced by QueueGatt with the ticket of the link's current connection; Write and
    // Read rely on the same.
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
            // The search does not stop at the first match: if the device has two services with
            // this UUID, the notifying characteristics of both are taken.
            if (!s.service || s.parent != it->second.path || s.uuidKey != serviceKey) continue;
            found = true;
            for (const auto& [cpath, c] : objects_) {
                if (c.characteristic && c.parent == path &&
                    (HasFlag(c.flags, "notify") || HasFlag(c.flags, "indicate"))) {
                    // Keeps the caller's spelling of the service UUID, which comes back in
                    // CharacteristicChanged; the characteristic's spelling is BlueZ's, as the
                    // caller gave none.
                    wanted.emplace_back(c.uuid, service.uuid);
                }
            }
        }
        // A service that exists but has nothing that notifies gives no report; wanted just stays
        // empty.
        if (!found) {
            ReportLocked(linkId, it->second.ticket, [linkId, uuid = service.uuid](RadioEvents& e) {
                e.ServiceNotFound(linkId, uuid);
            });
            // This is the caller's thread: the task wakes the bus thread, whose Flush sends the
            // report.
            PostLocked([] {});
            return;
        }
    }
    // Outside the lock, because Subscribe takes mutex_ itself through QueueGatt.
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
        // Subscriptions are recorded when PumpGatt takes the request, so two quick calls for one
        // characteristic can both be queued; the second then updates the recorded one instead of
        // adding another.
        const bool known = std::any_of(link.subscriptions.begin(), link.subscriptions.end(),
                                       [&](const Subscription& s) { return s.sub.SameAs(wanted); });
        if (known) return;
    }
    QueueGattLocked(link, std::move(request));
}

std::vector<GattServiceRef> BluezRadio::ServicesLocked(const std::string& devicePath) const {
    std::vector<GattServiceRef> out;
    for (const auto& [path, s] : objects_) {
        // The mirror is flat and joined through parent paths: a service's parent is its device, a
        // characteristic's parent its service.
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

// Gives, for example, "bluez hci0" followed by the adapter's address in parentheses. A radio of
// another class gets its own kind instead.
std::string DescribeBluezRadio(const Radio& radio) {
    const auto* bluez = dynamic_cast<const BluezRadio*>(&radio);
    if (!bluez) return radio.Kind();
    return "bluez " + bluez->AdapterName() + " (" + bluez->AdapterAddress() + ")";
}

// The argument is ignored: the entry below declares none, so RadioRegistry::Parse refuses a text
// after the name. A missing adapter already throws from the constructor.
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
