// The mirror of BlueZ's objects (adapters, devices, GATT services and characteristics): the first
// GetManagedObjects, and the signals that keep it up to date and tell the links what happened.
#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/bluez/BluezRadioParts.h"
#include "platform/log/Log.h"

namespace Tarnivo {

using namespace BluezParts;

namespace {

// Takes in the properties of one interface of a BlueZ object.
void Apply(BluezRadio::Object& o, const std::string& iface, const Properties& props) {
    sdbus::ObjectPath parent;
    // Used for full property sets and for partial changes alike, so a property that is absent
    // leaves its field as it was. The kind flags are only set here; TakeSignal clears them when an
    // interface is removed.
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
        // The parent links build the tree that lookups climb: a device points to its adapter, a
        // service to its device and a characteristic to its service.
        if (Take(props, "Adapter", parent)) o.parent = parent;
        std::int16_t rssi = 0;
        // Goes through a local so that o.rssi stays unset until BlueZ gives a value; scans take an
        // unset RSSI as not heard.
        if (Take(props, "RSSI", rssi)) o.rssi = rssi;
        std::uint32_t deviceClass = 0;
        // A class of 0 counts as Low-Energy, as does a device that never reported one.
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
    // Searching backwards from position 0 tests the prefix alone: "/org/bluez/hci0" passes and
    // "/org/other" does not. The object manager signals are matched by interface, so other
    // services' objects can arrive too.
    return path.rfind("/org/bluez", 0) == 0;
}

}  // namespace

// Serves the constructor and the return of BlueZ. The reply is decoded before the lock is taken,
// so one that throws leaves the mirror untouched; the caller has to catch the sdbus::Error.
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
    // The chosen adapter is kept for as long as it exists, even switched off, so links and scans
    // do not jump to another.
    if (it != objects_.end() && it->second.adapter) return;
    adapter_.clear();
    for (const auto& [path, o] : objects_) {
        if (!o.adapter) continue;
        // The first adapter found is taken, then replaced by a powered one if it is off itself.
        // With hci0 off and hci1 on the choice is hci1; with none powered it stays the first.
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
    // Paths of devices that this signal reports as disconnected, handed to ReviewLinksLocked at
    // the end.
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
        // An object goes once none of the four mirrored kinds is left; losing some other interface
        // keeps it. The reference o is dead after the erase, so what follows uses path.
        if (!o.adapter && !o.device && !o.service && !o.characteristic) objects_.erase(it);
        if (path == adapter_ && !objects_.count(path)) {
            // The links fail while adapter_ still names the lost adapter; clearing it afterwards
            // lets another be chosen.
            FailEverythingLocked("The Bluetooth adapter " + Last(path) + " went away");
            adapter_.clear();
            ChooseAdapterLocked();
        }
    } else if (iface == "org.freedesktop.DBus" && member == "NameOwnerChanged") {
        std::string name, before, after;
        message >> name >> before >> after;
        if (name != kBluez) return;
        // An empty new owner means that nobody holds the name any more. BlueZ sends no removals
        // for its objects then, so the whole mirror is dropped here.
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
        // A change to an unknown object is ignored, since it would make a partial entry;
        // InterfacesAdded brings the object with its properties.
        if (it == objects_.end()) return;
        Object& o = it->second;
        // Kept from before Apply for two uses: undoing a stale Powered, and spotting the step from
        // on to off. After SetEnabled(false) the mirror already says off, so the signal that
        // follows does not fail everything a second time.
        const bool wasPowered = o.powered;
        Apply(o, changedIface, changed);
        // While BlueZ has switches of ours to answer, what it says of Powered is older than the
        // last switch (a quick off and on would read as off again).
        if (changedIface == kAdapterIface && path == adapter_ && powerSwitches_ > 0)
            o.powered = wasPowered;
        if (changedIface == kDeviceIface) {
            // BlueZ lists RSSI as invalidated, without a value, when it stops hearing a device.
            // Apply sees just the changed properties, so the old reading has to be cleared here or
            // later scans would still list the device.
            if (std::find(invalidated.begin(), invalidated.end(), "RSSI") != invalidated.end())
                o.rssi.reset();
            bool connected = true;
            // Counts only when this signal itself carries Connected as false; a change of another
            // property on a disconnected device adds nothing.
            if (Take(changed, "Connected", connected) && !connected) dropped.insert(path);
        }
        if (changedIface == kAdapterIface && path == adapter_ && wasPowered && !o.powered) {
            FailEverythingLocked("Bluetooth was switched off");
        }
        std::vector<std::uint8_t> value;
        // BlueZ delivers notifications as changes of Value. The bytes are passed on to the links
        // and not kept in the mirror.
        if (changedIface == kCharacteristicIface && Take(changed, "Value", value)) {
            for (const auto& [id, link] : links_) {
                if (link.state != LinkState::Connected) continue;
                // The serial module's notifications are serial bytes, whoever subscribed.
                if (link.serialPath == path && !value.empty()) {
                    // A characteristic that is both the serial one and subscribed to gives two
                    // events, SerialReceived and CharacteristicChanged. An empty value goes to
                    // subscribers but not to serial.
                    ReportLocked(id, link.ticket,
                                 [id = id, value](RadioEvents& e) { e.SerialReceived(id, value); });
                }
                for (const Subscription& s : link.subscriptions) {
                    // A subscription not yet resolved since the last Connect has an empty path and
                    // so matches no signal.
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
    // Comes last so that the links are judged against the updated mirror. The early returns above
    // skip it, among them both NameOwnerChanged cases.
    ReviewLinksLocked(dropped);
}

}  // namespace Tarnivo
