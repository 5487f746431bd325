/*
 * Holds the links and radios for the whole process and carries reports between them. A radio calls
 * its Port, which looks the link up by id and lets it handle the report. Events passed to Deliver
 * are raised at once in asynchronous mode, or else wait in a queue until the main thread calls
 * Tick, which first applies due adapter switches, then advances the radios, then raises what has
 * gathered. Settings and containers share one mutex, so methods copy what they need under it and
 * release it before calling a radio, a link's handlers or a factory.
 */
#include "platform/bluetooth/BluetoothContext.h"

#include <atomic>
#include <charconv>

#include "platform/bluetooth/HostNameText.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// Callers lock this before they first touch InstanceSlot(), so the mutex is constructed first and,
// at program exit, destroyed after the context.
std::mutex& InstanceMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<BluetoothContext>& InstanceSlot() {
    static std::unique_ptr<BluetoothContext> instance;
    return instance;
}

}  // namespace

// Ids start at 1 and are handed out atomically, so two threads cannot get the same one. The
// counter is not part of the context and keeps rising across Reset().
LinkHandlerId NextLinkHandlerId() {
    static std::atomic<LinkHandlerId> next{1};
    return next.fetch_add(1);
}

// Splits at the first colon and checks the port, then accepts the rest as a host name or as four
// decimal parts. from_chars must consume the whole port, so an empty port, a second colon or
// trailing letters fail, as do 0 and 70000.
bool BluetoothContext::ValidServerAddress(const std::string& text) {
    std::string_view host = text;
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        host = host.substr(0, colon);
        unsigned value = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) {
            return false;
        }
    }
    // Host names are tried first; the loop below sees only text that this check turned down.
    if (IsHostNameText(host)) return true;
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        // Without a further dot the count is npos, which takes the rest of the text. After a
        // trailing dot start equals the length, so the part is empty and is refused below.
        std::string_view part =
            host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        unsigned value = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Three digits at most, leading zeros allowed: "007" reads as 7, while "256" and "0001"
        // fail.
        if (part.empty() || part.size() > 3 || ec != std::errc() ||
            p != part.data() + part.size() || value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

// The constructor runs with the instance mutex held, so nothing it calls may come back to Get().
// If it throws, the slot stays empty and the next call tries again.
BluetoothContext& BluetoothContext::Get() {
    std::lock_guard lock(InstanceMutex());
    auto& slot = InstanceSlot();
    if (!slot) slot = std::make_unique<BluetoothContext>();
    return *slot;
}

void BluetoothContext::Reset() {
    BluetoothContext* current = nullptr;
    {
        std::lock_guard lock(InstanceMutex());
        current = InstanceSlot().get();
    }
    if (!current) return;  // never used: nothing to end
    // Stop the radios' delivery threads while the context is still the process's, so a handler
    // running on one of them finds the context it expects.
    current->SetAsyncDelivery(false);
    std::unique_ptr<BluetoothContext> old;
    {
        std::lock_guard lock(InstanceMutex());
        old = std::move(InstanceSlot());
    }
    // The slot is already empty and its mutex free here. A Get() made during this teardown would
    // therefore build a new context instead of returning the old one.
    old.reset();
}

BluetoothContext::BluetoothContext() {
    local_ = Host(RadioRegistry::MakeFallback());
}

BluetoothContext::~BluetoothContext() {
    // Radios first: their threads may still report to links.
    local_ = {};
    // Ports find links through links_, so that map is cleared only after the last radio, retired
    // or server, is gone.
    retired_.clear();
    servers_.clear();
    links_.clear();
}

// Must be called without mutex_ held, since it calls into the radio. The port is attached before
// the radio is told its delivery mode, so reports have somewhere to go from the start. Port and
// radio both live on the heap, so moving the Hosted into a member, vector or map leaves the
// references between them valid.
BluetoothContext::Hosted BluetoothContext::Host(std::unique_ptr<Radio> radio) {
    Hosted h;
    h.port = std::make_unique<Port>(*this, *radio);
    radio->Attach(*h.port);
    radio->SetAsyncDelivery(async_);
    h.radio = std::move(radio);
    return h;
}

void BluetoothContext::SetLowEnergyMode(bool on) {
    std::lock_guard lock(mutex_);
    lowEnergy_ = on;
}

bool BluetoothContext::LowEnergyMode() const {
    std::lock_guard lock(mutex_);
    return lowEnergy_;
}

// Events queued before a switch to asynchronous delivery are not raised here; they stay in the
// queue until the next Tick.
void BluetoothContext::SetAsyncDelivery(bool on) {
    {
        std::lock_guard lock(mutex_);
        async_ = on;
    }
    for (Radio* r : AllRadios()) r->SetAsyncDelivery(on);
}

std::vector<Radio*> BluetoothContext::AllRadios() {
    std::vector<Radio*> radios;
    CollectRadios(radios);
    return radios;
}

// The pointers stay usable after the lock is released, because a replaced radio moves to retired_
// and server radios are kept until the destructor.
void BluetoothContext::CollectRadios(std::vector<Radio*>& radios) {
    radios.clear();
    std::lock_guard lock(mutex_);
    radios.push_back(local_.radio.get());
    for (auto& h : retired_) radios.push_back(h.radio.get());
    for (auto& [a, h] : servers_) radios.push_back(h.radio.get());
}

bool BluetoothContext::AsyncDelivery() const {
    std::lock_guard lock(mutex_);
    return async_;
}

void BluetoothContext::SetClientRole(bool on) {
    std::lock_guard lock(mutex_);
    clientRole_ = on;
}

bool BluetoothContext::ClientRole() const {
    std::lock_guard lock(mutex_);
    return clientRole_;
}

// An empty address is accepted and sends low-energy links back to the local radio at their next
// lookup. A malformed one throws before anything changes, so the previous address stays in force.
void BluetoothContext::SetServerAddress(const std::string& address) {
    if (!address.empty() && !ValidServerAddress(address)) {
        throw BluetoothError("Not a server address: \"" + address + "\"");
    }
    std::lock_guard lock(mutex_);
    serverAddress_ = address;
}

std::string BluetoothContext::ServerAddress() const {
    std::lock_guard lock(mutex_);
    return serverAddress_;
}

void BluetoothContext::CheckEnabled() {
    if (!Local().Enabled()) throw BluetoothNotEnabled();
}

BluetoothLink& BluetoothContext::Shared(const std::string& name) {
    CheckEnabled();
    BluetoothLink* link = nullptr;
    bool le;
    {
        std::lock_guard lock(mutex_);
        le = lowEnergy_;
        // Real ids start at 1, so 0 can mean that no shared link exists yet. The first call uses
        // the name even if it is empty; later calls rename the link only when given a non-empty
        // one.
        if (sharedId_ == 0) {
            const int id = nextId_++;
            links_[id].reset(new BluetoothLink(*this, id, name, le));
            sharedId_ = id;
            return *links_[id];
        }
        link = links_.at(sharedId_).get();
    }
    // The link's own lock, taken outside the context's (which is a leaf).
    if (!name.empty()) link->SetDeviceName(name);
    link->RefreshMode(le);
    return *link;
}

BluetoothLink& BluetoothContext::Create(const std::string& name) {
    CheckEnabled();
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    links_[id].reset(new BluetoothLink(*this, id, name, lowEnergy_));
    return *links_[id];
}

BluetoothLink* BluetoothContext::Find(int id) {
    std::lock_guard lock(mutex_);
    auto it = links_.find(id);
    return it == links_.end() ? nullptr : it->second.get();
}

Radio& BluetoothContext::Local() {
    std::lock_guard lock(mutex_);
    return *local_.radio;
}

// The new radio is hosted before the lock is taken. The old one is moved out first, so the
// assignment to local_ finds it empty and destroys no radio under the lock.
void BluetoothContext::InstallLocal(std::unique_ptr<Radio> radio) {
    Hosted h = Host(std::move(radio));
    std::lock_guard lock(mutex_);
    retired_.push_back(std::move(local_));
    local_ = std::move(h);
}

void BluetoothContext::SetServerFactory(BluetoothLink::ServerRadioFactory factory) {
    std::lock_guard lock(mutex_);
    serverFactory_ = std::move(factory);
}

Radio* BluetoothContext::TryRadioFor(bool lowEnergy, std::string* why) {
    BluetoothLink::ServerRadioFactory factory;
    std::string address;
    {
        std::lock_guard lock(mutex_);
        if (!lowEnergy || serverAddress_.empty()) return local_.radio.get();
        auto it = servers_.find(serverAddress_);
        if (it != servers_.end()) return it->second.radio.get();
        // Factory and address are copied so the radio can be made without the lock, and so it is
        // stored under the address it was made for even if the setting changes meanwhile.
        factory = serverFactory_;
        address = serverAddress_;
    }
    std::unique_ptr<Radio> made;
    if (factory) made = factory(address);
    // A failure is not remembered: the next call for this address runs the factory again.
    if (!made) {
        if (why) *why = "No Low-Energy server client is available for " + address;
        return nullptr;
    }
    Hosted h = Host(std::move(made));
    // The lock is declared after h and so is released before h is destroyed. A spare radio is thus
    // torn down with mutex_ free, which its last reports may need in order to find a link.
    std::lock_guard lock(mutex_);
    auto [it, inserted] = servers_.try_emplace(address, std::move(h));
    // Another thread may have made one meanwhile; the first stays, the spare is dropped.
    return it->second.radio.get();
}

Radio& BluetoothContext::RadioFor(bool lowEnergy) {
    std::string why;
    Radio* r = TryRadioFor(lowEnergy, &why);
    if (!r) throw BluetoothError(why);
    return *r;
}

void BluetoothContext::SetGuiHook(BluetoothLink::GuiHook hook) {
    std::lock_guard lock(mutex_);
    guiHook_ = std::move(hook);
}

BluetoothLink::GuiHook BluetoothContext::GuiHook() const {
    std::lock_guard lock(mutex_);
    return guiHook_;
}

bool BluetoothContext::Deliver(BluetoothLink::QueuedEvent&& event) {
    bool full = false, warn = false;
    {
        std::lock_guard lock(mutex_);
        if (!async_) {
            if (queue_.size() < kMaxQueuedEvents) {
                queue_.push_back(std::move(event));
                return true;
            }
            // With 8192 events waiting, the next one is dropped with a warning and later ones are
            // dropped silently, until Tick clears the flag.
            full = true;
            warn = !queueOverflowWarned_;
            queueOverflowWarned_ = true;
        }
    }
    if (warn) {
        Log::Warning("Bluetooth: the event queue is full (" + std::to_string(kMaxQueuedEvents) +
                     " events); newer events are dropped until the next frame");
    }
    if (full) return false;
    // Asynchronous delivery: raised here, on the thread that reports.
    event.link->Raise(event);
    return true;
}

void BluetoothContext::Tick(double gameTimeSeconds) {
    ApplyAdapterScript(gameTimeSeconds);
    // A handler that ticks again (a test stepping the link from an event) gets lists of its own.
    if (ticking_) {
        // The outer Tick may be looping over tickRadios_ or batch_, so refilling those here would
        // break its loop. Events raised here come before whatever is left of the outer batch.
        for (Radio* r : AllRadios()) r->Advance(gameTimeSeconds);
        std::vector<BluetoothLink::QueuedEvent> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(queue_);
            queueOverflowWarned_ = false;
        }
        for (auto& event : batch) event.link->Raise(event);
        return;
    }
    // The frame's lists are members that keep their room, so a steady frame allocates nothing.
    struct Ticking {
        BluetoothContext& context;
        // Runs even when a handler throws, in which case the rest of the batch is discarded.
        // batch_ must be empty before the next swap, or old events would return to queue_ and be
        // raised again.
        ~Ticking() {
            context.batch_.clear();
            context.ticking_ = false;
        }
    } ticking{*this};
    ticking_ = true;
    CollectRadios(tickRadios_);
    for (Radio* r : tickRadios_) r->Advance(gameTimeSeconds);
    {
        std::lock_guard lock(mutex_);
        // Swapping after the radios advance lets events they queue be raised in this same Tick.
        // What handlers queue while the batch is raised waits for the next one, unless a handler
        // ticks again.
        batch_.swap(queue_);
        queueOverflowWarned_ = false;
    }
    for (auto& event : batch_) event.link->Raise(event);
}

void BluetoothContext::ApplyAdapterScript(double gameTimeSeconds) {
    // The script is set before the run and only read here, on the main thread. Game time is a sum
    // of frame steps, so a switch due at this frame may lie a rounding error after its time.
    constexpr double kSlack = 1e-9;
    const auto& switches = adapter_.switches;
    while (nextAdapterSwitch_ < switches.size() &&
           switches[nextAdapterSwitch_].first <= gameTimeSeconds + kSlack) {
        // Several switches may fall due in one step and are applied in order: with off at 10 and
        // on at 12, a step from 9 to 12.5 ends switched on. The index only moves forward, so an
        // earlier game time undoes nothing.
        SetAdapterEnabled(switches[nextAdapterSwitch_++].second);
    }
    std::lock_guard lock(mutex_);
    now_ = gameTimeSeconds;
}

void BluetoothContext::SetAdapterEnabled(bool on) {
    // Before the radios advance in this frame, so an attempt falling due now fails with the rest.
    for (Radio* r : AllRadios()) r->SetEnabled(on);
}

bool BluetoothContext::ScanRefused() const {
    std::lock_guard lock(mutex_);
    return adapter_.scanRefused.At(now_);
}

void BluetoothContext::RecordPeerWrite(std::string device, std::string uuid,
                                       std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // When the list is full the newest writes are dropped without a warning; TakeTraceWrites
    // empties it and makes room again.
    if (traceWrites_.size() >= kMaxTraceWrites) return;
    traceWrites_.push_back({std::move(device), std::move(uuid), std::move(bytes)});
}

std::vector<BluetoothContext::TraceWrite> BluetoothContext::TakeTraceWrites() {
    std::lock_guard lock(mutex_);
    std::vector<TraceWrite> out;
    out.swap(traceWrites_);
    return out;
}

// Link pointers are collected under the lock and questioned after it, which keeps link calls out
// of the context's mutex. The result is in order of link id.
std::vector<BluetoothContext::LinkTrace> BluetoothContext::LinkStates() {
    std::vector<BluetoothLink*> links;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, l] : links_) links.push_back(l.get());
    }
    std::vector<LinkTrace> out;
    for (BluetoothLink* l : links) out.push_back({l->DeviceName(), l->IsConnected()});
    return out;
}

// ---- Port: find the link outside the context lock, then hand it the report. ----

void BluetoothContext::Port::ScanEnded(int linkId, std::vector<NearbyDevice> devices) {
    // A report for an id that no link has is dropped. The radio goes along so the link can tell
    // which one is reporting, as a retired radio may still do so.
    if (BluetoothLink* l = context_.Find(linkId)) l->HandleScanEnded(radio_, std::move(devices));
}

void BluetoothContext::Port::Connected(int linkId) {
    if (BluetoothLink* l = context_.Find(linkId)) l->HandleConnected(radio_);
}

void BluetoothContext::Port::ConnectionFailed(int linkId, std::string reason) {
    if (BluetoothLink* l = context_.Find(linkId)) l->HandleConnectionFailed(radio_, reason);
}

void BluetoothContext::Port::SerialReceived(int linkId, std::vector<std::uint8_t> bytes) {
    if (BluetoothLink* l = context_.Find(linkId)) l->HandleSerial(radio_, std::move(bytes));
}

void BluetoothContext::Port::ServiceNotFound(int linkId, std::string service) {
    if (BluetoothLink* l = context_.Find(linkId))
        l->HandleServiceNotFound(radio_, std::move(service));
}

void BluetoothContext::Port::CharacteristicNotFound(int linkId, std::string service,
                                                    std::string characteristic) {
    if (BluetoothLink* l = context_.Find(linkId)) {
        l->HandleCharacteristicNotFound(radio_, std::move(service), std::move(characteristic));
    }
}

void BluetoothContext::Port::CharacteristicChanged(int linkId,
                                                   const GattCharacteristicRef& characteristic,
                                                   std::span<const std::uint8_t> value) {
    if (BluetoothLink* l = context_.Find(linkId)) {
        l->HandleCharacteristicChanged(radio_, characteristic, value);
    }
}

// Carries no link id, so it goes straight to the trace.
void BluetoothContext::Port::PeerWrite(std::string device, std::string characteristic,
                                       std::vector<std::uint8_t> bytes) {
    context_.RecordPeerWrite(std::move(device), std::move(characteristic), std::move(bytes));
}

}  // namespace Tarnivo
