// Links connecting, connected and lost: a device found by name, BlueZ's Connect, what
// Connected and ServicesResolved say of each link, and the failures reported once.
#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/bluez/BluezRadioParts.h"
#include "platform/log/Log.h"

namespace Tarnivo {

using namespace BluezParts;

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

}  // namespace Tarnivo
