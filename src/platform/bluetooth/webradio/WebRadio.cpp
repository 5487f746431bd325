/*
 * Runs Bluetooth links over a browser interface whose answers come back later as separate calls.
 * Choose, Connect, Read and Write note under the mutex what they await, release it, then ask the
 * browser. Its answers enter through Chosen, GattConnected, ValueChanged and the like, which match
 * them to a request, device or attempt and queue a Report. Advance moves the clock, ends searches
 * that are due and delivers the queued reports with the mutex released. A device must come through
 * the chooser before Connect can find it, and a generation number per link keeps reports of an old
 * connection from a new one.
 */
#include "platform/bluetooth/webradio/WebRadio.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// Held inside a function so that it is ready at first use, whatever the order of static
// construction. The reference lets the constructor and destructor write it; the slot owns nothing.
WebRadio*& CurrentSlot() {
    static WebRadio* current = nullptr;
    return current;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 are where char is signed.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Web Bluetooth takes UUIDs in lower case only. Text for which CanonicalUuid gives nothing passes
// through unchanged, leaving the browser to judge it.
std::string WebUuid(std::string_view text) {
    const std::string canonical = CanonicalUuid(text);
    return canonical.empty() ? std::string(text) : Lower(canonical);
}

std::string ChooserErrorText(std::string_view name, std::string_view message) {
    if (name == "NotFoundError") {
        // Chrome says so both when the rider closes the chooser and when nothing it admits is
        // around.
        return "No device chosen (the chooser was closed or found none)";
    }
    if (name == "SecurityError") {
        return "The browser refused the chooser: it needs a press on Connect and a secure page "
               "(https or localhost)";
    }
    if (name == "NotAllowedError") return "Bluetooth permission refused";
    // NoWebBluetooth is this radio's own name for a missing interface: Choose and Connect pass it
    // in without the browser having raised an error.
    if (name == "NotSupportedError" || name == "NoWebBluetooth") {
        return "This browser has no Web Bluetooth (Chrome or Edge have it; on Linux it must be "
               "switched on in chrome://flags)";
    }
    if (name == "TypeError") return "The chooser refused the request: " + std::string(message);
    // An error with no message still says something: "AbortError" with empty text gives
    // "Bluetooth: AbortError".
    return "Bluetooth: " + std::string(message.empty() ? name : message);
}

// For NetworkError the browser's message is left out in favour of the likely cause; in the other
// cases it is kept, as it is the one hint of what went wrong.
std::string ConnectErrorText(const std::string& device, std::string_view name,
                             std::string_view message) {
    if (name == "NetworkError") {
        return "Could not connect to " + device + " (out of range or switched off)";
    }
    if (name == "SecurityError" || name == "NotAllowedError") {
        return "The browser refused the connection to " + device + ": " + std::string(message);
    }
    return "Could not connect to " + device + ": " + std::string(message.empty() ? name : message);
}

// Reads one entry per line: "s 180d", then "c 2a37 n", then "c 2a38" gives one service 180d with
// two characteristics, of which the first notifies. A characteristic belongs to the last service
// kept before it, so the order of lines carries meaning.
std::vector<WebGattService> ParseServiceTable(std::string_view text) {
    std::vector<WebGattService> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a newline left, the line is all of the remaining text and the rest becomes
        // empty, which ends the loop. Otherwise each pass uses up at least the newline.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The shortest useful line has three characters: the kind, a space and one character of
        // UUID. Blank lines fall out here too.
        if (line.size() < 3 || line[1] != ' ') continue;
        std::string_view rest = line.substr(2);
        const std::size_t space = rest.find(' ');
        const std::string_view uuid = rest.substr(0, space);
        const std::string_view flags =
            space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        // Two spaces after the kind leave an empty UUID, and such a line is skipped.
        if (uuid.empty()) continue;
        if (line[0] == 's') {
            // Stops altogether rather than skipping the line: the characteristics that follow
            // would otherwise be added to the last service that was kept.
            if (out.size() == kMaxTableServices) break;
            out.push_back(WebGattService{std::string(uuid), {}});
        } else if (line[0] == 'c' && !out.empty() &&
                   out.back().characteristics.size() < kMaxTableCharacteristics) {
            // Reached only with a service to attach to and room in it; other characteristic lines
            // are dropped and reading goes on. Flags other than n are ignored.
            out.back().characteristics.push_back(
                WebGattCharacteristic{std::string(uuid), flags.find('n') != std::string::npos});
        }
    }
    return out;
}

// The radio made last is the current one, even while an older one still exists.
WebRadio::WebRadio(std::unique_ptr<WebBluetoothApi> api) : api_(std::move(api)) {
    CurrentSlot() = this;
}

WebRadio::~WebRadio() {
    // Clears the slot only if it is still this radio's, so destroying an old radio after its
    // successor was made leaves the successor in place.
    if (CurrentSlot() == this) CurrentSlot() = nullptr;
}

WebRadio* WebRadio::Current() {
    return CurrentSlot();
}

bool WebRadio::Enabled() const {
    return api_->Available();
}

void WebRadio::SetEnabled(bool) {
    // A page cannot switch the adapter; the browser and the system own it.
}

// Returns whether the browser was asked. The callback is not run from here, even when Bluetooth is
// missing: that answer is queued as well and runs in Advance, so callers meet one order of events
// in both cases.
bool WebRadio::Choose(const WebDeviceRequest& request,
                      std::function<void(const WebChooseResult&)> done) {
    std::unique_lock lock(mutex_);
    if (!api_->Available()) {
        Report r;
        r.kind = Report::Kind::Chooser;
        r.done = std::move(done);
        r.choice.error = ChooserErrorText("NoWebBluetooth", "");
        QueueLocked(std::move(r));
        return false;
    }
    const int id = nextRequest_++;
    // The browser gets normalised UUIDs, while the request is stored in the caller's own spelling,
    // from which Chosen later fills in the device's services.
    WebDeviceRequest filters;
    for (const auto& n : request.names) filters.names.push_back(n);
    for (const auto& s : request.services) filters.services.push_back(WebUuid(s));
    for (const auto& s : request.optionalServices) filters.optionalServices.push_back(WebUuid(s));
    // Stored before the browser is asked, so that an answer finds its request however soon it
    // comes.
    requests_[id] = Request{request, std::move(done)};
    // Chosen and ChooseFailed lock the same mutex, so it must be free before the browser is
    // called.
    lock.unlock();
    // Straight away, still inside the press: the browser opens its chooser only for a page
    // handling the user's gesture.
    api_->RequestDevice(id, filters);
    return true;
}

// Compares names exactly, as Connect does: true means that Connect would find the device now.
bool WebRadio::HasChosen(std::string_view deviceName) const {
    std::lock_guard lock(mutex_);
    return std::any_of(chosen_.begin(), chosen_.end(),
                       [&](const ChosenDevice& d) { return d.name == deviceName; });
}

// The caller holds mutex_, as for the other methods whose names end in Locked. A full queue keeps
// what it has and drops the newcomer, with one warning until Advance next empties it.
void WebRadio::QueueLocked(Report report) {
    if (queue_.size() >= kMaxQueued) {
        if (!overflowWarned_) {
            Log::Warning("Bluetooth: web radio: more than " + std::to_string(kMaxQueued) +
                         " reports wait for a frame; dropped newer ones");
        }
        overflowWarned_ = true;
        return;
    }
    queue_.push_back(std::move(report));
}

// Stamps the link's present generation on the report. If that is 3 and Disconnect raises it to 4
// before the next Advance, the report is dropped there. Callers pass ids that are already in
// links_, since the index would otherwise add an entry, even in the middle of their loops.
WebRadio::Report WebRadio::LinkReportLocked(Report::Kind kind, int linkId) {
    Report r;
    r.kind = kind;
    r.linkId = linkId;
    r.connectionBound = true;
    r.generation = links_[linkId].generation;
    return r;
}

void WebRadio::Chosen(int request, int device, std::string name, std::string id) {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(request);
    if (it == requests_.end()) return;
    Request req = std::move(it->second);
    // Taking the request out makes the first answer the only one: a second for the same number
    // finds nothing and returns.
    requests_.erase(it);
    // A device without a name is known by its id, which the browser keeps for this page.
    if (name.empty()) name = id;
    ChosenDevice chosen{device, name, id, {}};
    // A device that matched by name has shown nothing about its services, so none are noted. With
    // names "A" and services "180d" asked for, a device called "B" must have passed by service and
    // gets "180d"; "A" gets none.
    const bool byName = std::find(req.filters.names.begin(), req.filters.names.end(), name) !=
                        req.filters.names.end();
    if (!byName) chosen.services = req.filters.services;
    // The same device picked again (the browser keeps its id) takes its old place.
    auto same = std::find_if(chosen_.begin(), chosen_.end(),
                             [&](const ChosenDevice& d) { return d.id == chosen.id; });
    // The handle is renewed with the rest, so the next Connect by name uses the one from the
    // latest pick.
    if (same != chosen_.end()) {
        *same = std::move(chosen);
    } else {
        chosen_.push_back(std::move(chosen));
    }
    Report r;
    r.kind = Report::Kind::Chooser;
    r.done = std::move(req.done);
    r.choice.chosen = true;
    r.choice.deviceName = name;
    // Queued before the searches are cut short, so Advance runs the chooser's callback ahead of
    // the ScanEnded that lists the device.
    QueueLocked(std::move(r));
    // A search under way need not wait out its time: the device is there now.
    for (auto& [link, due] : scans_) due = std::min(due, now_);
}

void WebRadio::ChooseFailed(int request, std::string errorName, std::string message) {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(request);
    if (it == requests_.end()) return;
    Report r;
    r.kind = Report::Kind::Chooser;
    // Moved out first, because the erase below destroys the request that holds it.
    r.done = std::move(it->second.done);
    r.choice.error = ChooserErrorText(errorName, message);
    requests_.erase(it);
    // The browser's own words go to the log, as the text for the rider may leave them out.
    Log::Info("Bluetooth: web radio: chooser: " + errorName + ": " + message);
    QueueLocked(std::move(r));
}

// State, device and attempt must all match. If the link has since begun attempt 6, a late answer
// to attempt 5 changes nothing. Attempt numbers are not reused, so at most one link takes the
// answer.
void WebRadio::GattConnected(int device, int attempt, std::string_view serviceTable) {
    std::lock_guard lock(mutex_);
    for (auto& [id, link] : links_) {
        if (link.state != Link::State::Connecting || link.device != device ||
            link.attempt != attempt)
            continue;
        link.state = Link::State::Connected;
        // Kept for as long as the link is connected: TargetLocked, SubscribeService and Services
        // look things up here without asking the device again.
        link.table = ParseServiceTable(serviceTable);
        QueueLocked(LinkReportLocked(Report::Kind::Connected, id));
    }
}

void WebRadio::GattConnectFailed(int device, int attempt, std::string errorName,
                                 std::string message) {
    std::lock_guard lock(mutex_);
    for (auto& [id, link] : links_) {
        if (link.state != Link::State::Connecting || link.device != device ||
            link.attempt != attempt)
            continue;
        Report r = LinkReportLocked(Report::Kind::ConnectionFailed, id);
        r.text = ConnectErrorText(link.deviceName, errorName, message);
        // The generation stays as it is: raising it here would make Advance drop the very report
        // that tells of the failure.
        link.state = Link::State::Idle;
        QueueLocked(std::move(r));
    }
}

void WebRadio::GattDisconnected(int device) {
    std::lock_guard lock(mutex_);
    FailLinksOfDeviceLocked(device, "");
}

// Fails each link that is connecting to the device or connected to it, since they share one
// connection. An empty reason gives the text "Lost" and the device's name.
void WebRadio::FailLinksOfDeviceLocked(int device, const std::string& reason) {
    // Writes still on their way died with the connection.
    std::erase_if(writes_, [&](const PendingWrite& w) { return w.device == device; });
    for (auto& [id, link] : links_) {
        // Passing over idle links means that one closed through Disconnect is not told of a loss
        // when the browser's own event follows.
        if (link.state == Link::State::Idle || link.device != device) continue;
        Report r = LinkReportLocked(Report::Kind::ConnectionFailed, id);
        r.text = reason.empty() ? "Lost " + link.deviceName : reason;
        link.state = Link::State::Idle;
        link.subscriptions.clear();
        link.reads.clear();
        link.table.clear();
        QueueLocked(std::move(r));
    }
}

// Gives each connected link of the device at most one report per value, even if both a read and a
// subscription match. UUIDs are compared as keys, because caller and browser may spell them
// differently.
void WebRadio::ValueChanged(int device, std::string_view service, std::string_view characteristic,
                            std::span<const std::uint8_t> value) {
    const UuidKey serviceKey(service), characteristicKey(characteristic);
    std::lock_guard lock(mutex_);
    for (auto& [id, link] : links_) {
        if (link.state != Link::State::Connected || link.device != device) continue;
        // A read asked for is answered once, in its caller's spelling; a subscription takes
        // every value, the read's answer included (the browser fires one event for both).
        std::shared_ptr<const GattCharacteristicRef> ref;
        auto read = std::find_if(link.reads.begin(), link.reads.end(), [&](const auto& r) {
            return r.sub.Matches(serviceKey, characteristicKey);
        });
        if (read != link.reads.end()) {
            ref = read->ref;
            link.reads.erase(read);
        }
        for (const auto& s : link.subscriptions) {
            // Once a reference is set it stays: the read's comes before any subscription's, and
            // among subscriptions the first match wins.
            if (!ref && s.sub.Matches(serviceKey, characteristicKey)) ref = s.ref;
        }
        // This link asked for nothing that matches, so the value is not reported to it.
        if (!ref) continue;
        Report r = LinkReportLocked(Report::Kind::Changed, id);
        // Sharing the reference keeps it alive until delivery, even if the link's lists are
        // cleared in the meantime.
        r.characteristic = std::move(ref);
        // The span borrows memory that is good only during this call, so the bytes are copied for
        // the later delivery.
        r.value.assign(value.begin(), value.end());
        QueueLocked(std::move(r));
    }
}

// The report names the device and not a link, and is not bound to a connection: it is delivered
// even if the link has closed since. An unknown handle gives an empty name.
void WebRadio::Written(int device, std::string_view, std::string_view characteristic,
                       std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    const ChosenDevice* d = DeviceLocked(device);
    Report r;
    r.kind = Report::Kind::PeerWrite;
    r.text = d ? d->name : std::string();
    r.characteristicText = std::string(characteristic);
    // Told in the spelling the write was asked for in; the browser answers writes in order.
    const UuidKey key(characteristic);
    // Writes are added at the back and searched from the front, so the oldest one waiting for this
    // characteristic is taken. If none was noted, the browser's spelling set above stands.
    auto asked = std::find_if(writes_.begin(), writes_.end(), [&](const PendingWrite& w) {
        return w.device == device && w.uuid == key;
    });
    if (asked != writes_.end()) {
        r.characteristicText = asked->text;
        writes_.erase(asked);
    }
    r.value.assign(bytes.begin(), bytes.end());
    QueueLocked(std::move(r));
}

void WebRadio::OperationFailed(int device, std::string_view service,
                               std::string_view characteristic, std::string errorName,
                               std::string message) {
    const ChosenDevice* d = nullptr;
    {
        std::lock_guard lock(mutex_);
        d = DeviceLocked(device);
        // A read that failed is answered by nothing: forget it, so the next read of it counts.
        const UuidKey serviceKey(service), characteristicKey(characteristic);
        // A failed write must leave the list too, or the next successful write of the
        // characteristic would be told in this one's spelling.
        auto asked = std::find_if(writes_.begin(), writes_.end(), [&](const PendingWrite& w) {
            return w.device == device && w.uuid == characteristicKey;
        });
        if (asked != writes_.end()) writes_.erase(asked);
        for (auto& [id, link] : links_) {
            if (link.device != device) continue;
            std::erase_if(link.reads, [&](const auto& r) {
                return r.sub.Matches(serviceKey, characteristicKey);
            });
        }
    }
    Log::Warning("Bluetooth: web radio: " + (d ? d->name : std::string("a device")) + " refused " +
                 std::string(characteristic) + ": " + errorName + ": " + message);
}

// Gives null for a handle that no chosen device has, which includes one replaced when its device
// was picked again.
const WebRadio::ChosenDevice* WebRadio::DeviceLocked(int handle) const {
    for (const ChosenDevice& d : chosen_) {
        if (d.handle == handle) return &d;
    }
    return nullptr;
}

std::vector<NearbyDevice> WebRadio::DevicesLocked() const {
    std::vector<NearbyDevice> out;
    for (const ChosenDevice& d : chosen_) out.push_back(NearbyDevice{d.name, d.id, 0, d.services});
    return out;
}

std::vector<NearbyDevice> WebRadio::PairedDevices() const {
    // The devices this page was given are its bonded ones: it may connect them without asking.
    std::lock_guard lock(mutex_);
    return DevicesLocked();
}

// No search goes on here, as a page sees only devices that were chosen. The link gets that list
// once the time is up, or sooner if a device is chosen meanwhile. False means not started; a
// second search for a link still searching is refused.
bool WebRadio::StartScan(int linkId, bool lowEnergy) {
    if (!lowEnergy || !api_->Available()) return false;
    std::lock_guard lock(mutex_);
    if (scans_.contains(linkId)) return false;
    // Counted from the time given to the last Advance: with that at 12, the search ends at 12 +
    // kScanSeconds.
    scans_[linkId] = now_ + kScanSeconds;
    return true;
}

// Throws, before touching the link, for a classic link or a browser without Bluetooth. A device
// that was not chosen is instead reported as ConnectionFailed by the next Advance.
void WebRadio::Connect(int linkId, const std::string& deviceName, bool lowEnergy) {
    if (!lowEnergy)
        throw BluetoothError("Classic Bluetooth serial links have no Web Bluetooth counterpart: " +
                             deviceName);
    if (!api_->Available()) throw BluetoothError(ChooserErrorText("NoWebBluetooth", ""));
    int device = 0, attempt = 0;
    {
        std::lock_guard lock(mutex_);
        // Creates the link on first use; later calls reuse the entry, so its generation keeps
        // counting up.
        Link& link = links_[linkId];
        // Cuts off reports still queued for the link's previous connection. It must come before
        // the failure report below, which would otherwise carry the old number if made first and
        // be dropped.
        ++link.generation;
        link.deviceName = deviceName;
        link.subscriptions.clear();
        link.reads.clear();
        link.table.clear();
        auto it = std::find_if(chosen_.begin(), chosen_.end(),
                               [&](const ChosenDevice& d) { return d.name == deviceName; });
        if (it == chosen_.end()) {
            Report r = LinkReportLocked(Report::Kind::ConnectionFailed, linkId);
            r.text = deviceName + " has not been chosen in the browser's chooser";
            link.state = Link::State::Idle;
            QueueLocked(std::move(r));
            return;
        }
        // State, device and attempt are set before the browser is asked, because GattConnected
        // accepts an answer only if all three match.
        link.state = Link::State::Connecting;
        link.device = device = it->handle;
        link.attempt = attempt = nextAttempt_++;
    }
    api_->Connect(device, attempt);
}

void WebRadio::Disconnect(int linkId) {
    int device = 0;
    bool close = false;
    {
        std::lock_guard lock(mutex_);
        // Done before the link is looked up, so a search is cancelled even for an id that was
        // never connected.
        scans_.erase(linkId);
        auto it = links_.find(linkId);
        if (it == links_.end()) return;
        Link& link = it->second;
        // Reports already queued for this connection no longer reach the caller, and closing a
        // link raises no ConnectionFailed.
        ++link.generation;
        const bool wasOpen = link.state != Link::State::Idle;
        // Must come before the count of links in use below, or this link would count itself and
        // the connection would stay open.
        link.state = Link::State::Idle;
        link.subscriptions.clear();
        link.reads.clear();
        link.table.clear();
        device = link.device;
        // The device's GATT connection is shared by the page's links: closed with the last one.
        close = wasOpen && std::none_of(links_.begin(), links_.end(), [&](const auto& l) {
                    return l.second.state != Link::State::Idle && l.second.device == device;
                });
    }
    // With links 1 and 2 on the same device, closing 1 leaves the connection up and closing 2 ends
    // it. Closing an idle link asks nothing of the browser.
    if (close) api_->Disconnect(device);
}

void WebRadio::SendSerial(int linkId, std::vector<std::uint8_t>) {
    Log::Warning("Bluetooth: web radio: link " + std::to_string(linkId) +
                 ": the web has no serial links; bytes not sent");
}

// Turns the caller's reference into the service and characteristic as the browser spelled them. An
// unconnected link gives nothing and no report; on a connected one, a miss queues a report, so
// callers simply return.
std::optional<WebRadio::Target> WebRadio::TargetLocked(int linkId,
                                                       const GattCharacteristicRef& ref) {
    auto it = links_.find(linkId);
    if (it == links_.end() || it->second.state != Link::State::Connected) return std::nullopt;
    Link& link = it->second;
    const UuidKey serviceKey(ref.serviceUuid), characteristicKey(ref.uuid);
    bool serviceSeen = false;
    for (const WebGattService& s : link.table) {
        // A reference without a service matches them all, and the first that holds the
        // characteristic is taken.
        if (!serviceKey.Empty() && !(UuidKey(s.uuid) == serviceKey)) continue;
        serviceSeen = true;
        // A service without the characteristic does not end the search, as a device may list the
        // same service more than once.
        for (const WebGattCharacteristic& c : s.characteristics) {
            if (UuidKey(c.uuid) == characteristicKey)
                return Target{&link, link.device, s.uuid, c.uuid};
        }
    }
    // With 180d holding just 2a37 in the table, asking for 2a39 in 180d reports the characteristic
    // missing, while asking for 2a37 in 1826 reports the service missing.
    if (!serviceSeen) {
        Report r = LinkReportLocked(Report::Kind::ServiceNotFound, linkId);
        r.text = ref.serviceUuid;
        QueueLocked(std::move(r));
    } else {
        Report r = LinkReportLocked(Report::Kind::CharacteristicNotFound, linkId);
        r.text = ref.serviceUuid;
        r.characteristicText = ref.uuid;
        QueueLocked(std::move(r));
    }
    return std::nullopt;
}

void WebRadio::Subscribe(int linkId, const GattCharacteristicRef& characteristic) {
    std::optional<Target> target;
    {
        std::lock_guard lock(mutex_);
        target = TargetLocked(linkId, characteristic);
        if (!target) return;
        GattSubscription sub(characteristic);
        auto& subs = target->link->subscriptions;
        // An equal subscription is replaced, so the list does not grow and values are reported in
        // the latest spelling.
        std::erase_if(subs, [&](const auto& s) { return s.sub.SameAs(sub); });
        subs.push_back(
            {std::move(sub), std::make_shared<const GattCharacteristicRef>(characteristic)});
    }
    // Asked after the subscription is noted, so that even an early value finds it. The link
    // pointer in the target is used only under the lock; here just the handle and the UUIDs are.
    api_->StartNotifications(target->device, target->service, target->characteristic);
}

// A service that names its characteristics has exactly those subscribed. One that names none gets
// all that notify: with "c 2a37 n" and "c 2a38" in the table, only 2a37.
void WebRadio::SubscribeService(int linkId, const GattServiceRef& service) {
    std::vector<GattCharacteristicRef> refs = service.characteristics;
    if (refs.empty()) {
        std::lock_guard lock(mutex_);
        auto it = links_.find(linkId);
        if (it == links_.end() || it->second.state != Link::State::Connected) return;
        const UuidKey key(service.uuid);
        bool seen = false;
        for (const WebGattService& s : it->second.table) {
            if (!(UuidKey(s.uuid) == key)) continue;
            seen = true;
            for (const WebGattCharacteristic& c : s.characteristics) {
                // Pairs the characteristic with the caller's spelling of the service, which the
                // later reports then carry.
                if (c.notifies) refs.emplace_back(c.uuid, service.uuid);
            }
        }
        // A service that is present but has nothing that notifies is no error: the list stays
        // empty and nothing is reported.
        if (!seen) {
            Report r = LinkReportLocked(Report::Kind::ServiceNotFound, linkId);
            r.text = service.uuid;
            QueueLocked(std::move(r));
            return;
        }
    }
    // The lock taken above is gone by now, as Subscribe takes it itself for each characteristic.
    for (const GattCharacteristicRef& ref : refs) Subscribe(linkId, ref);
}

void WebRadio::Write(int linkId, const GattCharacteristicRef& characteristic,
                     std::vector<std::uint8_t> bytes) {
    std::optional<Target> target;
    {
        std::lock_guard lock(mutex_);
        target = TargetLocked(linkId, characteristic);
        if (!target) return;
        // Bounds the list if answers fail to come. Past the limit the bytes are still sent;
        // Written then just reports the browser's spelling.
        if (writes_.size() < kMaxQueued) {
            writes_.push_back(
                PendingWrite{target->device, UuidKey(target->characteristic), characteristic.uuid});
        }
    }
    api_->Write(target->device, target->service, target->characteristic, bytes);
}

void WebRadio::Read(int linkId, const GattCharacteristicRef& characteristic) {
    std::optional<Target> target;
    {
        std::lock_guard lock(mutex_);
        target = TargetLocked(linkId, characteristic);
        if (!target) return;
        GattSubscription sub(characteristic);
        auto& reads = target->link->reads;
        // One answer is awaited per characteristic: asking again before it came adds nothing.
        if (std::none_of(reads.begin(), reads.end(),
                         [&](const auto& r) { return r.sub.SameAs(sub); })) {
            reads.push_back(
                {std::move(sub), std::make_shared<const GattCharacteristicRef>(characteristic)});
        }
    }
    // The browser is asked even if an answer is already awaited. The first answer settles the
    // entry, and further ones reach only subscriptions.
    api_->Read(target->device, target->service, target->characteristic);
}

// Answers from the table kept at connection, in the browser's spelling. The list is empty unless
// the link is connected.
std::vector<GattServiceRef> WebRadio::Services(int linkId) const {
    std::lock_guard lock(mutex_);
    std::vector<GattServiceRef> out;
    auto it = links_.find(linkId);
    if (it == links_.end() || it->second.state != Link::State::Connected) return out;
    for (const WebGattService& s : it->second.table) {
        GattServiceRef ref(s.uuid);
        for (const WebGattCharacteristic& c : s.characteristics) ref.AddCharacteristic(c.uuid);
        out.push_back(std::move(ref));
    }
    return out;
}

void WebRadio::Advance(double gameTimeSeconds) {
    std::vector<Report> due;
    {
        std::lock_guard lock(mutex_);
        now_ = gameTimeSeconds;
        for (auto it = scans_.begin(); it != scans_.end();) {
            // A search due exactly now ends now: one due at 10 is over when the time is 10.
            if (it->second > now_) {
                ++it;
                continue;
            }
            Report r;
            r.kind = Report::Kind::ScanEnded;
            r.linkId = it->first;
            r.devices = DevicesLocked();
            QueueLocked(std::move(r));
            it = scans_.erase(it);
        }
        // Takes the whole queue at once. Reports that the handlers below cause are queued afresh
        // and wait for the next Advance, so this one always ends.
        due.swap(queue_);
        overflowWarned_ = false;
        // A report of a connection that has been closed or made again since is not for the link
        // any more: checked here, after everything the frame's calls did.
        std::erase_if(due, [&](const Report& r) {
            // Chooser answers, ended searches and peer writes belong to no connection and are kept
            // whatever has happened to the links.
            if (!r.connectionBound) return false;
            auto it = links_.find(r.linkId);
            return it == links_.end() || it->second.generation != r.generation;
        });
    }
    // From here on the lock is free, so handlers may call Connect, Subscribe and the rest, which
    // take it themselves.
    RadioEvents* events = Events();
    for (Report& r : due) {
        switch (r.kind) {
            case Report::Kind::Chooser:
                // Needs no RadioEvents: the chooser's answer goes to the callback given to Choose,
                // which may be empty.
                if (r.done) r.done(r.choice);
                break;
            case Report::Kind::ScanEnded:
                if (events) events->ScanEnded(r.linkId, std::move(r.devices));
                break;
            case Report::Kind::Connected:
                if (events) events->Connected(r.linkId);
                break;
            case Report::Kind::ConnectionFailed:
                if (events) events->ConnectionFailed(r.linkId, std::move(r.text));
                break;
            case Report::Kind::ServiceNotFound:
                if (events) events->ServiceNotFound(r.linkId, std::move(r.text));
                break;
            case Report::Kind::CharacteristicNotFound:
                if (events) {
                    events->CharacteristicNotFound(r.linkId, std::move(r.text),
                                                   std::move(r.characteristicText));
                }
                break;
            case Report::Kind::Changed:
                // The reference is set in each report of this kind, because ValueChanged queues
                // none without it.
                if (events) events->CharacteristicChanged(r.linkId, *r.characteristic, r.value);
                break;
            case Report::Kind::PeerWrite:
                if (events) {
                    events->PeerWrite(std::move(r.text), std::move(r.characteristicText),
                                      std::move(r.value));
                }
                break;
        }
    }
}

}  // namespace Tarnivo
