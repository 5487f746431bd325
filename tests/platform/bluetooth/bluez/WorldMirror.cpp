#include "WorldMirror.h"

#include <poll.h>
#include <sdbus-c++/sdbus-c++.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "support/BluezNames.h"

namespace Tarnivo {

namespace {

using namespace Testing::BluezNames;
constexpr const char* kMirrorIface = "org.tarnivo.WorldMirror";
// A classic serial board's Class of Device (uncategorised, as the common modules report it).
constexpr std::uint32_t kClassicClass = 0x1F00;

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for a negative char value.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A UUID as BlueZ spells it: the 128-bit form in lower case.
std::string BluezUuid(const std::string& uuid) {
    // Text that CanonicalUuid gives no form for is kept as it stands, only lowered, so the result
    // is empty only if the input is.
    const std::string canonical = CanonicalUuid(uuid);
    return Lower(canonical.empty() ? uuid : canonical);
}

// Four lower-case hex digits, as the object paths need: 26 gives "001a". The mask keeps larger
// numbers to four digits, so 65537 gives "0001" and the text with its terminator fits the buffer.
std::string Hex4(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", n & 0xFFFF);
    return text;
}

// The calls from the stand-in back to the mirror, made while the stand-in's caller waits. An error
// of the mirror's (a BlueZ error name) goes back to that caller unchanged.
std::string CallMirror(const std::string& method, const std::string& signature,
                       const std::string& args) {
    return std::string("self.connection.call_blocking('") + WorldMirror::kName + "', '" +
           WorldMirror::kPath + "', '" + kMirrorIface + "', '" + method + "', '" + signature +
           "', [" + args + "], timeout=20)";
}

const std::string kConnectCode =
    "if self.props['org.bluez.Device1']['Connected']:\n"
    "    raise dbus.exceptions.DBusException('Already Connected',\n"
    "                                        name='org.bluez.Error.AlreadyConnected')\n" +
    CallMirror("Connect", "o", "dbus.ObjectPath(self.path)") +
    "\n"
    "self.Set('org.bluez.Device1', 'Connected', dbus.Boolean(True, variant_level=1))\n"
    "self.Set('org.bluez.Device1', 'ServicesResolved', dbus.Boolean(True, variant_level=1))\n";

const std::string kDisconnectCode =
    "if not self.props['org.bluez.Device1']['Connected']:\n"
    "    raise dbus.exceptions.DBusException('Not Connected',\n"
    "                                        name='org.bluez.Error.NotConnected')\n" +
    CallMirror("Disconnect", "o", "dbus.ObjectPath(self.path)") +
    "\n"
    "self.Set('org.bluez.Device1', 'Connected', dbus.Boolean(False, variant_level=1))\n"
    "self.Set('org.bluez.Device1', 'ServicesResolved', dbus.Boolean(False, variant_level=1))\n";

const std::string kReadCode =
    "ret = " + CallMirror("Read", "o", "dbus.ObjectPath(self.path)") + "\n";

// Of WriteValue's two arguments only the bytes, args[0], are forwarded; the options dictionary
// stays behind.
const std::string kWriteCode =
    CallMirror("Write", "oay", "dbus.ObjectPath(self.path), args[0]") + "\n";

// The device is heard with this RSSI, or no longer heard: BlueZ then drops the property (its
// invalidation is signalled), which Set cannot do.
constexpr const char* kHearIface = "org.tarnivo.WorldMirror.Device";
// args[0] is the RSSI and args[1] tells whether the device is heard; when it is false the number
// is ignored. Not heard with no RSSI present emits nothing, so repeating that call is harmless.
const std::string kHearCode =
    "props = self.props['org.bluez.Device1']\n"
    "if args[1]:\n"
    "    props['RSSI'] = dbus.Int16(args[0], variant_level=1)\n"
    "    self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as',\n"
    "                    ['org.bluez.Device1', dbus.Dictionary({'RSSI': props['RSSI']}, "
    "signature='sv'),\n"
    "                     dbus.Array([], signature='s')])\n"
    "elif 'RSSI' in props:\n"
    "    del props['RSSI']\n"
    "    self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as',\n"
    "                    ['org.bluez.Device1', dbus.Dictionary({}, signature='sv'),\n"
    "                     dbus.Array(['RSSI'], signature='s')])\n";

const std::string kStartNotifyCode =
    "self.Set('org.bluez.GattCharacteristic1', 'Notifying', dbus.Boolean(True, variant_level=1))\n";
const std::string kStopNotifyCode =
    "self.Set('org.bluez.GattCharacteristic1', 'Notifying', dbus.Boolean(False, "
    "variant_level=1))\n";

using MockMethods = std::vector<sdbus::Struct<std::string, std::string, std::string, std::string>>;
using Props = std::map<std::string, sdbus::Variant>;

}  // namespace

// Gathers what a peer emits while the mirror calls it: notifications become pushes of Value.
class WorldMirror::Collect : public PeerOutput {
  public:
    // Lives on the stack of a method that holds the mutex, which is why it may append to the
    // mirror's queue and the device's buffer without locking.
    Collect(WorldMirror& mirror, Device& device) : mirror_(mirror), device_(device) {}

    using PeerOutput::Notify;
    // Finds the object path by service and characteristic UUID together, since the same
    // characteristic may occur in two services. The first match is used, and a notification that
    // matches none is dropped.
    void Notify(const UuidKey& service, const UuidKey& characteristic,
                std::span<const std::uint8_t> bytes) override {
        const std::vector<std::uint8_t> value(bytes.begin(), bytes.end());
        for (const Characteristic& c : device_.characteristics) {
            if (!SameUuid(c.service->uuid, service.Text()) ||
                !SameUuid(c.characteristic->uuid, characteristic.Text()))
                continue;
            // Path and bytes are captured by value because the push runs later, without the mutex
            // and after the peer's span may be gone.
            mirror_.pushes_.push_back([path = c.path, value](WorldMirror& m) {
                m.SetProperty(path, kCharIface, "Value", sdbus::Variant(value));
            });
            return;
        }
    }
    // A Low-Energy peer's serial bytes go out as notifications of its serial characteristic too;
    // a classic one's on its stream.
    void SendSerial(std::vector<std::uint8_t> bytes) override {
        // Bytes are only buffered here; ServeStreamLocked sends them. Without an open stream they
        // are discarded.
        if (device_.stream >= 0) {
            device_.outgoing.insert(device_.outgoing.end(), bytes.begin(), bytes.end());
        }
    }

  private:
    WorldMirror& mirror_;
    Device& device_;
};

WorldMirror::WorldMirror(VirtualPeerWorld& world, std::string busAddress)
    : world_(world), address_(std::move(busAddress)) {}

WorldMirror::~WorldMirror() {
    Stop();
}

// Seconds since Start, the time scale handed to the peers: 2,500,000,000 ns after Start gives 2.5.
// The steady clock keeps it from jumping when the wall clock is set.
double WorldMirror::Now() const {
    return static_cast<double>(SteadyNs() - startNs_) * 1e-9;
}

void WorldMirror::Start() {
    startNs_ = SteadyNs();
    push_ = sdbus::createSessionBusConnectionWithAddress(address_);
    serve_ = sdbus::createSessionBusConnectionWithAddress(address_);
    serve_->requestName(kName);
    object_ = sdbus::createObject(*serve_, kPath);
    object_->registerMethod("Connect")
        .onInterface(kMirrorIface)
        .implementedAs([this](const sdbus::ObjectPath& path) { OnConnect(path); });
    object_->registerMethod("Disconnect")
        .onInterface(kMirrorIface)
        .implementedAs([this](const sdbus::ObjectPath& path) { OnDisconnect(path); });
    object_->registerMethod("Read")
        .onInterface(kMirrorIface)
        .implementedAs([this](const sdbus::ObjectPath& path) { return OnRead(path); });
    object_->registerMethod("Write")
        .onInterface(kMirrorIface)
        .implementedAs([this](const sdbus::ObjectPath& path, const std::vector<std::uint8_t>& b) {
            OnWrite(path, b);
        });
    object_->finishRegistration();
    const std::string adapterChanges = std::string("type='signal',interface='") + kPropsIface +
                                       "',member='PropertiesChanged',path='" + kAdapterPath + "'";
    // The handler runs on the serving thread, from processPendingRequest, so changes signalled
    // before that thread starts wait in the connection.
    matches_.push_back(
        serve_->addMatch(adapterChanges, [this](sdbus::Message& m) { OnAdapterChanged(m); }));
    {
        std::lock_guard lock(mutex_);
        for (const auto& p : world_.Peers()) {
            auto d = std::make_unique<Device>();
            d->peer = p.get();
            std::string address = p->Address();
            for (char& c : address) c = c == ':' ? '_' : static_cast<char>(std::toupper(c));
            d->path = std::string(kAdapterPath) + "/dev_" + address;
            devices_.push_back(std::move(d));
        }
        ReviewLocked(0);
    }
    // Runs on the caller's thread, before the push thread exists, so devices known at time 0 are
    // on the bus when Start returns. An error here reaches Start's caller instead of Failure.
    RunPushes();
    // Must exist before the serving thread starts, since that thread polls it.
    wakeServe_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    serveThread_ = std::thread([this] { Serve(); });
    pushThread_ = std::thread([this] { Pushing(); });
}

// May be called again, as the destructor does: joined threads are no longer joinable and closed
// descriptors are set to -1, so nothing is joined or closed twice.
void WorldMirror::Stop() {
    // The pusher first: a push may wait on the stand-in, which may wait on the server.
    stopPush_.store(true);
    if (pushThread_.joinable()) pushThread_.join();
    stopServe_.store(true);
    if (serveThread_.joinable()) {
        const std::uint64_t one = 1;
        // Wakes the serving thread out of poll at once. Nothing reads the counter, so the
        // descriptor stays readable even if the write comes just before the poll.
        [[maybe_unused]] ssize_t n = ::write(wakeServe_, &one, sizeof one);
        serveThread_.join();
    }
    {
        std::lock_guard lock(mutex_);
        const double t = Now();
        for (auto& d : devices_) {
            if (d->connected) d->peer->OnDisconnected(t);
            d->connected = false;
            if (d->stream >= 0) ::close(d->stream);
            d->stream = -1;
        }
        // Pushes still queued are dropped, as the connection they would use is about to go.
        pushes_.clear();
    }
    // The matches and the object go before the connection they were made on, and the proxies
    // before theirs, because each refers to its connection.
    matches_.clear();
    object_.reset();
    serve_.reset();
    proxies_.clear();
    push_.reset();
    if (wakeServe_ >= 0) ::close(wakeServe_);
    wakeServe_ = -1;
}

// ---- Serving the stand-in's calls ----

void WorldMirror::Serve() {
    while (!stopServe_.load()) {
        try {
            // Drains all queued messages first; polling with some left could sleep while work is
            // already waiting.
            while (serve_->processPendingRequest()) {
            }
            const sdbus::IConnection::PollData data = serve_->getEventLoopPollData();
            pollfd fds[2] = {{data.fd, data.events, 0}, {wakeServe_, POLLIN, 0}};
            int timeout = data.getPollTimeout();
            // No timeout (-1) or a long one becomes 100 ms, while a shorter one such as 20 is
            // kept, so the stop flag is looked at ten times a second or more.
            if (timeout < 0 || timeout > 100) timeout = 100;
            ::poll(fds, 2, timeout);
        } catch (const sdbus::Error& e) {
            return Fail("serving the stand-in", e);  // the bus went away: nothing more to serve
        }
    }
}

WorldMirror::Device* WorldMirror::DeviceAtLocked(const std::string& path) {
    for (auto& d : devices_) {
        if (d->path == path && d->added) return d.get();
    }
    throw sdbus::Error("org.freedesktop.DBus.Error.UnknownObject", "no device at " + path);
}

// Needs the mutex held, for the returned pointers as well as the search. No check for an announced
// device is needed, since characteristics are filled in only when the device is added.
std::pair<WorldMirror::Device*, const WorldMirror::Characteristic*>
WorldMirror::CharacteristicAtLocked(const std::string& path) {
    for (auto& d : devices_) {
        for (const Characteristic& c : d->characteristics) {
            if (c.path == path) return {d.get(), &c};
        }
    }
    throw sdbus::Error("org.freedesktop.DBus.Error.UnknownObject", "no characteristic at " + path);
}

void WorldMirror::OnConnect(const std::string& path) {
    std::lock_guard lock(mutex_);
    Device& d = *DeviceAtLocked(path);
    const double t = Now();
    VirtualPeer& peer = *d.peer;
    // BlueZ's answers: a switched-off adapter, a device out of range or refusing (the attempt is
    // aborted), a classic device without a profile to connect.
    if (!powered_) throw sdbus::Error("org.bluez.Error.NotReady", "Resource Not Ready");
    // The order of the checks decides which error a caller sees: an absent classic device reports
    // the aborted attempt, and only a present one that accepts connections reports the missing
    // profile.
    if (!peer.PresentAt(t) || peer.FailsConnectAt(t))
        throw sdbus::Error("org.bluez.Error.Failed", "le-connection-abort-by-local");
    if (peer.Kind() == PeerKind::Classic)
        throw sdbus::Error("org.bluez.Error.NotAvailable", "br-connection-profile-unavailable");
    if (d.connected) return;
    d.connected = true;
    Collect out(*this, d);
    peer.OnConnected(t, out);
}

void WorldMirror::OnDisconnect(const std::string& path) {
    std::lock_guard lock(mutex_);
    Device& d = *DeviceAtLocked(path);
    if (!d.connected) return;
    d.connected = false;
    d.peer->OnDisconnected(Now());
}

std::vector<std::uint8_t> WorldMirror::OnRead(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto [d, c] = CharacteristicAtLocked(path);
    if (!d->connected) throw sdbus::Error("org.bluez.Error.Failed", "Not connected");
    if (!c->characteristic->read)
        throw sdbus::Error("org.bluez.Error.NotPermitted", "Read not permitted");
    std::optional<std::vector<std::uint8_t>> value =
        d->peer->OnRead(Now(), *c->service, *c->characteristic);
    // The device answers with an ATT error.
    if (!value) throw sdbus::Error("org.bluez.Error.Failed", "Operation failed with ATT error");
    return *value;
}

void WorldMirror::OnWrite(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    {
        std::lock_guard lock(mutex_);
        auto [d, c] = CharacteristicAtLocked(path);
        if (!d->connected) throw sdbus::Error("org.bluez.Error.Failed", "Not connected");
        if (!c->characteristic->write)
            throw sdbus::Error("org.bluez.Error.NotPermitted", "Write not permitted");
        // Notifications the peer answers with go into the queue and reach the bus at a later tick,
        // usually after the write has returned.
        Collect out(*this, *d);
        d->peer->OnWrite(Now(), *c->service, *c->characteristic, bytes, out);
    }
}

StreamOpening WorldMirror::OpenStream(const std::string& address) {
    std::lock_guard lock(mutex_);
    const double t = Now();
    for (auto& dp : devices_) {
        Device& d = *dp;
        // The address is compared as text, so its case must match the peer's. A Low-Energy peer is
        // passed over and ends in the same "Host is down" as an unknown address.
        if (d.peer->Address() != address || d.peer->Kind() != PeerKind::Classic) continue;
        // The errors an RFCOMM connect gives.
        if (!powered_) return {-1, "Network is down"};
        if (!d.peer->PresentAt(t)) return {-1, "Host is down"};
        if (d.peer->FailsConnectAt(t)) return {-1, "Connection refused"};
        if (d.connected) return {-1, "Device or resource busy"};
        int fds[2];
        // Both ends are non-blocking: the mirror reads and writes its end while holding the mutex,
        // so a blocking call would stall every other user.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
            return {-1, std::strerror(errno)};
        // The stream is set and the old buffer emptied before OnConnected, so that bytes the peer
        // sends on connecting are kept for the first tick.
        d.stream = fds[0];
        d.outgoing.clear();
        d.connected = true;
        Collect out(*this, d);
        d.peer->OnConnected(t, out);
        // The second end is the caller's to close; the mirror keeps and closes only the first.
        return {fds[1], ""};
    }
    return {-1, "Host is down"};
}

// Reads before it sends, so a peer's replies to the bytes just read leave in the same tick. Once
// the far end is found closed, unsent replies are discarded.
void WorldMirror::ServeStreamLocked(Device& d, double t) {
    std::uint8_t buffer[4096];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::recv(d.stream, buffer, sizeof buffer, 0);
        if (n > 0) {
            Collect out(*this, d);
            d.peer->OnSerial(t, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)),
                             out);
            continue;
        }
        // Zero means the far end closed. An empty socket or an interrupted call is no fault and is
        // simply tried again at the next tick.
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        break;
    }
    while (!closed && !d.outgoing.empty()) {
        // MSG_NOSIGNAL turns a write to a closed end into an error instead of a signal that would
        // end the process.
        const ssize_t n = ::send(d.stream, d.outgoing.data(), d.outgoing.size(), MSG_NOSIGNAL);
        if (n < 0) {
            closed = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
            break;
        }
        // A send may take only part: with 300 bytes waiting and 200 taken, 100 stay at the front.
        // When the socket is full they wait for the next tick, in order.
        d.outgoing.erase(d.outgoing.begin(), d.outgoing.begin() + n);
    }
    if (!closed) return;
    // The radio closed its end: the board's client went away.
    ::close(d.stream);
    d.stream = -1;
    d.outgoing.clear();
    d.connected = false;
    d.peer->OnDisconnected(t);
}

void WorldMirror::OnAdapterChanged(sdbus::Message& message) {
    try {
        std::string iface;
        Props changed;
        // Only the first two of the signal's arguments are read; the list of invalidated names is
        // not needed.
        message >> iface >> changed;
        auto it = changed.find("Powered");
        if (iface != kAdapterIface || it == changed.end() ||
            !it->second.containsValueOfType<bool>())
            return;
        std::lock_guard lock(mutex_);
        // Only the flag changes here. Links are dropped and RSSI withdrawn by the next review, on
        // the push thread.
        powered_ = it->second.get<bool>();
    } catch (const sdbus::Error&) {
        // Not the adapter's properties as BlueZ sends them: nothing to take in.
    }
}

void WorldMirror::Fail(const std::string& what, const sdbus::Error& e) {
    std::lock_guard lock(mutex_);
    // Keeps the first failure, since later ones tend to follow from it. Fail takes the mutex
    // itself, so it must be called without it.
    if (failure_.empty()) failure_ = what + ": " + e.getName() + ": " + e.getMessage();
}

std::string WorldMirror::Failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

// ---- Pushing the world ----

void WorldMirror::Pushing() {
    // The tick is a pause after the work, so the real period is a tick plus the time the review
    // and pushes took.
    const auto tick = std::chrono::duration<double>(kTickSeconds);
    while (!stopPush_.load()) {
        {
            std::lock_guard lock(mutex_);
            ReviewLocked(Now());
        }
        try {
            RunPushes();
        } catch (const sdbus::Error& e) {
            return Fail("pushing to the stand-in", e);  // it or the bus is gone
        }
        std::this_thread::sleep_for(tick);
    }
}

void WorldMirror::RunPushes() {
    std::vector<Push> pushes;
    {
        std::lock_guard lock(mutex_);
        pushes.swap(pushes_);
    }
    for (Push& p : pushes) p(*this);
}

void WorldMirror::ReviewLocked(double t) {
    for (auto& dp : devices_) {
        Device& d = *dp;
        VirtualPeer& peer = *d.peer;
        const bool present = peer.PresentAt(t);
        const bool paired = peer.PairedAt(t);
        // BlueZ knows a device once heard, and a bonded one always.
        if (!d.added) {
            if (!present && !paired) continue;
            // Queued before any other push for the device, so the object exists when its
            // properties are set. A device once added is never removed.
            AddDeviceLocked(d, t);
        }
        if (paired != d.paired) {
            d.paired = paired;
            pushes_.push_back([path = d.path, paired](WorldMirror& m) {
                m.SetProperty(path, kDeviceIface, "Paired", sdbus::Variant(paired));
            });
        }
        // Comes before Advance and the stream, so a peer that has gone out of range or lost the
        // adapter emits nothing more.
        if (d.connected && (!present || !powered_)) DropLocked(d, t);
        const std::optional<int> rssi =
            present && powered_ ? std::optional<int>(peer.RssiAt(t)) : std::nullopt;
        // Pushes only a change, measured against the value last queued. A new device starts at
        // -79: heard at -60 it gets Hear(-60, true), bonded but absent it gets Hear(0, false), and
        // heard at exactly -79 it needs no call.
        if (rssi != d.rssi) {
            d.rssi = rssi;
            pushes_.push_back([path = d.path, rssi](WorldMirror& m) {
                m.At(path)
                    .callMethod("Hear")
                    .onInterface(kHearIface)
                    .withArguments(static_cast<std::int16_t>(rssi.value_or(0)), rssi.has_value());
            });
        }
        if (d.connected) {
            Collect out(*this, d);
            peer.Advance(t, out);
        }
        // After Advance, so serial bytes produced in this tick are sent in it.
        if (d.stream >= 0) ServeStreamLocked(d, t);
    }
}

void WorldMirror::DropLocked(Device& d, double t) {
    d.connected = false;
    d.peer->OnDisconnected(t);
    // A device with a stream is a classic one, whose Connect is refused on the bus; it was never
    // shown as Connected, so there is no property to take back.
    if (d.stream >= 0) {
        // The link is gone: the radio's end reads the end of its stream.
        ::close(d.stream);
        d.stream = -1;
        d.outgoing.clear();
        return;
    }
    // As BlueZ shows a lost connection: Connected, then ServicesResolved false.
    pushes_.push_back([path = d.path](WorldMirror& m) {
        m.SetProperty(path, kDeviceIface, "Connected", sdbus::Variant(false));
        m.SetProperty(path, kDeviceIface, "ServicesResolved", sdbus::Variant(false));
    });
}

// Fills in the characteristics under the mutex, and queues one push that creates the device and
// then its attributes.
void WorldMirror::AddDeviceLocked(Device& d, double) {
    d.added = true;
    VirtualPeer& peer = *d.peer;
    struct GattObject {
        std::string path, iface;
        Props props;
        MockMethods methods;
    };
    std::vector<GattObject> gatt;
    if (peer.Kind() == PeerKind::LowEnergy) {
        // Handles as a device numbers its attributes: a service, then two per characteristic.
        int handle = 1;
        for (const PeerService& s : peer.Services()) {
            // A first service with two characteristics gets service0001, char0002 and char0004,
            // and the next service starts at 0006.
            const std::string service = d.path + "/service" + Hex4(handle++);
            gatt.push_back({service,
                            kServiceIface,
                            {{"UUID", sdbus::Variant(BluezUuid(s.uuid))},
                             {"Device", sdbus::Variant(sdbus::ObjectPath(d.path))},
                             {"Primary", sdbus::Variant(true)}},
                            {}});
            for (const PeerCharacteristic& c : s.characteristics) {
                const std::string path = service + "/char" + Hex4(handle);
                handle += 2;
                // Keeps pointers into the peer's service list, so that list must stay in place as
                // long as the device is used.
                d.characteristics.push_back({&s, &c, path});
                std::vector<std::string> flags;
                if (c.read) flags.push_back("read");
                if (c.write) flags.push_back("write");
                if (c.notify) flags.push_back("notify");
                gatt.push_back({path,
                                kCharIface,
                                {{"UUID", sdbus::Variant(BluezUuid(c.uuid))},
                                 {"Service", sdbus::Variant(sdbus::ObjectPath(service))},
                                 {"Flags", sdbus::Variant(flags)},
                                 {"Notifying", sdbus::Variant(false)},
                                 {"Value", sdbus::Variant(std::vector<std::uint8_t>{})}},
                                {{"StartNotify", "", "", kStartNotifyCode},
                                 {"StopNotify", "", "", kStopNotifyCode},
                                 {"ReadValue", "a{sv}", "ay", kReadCode},
                                 {"WriteValue", "aya{sv}", "", kWriteCode}}});
            }
        }
    }
    const bool classic = peer.Kind() == PeerKind::Classic;
    // What a Low-Energy device advertises, as BlueZ lists it in Device1's "UUIDs".
    std::vector<std::string> advertised;
    if (!classic) {
        for (const PeerService& s : peer.Services()) advertised.push_back(BluezUuid(s.uuid));
    }
    pushes_.push_back([path = d.path, name = peer.Name(), address = peer.Address(), classic,
                       advertised = std::move(advertised), gatt = std::move(gatt)](WorldMirror& m) {
        std::string made;
        m.At("/")
            .callMethod("AddDevice")
            .onInterface(kBluezMockIface)
            .withArguments("hci0", address, name)
            .storeResultsTo(made);
        // Needs the device to exist, so it follows AddDevice. The snippets are installed on the
        // device's own path, which is how self.path in them names the right device.
        m.At(path)
            .callMethod("AddMethods")
            .onInterface(kMockIface)
            .withArguments(std::string(kDeviceIface),
                           MockMethods{{"Connect", "", "", kConnectCode},
                                       {"Disconnect", "", "", kDisconnectCode}});
        m.At(path)
            .callMethod("AddMethods")
            .onInterface(kMockIface)
            .withArguments(std::string(kHearIface), MockMethods{{"Hear", "nb", "", kHearCode}});
        // The template gives every device a Class of 0 (BlueZ shows none for a Low-Energy one).
        if (classic) {
            m.SetProperty(path, kDeviceIface, "Class", sdbus::Variant(kClassicClass));
        }
        if (!advertised.empty()) {
            m.SetProperty(path, kDeviceIface, "UUIDs", sdbus::Variant(advertised));
        }
        for (const GattObject& o : gatt) {
            m.At("/")
                .callMethod("AddObject")
                .onInterface(kMockIface)
                .withArguments(o.path, o.iface, o.props, o.methods);
            // AddObject announces nothing; BlueZ would.
            std::map<std::string, Props> added{{o.iface, o.props}};
            m.At("/")
                .callMethod("EmitSignal")
                .onInterface(kMockIface)
                .withArguments(
                    std::string(kObjectManagerIface), std::string("InterfacesAdded"),
                    std::string("oa{sa{sv}}"),
                    std::vector<sdbus::Variant>{sdbus::Variant(sdbus::ObjectPath(o.path)),
                                                sdbus::Variant(added)});
        }
    });
    // The template shows a made-up RSSI until the first review sets the world's.
    d.rssi = -79;
}

// Creates a proxy on first use and keeps it until Stop. The map has no lock: only pushes use it,
// and these run in Start before the threads exist and then on the push thread alone.
sdbus::IProxy& WorldMirror::At(const std::string& path) {
    auto& p = proxies_[path];
    if (!p) p = sdbus::createProxy(*push_, kBluez, path);
    return *p;
}

void WorldMirror::SetProperty(const std::string& path, const std::string& iface,
                              const std::string& name, const sdbus::Variant& value) {
    At(path).callMethod("Set").onInterface(kPropsIface).withArguments(iface, name, value);
}

}  // namespace Tarnivo
