/*
 * Supplies what virtual devices share: a GATT table searched by parsed UUID, reactions that do
 * nothing unless a subclass overrides them, and the tick schedule for periodic notifications. The
 * text lookups parse their arguments and hand over to the key lookups.
 */
#include "platform/bluetooth/peers/VirtualPeer.h"

namespace Tarnivo {

// The signal strength becomes the timeline's initial value, so it holds until a scripted entry
// takes over.
VirtualPeer::VirtualPeer(std::string name, std::string address, PeerKind kind, int rssi)
    : name_(std::move(name)), address_(std::move(address)), kind_(kind), rssi_(rssi) {}

std::vector<std::string> VirtualPeer::ServiceUuids() const {
    std::vector<std::string> out;
    out.reserve(services_.size());
    for (const PeerService& s : services_) out.push_back(s.uuid);
    return out;
}

const PeerService* VirtualPeer::FindService(std::string_view service) const {
    return FindService(UuidKey(service));
}

const PeerCharacteristic* VirtualPeer::FindCharacteristic(std::string_view service,
                                                          std::string_view characteristic) const {
    return FindCharacteristic(UuidKey(service), UuidKey(characteristic));
}

const PeerService* VirtualPeer::FindService(const UuidKey& service) const {
    for (const PeerService& s : services_) {
        // Points into the table itself, so a later AddService may leave it dangling.
        if (s.key == service) return &s;
    }
    return nullptr;
}

const PeerCharacteristic* VirtualPeer::FindCharacteristic(const UuidKey& service,
                                                          const UuidKey& characteristic) const {
    // The search stays inside the named service; the same characteristic under another service is
    // not found.
    const PeerService* s = FindService(service);
    if (!s) return nullptr;
    for (const PeerCharacteristic& c : s->characteristics) {
        if (c.key == characteristic) return &c;
    }
    return nullptr;
}

void VirtualPeer::OnConnected(double, PeerOutput&) {}
void VirtualPeer::OnDisconnected(double) {}
void VirtualPeer::OnWrite(double, const PeerService&, const PeerCharacteristic&,
                          std::span<const std::uint8_t>, PeerOutput&) {}
std::optional<std::vector<std::uint8_t>> VirtualPeer::OnRead(double, const PeerService&,
                                                             const PeerCharacteristic&) {
    return std::nullopt;
}
void VirtualPeer::OnSerial(double, std::span<const std::uint8_t>, PeerOutput&) {}
void VirtualPeer::Advance(double, PeerOutput&) {}

PeerService& VirtualPeer::AddService(std::string uuid,
                                     std::vector<PeerCharacteristic> characteristics) {
    services_.emplace_back(std::move(uuid), std::move(characteristics));
    // Valid only until the next AddService, which may move the services.
    return services_.back();
}

const std::vector<double>& PeriodicTicker::Due(double t, int maxPerCall) {
    std::vector<double>& times = due_;
    times.clear();
    // Without a positive period the tick time would never pass t, and the loop would run to its
    // cap.
    if (period_ <= 0) return times;
    // Frame times are sums of binary fractions: a tick a rounding error late is still due.
    t += kTimeSlack;
    // With start 0 and period 0.1, a call at 0.3 yields three ticks: the third computes to
    // slightly more than 0.3 and is due only through the slack. The next call starts at tick four.
    while (start_ + count_ * period_ <= t && static_cast<int>(times.size()) < maxPerCall) {
        times.push_back(start_ + count_ * period_);
        ++count_;
    }
    // A long stall does not replay a backlog of ticks later.
    if (start_ + count_ * period_ <= t) Restart(t);
    return times;
}

}  // namespace Tarnivo
