// The GATT queue: one request at a time per device (subscribe, listen, read, write, a link's
// close), resolved against the mirror and answered on the radio's thread.
#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/bluez/BluezRadioParts.h"
#include "platform/log/Log.h"

namespace Tarnivo {

using namespace BluezParts;

// Requests wait in a queue per device path, and one D-Bus call per queue is in flight at a time.
// PumpGatt takes requests off the front until one yields an object path, marks the queue busy and
// sends the call with the lock released. The reply handler reports the result and calls
// FinishGatt, which clears busy and pumps the next. Requests of a link that has closed carry their
// own path, since the link is no longer there to resolve against. A Close becomes BlueZ's
// Disconnect, and its end lets waiting connects go ahead through CloseEndedLocked.
void BluezRadio::QueueGattLocked(const Link& link, GattRequest request) {
    queues_[link.path].requests.push_back(std::move(request));
    PostLocked([this, path = link.path] { PumpGatt(path); });
}

// Walks the mirror from the device's services to their characteristics and returns the first
// matching path. An empty result means that a not-found report has already been queued, so callers
// need not report it again.
std::string BluezRadio::ResolveLocked(int linkId, const Link& link,
                                      const GattCharacteristicRef& ref) {
    bool serviceFound = false;
    const UuidKey serviceKey(ref.serviceUuid);
    const UuidKey characteristicKey(ref.uuid);
    for (const auto& [path, s] : objects_) {
        // The parent test matters because several devices can offer the same service UUID. A
        // matching service without the characteristic does not end the search: a second service
        // with the same UUID is tried too.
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
        // Requests that come to nothing are dropped here and the next is tried at once; no reply
        // would come to pump the queue for them.
        while (!queue.busy && !queue.requests.empty() && path.empty()) {
            request = std::move(queue.requests.front());
            queue.requests.pop_front();
            if (request.closing) {
                // Its link has closed: it goes out while BlueZ still has the device.
                auto d = objects_.find(devicePath);
                // A closing write was resolved in Disconnect, so its object is checked again in
                // case BlueZ has removed it since. If it is gone the write is dropped.
                if (d != objects_.end() && d->second.device && objects_.count(request.path)) {
                    path = request.path;
                    device = request.device;
                } else if (request.kind == GattKind::Close) {
                    // With the device gone there is no Disconnect to send, but Disconnect counted
                    // this close, so it is counted off here and waiting connects are still
                    // started.
                    CloseEndedLocked(devicePath);
                }
                continue;
            }
            auto it = links_.find(request.linkId);
            // Each Connect gives the link a new ticket, so a request queued under ticket 5 is
            // dropped once the same link id is connected again under ticket 6.
            if (it == links_.end() || it->second.ticket != request.ticket ||
                it->second.state != LinkState::Connected)
                continue;
            Link& link = it->second;
            path = ResolveLocked(request.linkId, link, request.ref);
            if (request.kind == GattKind::Subscribe) {
                GattSubscription wanted(request.ref);
                auto s = std::find_if(link.subscriptions.begin(), link.subscriptions.end(),
                                      [&](const Subscription& x) { return x.sub.SameAs(wanted); });
                // The subscription is recorded with its path before StartNotify is sent, so a
                // value that arrives early already finds it. An entry may exist already, since
                // Connect keeps subscriptions and clears their paths, or since the same Subscribe
                // was queued twice before the first was pumped; then just the path is filled in.
                // One that does not resolve is forgotten.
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
        // Either the queue is busy, and FinishGatt will pump it later, or nothing sendable was
        // left. busy must stay as it is in both cases.
        if (path.empty()) return;
        // Set under the same lock that took the request, so another PumpGatt for this device
        // cannot send a second call.
        queue.busy = true;
        flags = objects_[path].flags;
    }
    sdbus::IProxy& proxy = ProxyFor(path);
    const std::uint64_t timeout =
        Micros(std::chrono::duration_cast<std::chrono::milliseconds>(kCallTimeout));
    const std::string what = request.ref.uuid + " of " + device;
    switch (request.kind) {
        case GattKind::Subscribe:
        // Both kinds send StartNotify; they differ in that Listen adds no entry to
        // link.subscriptions.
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
            // ReadValue's signature has an options dictionary, which has to be sent even when
            // empty.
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
                        // A reply of the wrong type is caught here so that FinishGatt below still
                        // runs; otherwise busy would stay set and the device's queue would stall.
                        try {
                            reply >> value;
                        } catch (const sdbus::Error& bad) {
                            readable = false;
                            Log::Warning("Bluetooth: bluez radio: unreadable value of " + what +
                                         ": " + ErrorText(bad));
                        }
                        if (readable) {
                            std::lock_guard lock(mutex_);
                            // A value that was read reaches the link as the same event as a
                            // notification.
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
                        // Reported with link 0 and ticket 0, unlike a read: the write may belong
                        // to a link that Disconnect has already erased.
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
                        // Runs whether or not the Disconnect succeeded, so a failed one does not
                        // hold back the connects waiting for it. The lock is released before
                        // FinishGatt, which takes it again.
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
    // With two closes queued, the first end takes the count from 2 to 1 and returns; the second
    // reaches 0 and starts the waiting links.
    if (queue.closes > 0) --queue.closes;
    if (queue.closes > 0) return;
    // BlueZ has disconnected the device (its signals came before the answer): the attempts that
    // waited for that connect now.
    for (const auto& [id, link] : links_) {
        if (link.state == LinkState::Connecting && link.lowEnergy && link.path == devicePath) {
            // Posted rather than called, because mutex_ is held and links_ is being walked.
            PostLocked([this, id = id, ticket = link.ticket] { StartConnect(id, ticket); });
        }
    }
}

// Each call sent by PumpGatt must end here exactly once, on success or error, or the device's
// later requests never go out. The caller must not hold mutex_.
void BluezRadio::FinishGatt(const std::string& devicePath) {
    {
        std::lock_guard lock(mutex_);
        queues_[devicePath].busy = false;
    }
    PumpGatt(devicePath);
}

}  // namespace Tarnivo
