// Scans: BlueZ's discovery started while any scan wants it (with its filter, taking over one left
// running), stopped when none does, and each scan ending with the devices of its kind.
#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/bluez/BluezRadioParts.h"
#include "platform/log/Log.h"

namespace Tarnivo {

using namespace BluezParts;

// Scans share one BlueZ discovery. UpdateDiscovery compares whether scans_ holds anything with
// discovering_ and sends a start or stop when they differ. A successful start and any answer to a
// stop update the flags and call UpdateDiscovery again, so a scan added or ended during the call
// is acted on then. discoveryChanging_ stays set through the whole exchange, which keeps two
// changes from overlapping. A scan ends by taking its devices from the mirror in objects_ and
// queueing a report; a start that fails ends the scans at once.
void BluezRadio::EndScansLocked(Clock::time_point now, bool all) {
    for (auto it = scans_.begin(); it != scans_.end();) {
        // A scan whose due time is exactly now ends; with all set, due times are ignored.
        if (!all && it->second.due > now) {
            ++it;
            continue;
        }
        // The devices heard, of the scan's kind (one discovery may have heard both).
        std::vector<NearbyDevice> heard;
        for (const auto& [path, o] : objects_) {
            // A device without an RSSI is known to BlueZ but not currently heard, so it is left
            // out. The inequality pairs opposites: classic false matches lowEnergy true, and
            // classic true matches lowEnergy false.
            if (OnAdapterLocked(o) && o.rssi && o.classic != it->second.lowEnergy)
                heard.push_back({DeviceLabel(o), o.address, *o.rssi, o.uuids});
        }
        ReportLocked(0, 0, [id = it->first, heard](RadioEvents& e) { e.ScanEnded(id, heard); });
        it = scans_.erase(it);
    }
}

void BluezRadio::UpdateDiscovery() {
    std::string adapter;
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        // Returning during a change loses nothing, because the reply in flight looks at scans_
        // again.
        if (discoveryChanging_ || adapter_.empty()) return;
        const bool wanted = !scans_.empty();
        // With two scans running and one ending, wanted and discovering_ are both true, so nothing
        // is sent and the other scan goes on.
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
        // Two Low-Energy scans leave this true and ask for "le"; one classic scan among them makes
        // it false and asks for "auto", which hears both kinds.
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
            // A refused filter is only logged, and discovery is started regardless.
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
                    // The retried flag allows one takeover: the first InProgress leads to a stop
                    // and StartDiscovery(true), and a second one ends in DiscoveryFailed instead
                    // of looping.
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

// Takes mutex_ itself, so callers must have released it. Both flags are cleared so that the next
// StartScan can try again.
void BluezRadio::DiscoveryFailed(const std::string& why) {
    Log::Warning("Bluetooth: bluez radio: cannot scan: " + why);
    std::lock_guard lock(mutex_);
    discoveryChanging_ = false;
    discovering_ = false;
    // The scans end now, with what BlueZ heard anyway.
    EndScansLocked(Clock::now(), true);
}

}  // namespace Tarnivo
