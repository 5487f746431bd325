/*
 * Simulates a Bluetooth adapter over a VirtualPeerWorld. Calls made between frames reach the peers
 * at once or schedule scans and attempts in game time; the resulting Report values gather in
 * ready_. Advance moves the clock, takes ready_, lets Step add what has fallen due and passes the
 * list to Hand, which raises it in the calling frame or through a backlog that a delivery thread
 * drains. mutex_ guards the links and the world, deliveryMutex_ the backlog, and no method here
 * takes one while holding the other. Handlers run with neither held, so they can call methods such
 * as Disconnect.
 */
#include "platform/bluetooth/sim/SimRadio.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/compat/Threads.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

using Report = SimRadio::Report;

// connectionBound decides whether a later Disconnect of the link withdraws the report: true for
// what belongs to an open connection, false for scan ends and failures, which must still arrive.
Report MakeReport(Report::Kind kind, int linkId, bool connectionBound) {
    Report r;
    r.kind = kind;
    r.linkId = linkId;
    r.connectionBound = connectionBound;
    return r;
}

// Serves failed attempts and lost connections alike. It is not connection-bound, because the
// connection it speaks of never existed or is already erased.
Report Failure(int linkId, std::string reason) {
    Report r = MakeReport(Report::Kind::ConnectionFailed, linkId, false);
    r.text = std::move(reason);
    return r;
}

Report ServiceMissing(int linkId, std::string service) {
    Report r = MakeReport(Report::Kind::ServiceNotFound, linkId, true);
    r.text = std::move(service);
    return r;
}

}  // namespace

// Moves the payload out, so a report can be sent once only. A Changed report must have its
// characteristic set, since it is dereferenced here; its value is lent as a span for the length of
// the call.
void SimRadio::Report::Send(RadioEvents& events) {
    switch (kind) {
        case Kind::ScanEnded:
            events.ScanEnded(linkId, std::move(devices));
            break;
        case Kind::Connected:
            events.Connected(linkId);
            break;
        case Kind::ConnectionFailed:
            events.ConnectionFailed(linkId, std::move(text));
            break;
        case Kind::Serial:
            events.SerialReceived(linkId, std::move(bytes));
            break;
        case Kind::ServiceNotFound:
            events.ServiceNotFound(linkId, std::move(text));
            break;
        case Kind::CharacteristicNotFound:
            events.CharacteristicNotFound(linkId, std::move(text), std::move(characteristicText));
            break;
        case Kind::Changed:
            events.CharacteristicChanged(linkId, *characteristic, value.Span());
            break;
    }
}

// Routes what a peer emits to the one link connected to it, as reports.
class SimRadio::Output : public PeerOutput {
  public:
    Output(int linkId, const Connection& connection, std::vector<Report>& out)
        : linkId_(linkId), connection_(connection), out_(out) {}

    using PeerOutput::Notify;
    // Makes one report per matching subscription, and none when the link has not subscribed, so
    // peers can emit without knowing who listens.
    void Notify(const UuidKey& service, const UuidKey& characteristic,
                std::span<const std::uint8_t> value) override {
        for (const Connection::Subscribed& s : connection_.subscriptions) {
            if (!s.sub.Matches(service, characteristic)) continue;
            Report r = MakeReport(Report::Kind::Changed, linkId_, true);
            // The subscription's own reference is shared, so the handler sees the UUID spelling
            // the subscriber used.
            r.characteristic = s.ref;
            r.value.Assign(value);
            out_.push_back(std::move(r));
        }
    }

    // Serial data needs no subscription: being connected is enough.
    void SendSerial(std::vector<std::uint8_t> bytes) override {
        Report r = MakeReport(Report::Kind::Serial, linkId_, true);
        r.bytes = std::move(bytes);
        out_.push_back(std::move(r));
    }

  private:
    int linkId_;
    // A reference into connections_, so an Output must not outlive the call that makes it; erasing
    // the connection would leave it dangling.
    const Connection& connection_;
    std::vector<Report>& out_;
};

SimRadio::SimRadio(VirtualPeerWorld& world, SimRadioTiming timing)
    : world_(world), timing_(timing) {}

// The thread must be joined before the members it uses go away. Reports still in the backlog are
// raised first, so handlers can run during destruction.
SimRadio::~SimRadio() {
    StopDelivery();
}

// Affects later calls only, because due times are fixed when a job is scheduled: a scan started at
// 3.0 with scanSeconds 1.0 still ends at 4.0 after a change to 5.0.
void SimRadio::SetTiming(SimRadioTiming timing) {
    std::lock_guard lock(mutex_);
    timing_ = timing;
}

SimRadioTiming SimRadio::Timing() const {
    std::lock_guard lock(mutex_);
    return timing_;
}

double SimRadio::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool SimRadio::Enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

// Running scans are left in place; Step ends them with an empty list if the adapter is still off
// when they fall due. The failures made here wait in ready_ for the next Advance.
void SimRadio::SetEnabled(bool on) {
    std::lock_guard lock(mutex_);
    if (enabled_ == on) return;
    enabled_ = on;
    if (on) return;
    // The adapter going off ends every connection and attempt, as pulling a dongle would.
    for (auto& [id, attempt] : attempts_) {
        ready_.push_back(Failure(id, "Bluetooth was switched off"));
    }
    attempts_.clear();
    // The ids are copied first because DropConnection erases from connections_, which would
    // invalidate the iterator of a loop over it.
    std::vector<int> ids;
    for (auto& [id, c] : connections_) ids.push_back(id);
    for (int id : ids) DropConnection(id, "Bluetooth was switched off", now_, ready_);
}

std::vector<NearbyDevice> SimRadio::PairedDevices() const {
    std::lock_guard lock(mutex_);
    std::vector<NearbyDevice> out;
    for (const auto& peer : world_.Peers()) {
        if (peer->PairedAt(now_))
            out.push_back({peer->Name(), peer->Address(), peer->RssiAt(now_)});
    }
    return out;
}

// Allows one scan per link. False means the adapter is off or that link is already scanning, and
// the refused call produces no ScanEnded of its own.
bool SimRadio::StartScan(int linkId, bool lowEnergy) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || scans_.count(linkId)) return false;
    scans_[linkId] = ScanJob{lowEnergy, now_ + timing_.scanSeconds};
    return true;
}

// Misuse throws at once, while anything wrong with the device itself is reported later by
// FinishAttempt. The name is looked up only when the attempt falls due, so a device may appear in
// the meantime.
void SimRadio::Connect(int linkId, const std::string& deviceName, bool lowEnergy) {
    std::lock_guard lock(mutex_);
    if (!enabled_) throw BluetoothNotEnabled();
    if (attempts_.count(linkId)) throw BluetoothError("Already connecting to " + deviceName);
    if (connections_.count(linkId)) throw BluetoothError("Already connected");
    attempts_[linkId] = Attempt{deviceName, lowEnergy, now_ + timing_.connectSeconds};
}

// Ends the link silently: no report is made for it. Undelivered connection-bound reports are
// removed from ready_ and the backlog, and the counter lets Hand skip those it is holding in a
// local list.
void SimRadio::Disconnect(int linkId) {
    {
        std::lock_guard lock(mutex_);
        // Counted even when nothing is connected; Hand only checks whether the number has changed
        // since it stamped its reports.
        ++disconnects_[linkId];
        attempts_.erase(linkId);
        auto it = connections_.find(linkId);
        if (it != connections_.end()) {
            it->second.peer->OnDisconnected(now_);
            connections_.erase(it);
        }
        std::erase_if(ready_,
                      [&](const Report& r) { return r.connectionBound && r.linkId == linkId; });
    }
    std::lock_guard lock(deliveryMutex_);
    // Dropped reports count as delivered, so the frame that handed them over does not wait on them.
    const auto kept =
        std::remove_if(backlog_.begin() + static_cast<std::ptrdiff_t>(backlogHead_), backlog_.end(),
                       [&](const Report& r) { return r.connectionBound && r.linkId == linkId; });
    // With handed_ at 10, delivered_ at 7 and three reports waiting, removing two brings
    // delivered_ to 9, and a frame waiting for 10 needs just the one left.
    delivered_ += static_cast<std::uint64_t>(backlog_.end() - kept);
    backlog_.erase(kept, backlog_.end());
    deliveryDone_.notify_all();
}

// The peer reacts under the lock, and its replies wait in ready_ for the next Advance. A link that
// is not connected is ignored without a report.
void SimRadio::SendSerial(int linkId, std::vector<std::uint8_t> bytes) {
    std::vector<PeerWriteRecord> writes;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(linkId);
        if (it == connections_.end()) return;
        VirtualPeer& peer = *it->second.peer;
        Output out(linkId, it->second, ready_);
        // Must come before the next statement, which moves the bytes into the record.
        peer.OnSerial(now_, bytes, out);
        writes.push_back({peer.Name(), peer.SerialCharacteristic(), std::move(bytes)});
    }
    SendPeerWrites(std::move(writes));
}

// Call with mutex_ held. A link without a connection gives null and no report; a missing service
// or characteristic gives null and one report. Use *service and *ch only when the result is not
// null.
VirtualPeer* SimRadio::Lookup(int linkId, const GattCharacteristicRef& ref,
                              const UuidKey& serviceKey, const UuidKey& characteristicKey,
                              const PeerService** service, const PeerCharacteristic** ch,
                              std::vector<Report>& out) {
    auto it = connections_.find(linkId);
    if (it == connections_.end()) return nullptr;
    VirtualPeer* peer = it->second.peer;
    *service = peer->FindService(serviceKey);
    if (!*service) {
        out.push_back(ServiceMissing(linkId, ref.serviceUuid));
        return nullptr;
    }
    *ch = peer->FindCharacteristic(serviceKey, characteristicKey);
    if (!*ch) {
        Report r = MakeReport(Report::Kind::CharacteristicNotFound, linkId, true);
        r.text = ref.serviceUuid;
        r.characteristicText = ref.uuid;
        out.push_back(std::move(r));
        return nullptr;
    }
    return peer;
}

void SimRadio::Subscribe(int linkId, const GattCharacteristicRef& characteristic) {
    std::lock_guard lock(mutex_);
    const PeerService* service = nullptr;
    const PeerCharacteristic* ch = nullptr;
    GattSubscription sub(characteristic);
    if (!Lookup(linkId, characteristic, sub.serviceUuid, sub.uuid, &service, &ch, ready_)) return;
    // The index cannot create an entry here: Lookup has just found the connection and the lock is
    // still held.
    auto& subs = connections_[linkId].subscriptions;
    // Resubscribing replaces the reference, so the caller's latest spelling is reported.
    std::erase_if(subs, [&](const Connection::Subscribed& s) { return s.sub.SameAs(sub); });
    subs.push_back({std::move(sub), std::make_shared<const GattCharacteristicRef>(characteristic)});
}

// An empty characteristic list stands for every characteristic of the service that can notify. A
// missing service is reported once here, instead of once for each characteristic.
void SimRadio::SubscribeService(int linkId, const GattServiceRef& service) {
    std::vector<GattCharacteristicRef> wanted = service.characteristics;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(linkId);
        if (it == connections_.end()) return;
        const PeerService* found = it->second.peer->FindService(service.uuid);
        if (!found) {
            ready_.push_back(ServiceMissing(linkId, service.uuid));
            return;
        }
        if (wanted.empty()) {
            for (const PeerCharacteristic& c : found->characteristics) {
                if (c.notify) wanted.emplace_back(c.uuid, service.uuid);
            }
        }
    }
    // Runs after the lock is released, because Subscribe takes the same non-recursive mutex.
    // Subscribe looks the link up again, so a disconnect in between does no harm.
    for (GattCharacteristicRef ref : wanted) {
        // A characteristic given without a service belongs to the one being subscribed.
        if (ref.serviceUuid.empty()) ref.serviceUuid = service.uuid;
        Subscribe(linkId, ref);
    }
}

// Follows the same path as SendSerial: the peer acts under the lock, replies wait for Advance, and
// the write record is raised once the lock is free.
void SimRadio::Write(int linkId, const GattCharacteristicRef& characteristic,
                     std::vector<std::uint8_t> bytes) {
    std::vector<PeerWriteRecord> writes;
    {
        std::lock_guard lock(mutex_);
        const PeerService* service = nullptr;
        const PeerCharacteristic* ch = nullptr;
        VirtualPeer* peer = Lookup(linkId, characteristic, UuidKey(characteristic.serviceUuid),
                                   UuidKey(characteristic.uuid), &service, &ch, ready_);
        if (!peer) return;
        Output out(linkId, connections_[linkId], ready_);
        peer->OnWrite(now_, *service, *ch, bytes, out);
        writes.push_back({peer->Name(), characteristic.uuid, std::move(bytes)});
    }
    SendPeerWrites(std::move(writes));
}

// The answer arrives as a Changed report on the next Advance, with no subscription needed. When
// the peer returns no value, nothing is reported.
void SimRadio::Read(int linkId, const GattCharacteristicRef& characteristic) {
    std::lock_guard lock(mutex_);
    const PeerService* service = nullptr;
    const PeerCharacteristic* ch = nullptr;
    VirtualPeer* peer = Lookup(linkId, characteristic, UuidKey(characteristic.serviceUuid),
                               UuidKey(characteristic.uuid), &service, &ch, ready_);
    if (!peer) return;
    std::optional<std::vector<std::uint8_t>> value = peer->OnRead(now_, *service, *ch);
    if (!value) return;
    Report r = MakeReport(Report::Kind::Changed, linkId, true);
    r.characteristic = std::make_shared<const GattCharacteristicRef>(characteristic);
    r.value.Assign(*value);
    ready_.push_back(std::move(r));
}

// Empty both for an unconnected link and for a classic connection, so an empty result does not
// tell the two apart.
std::vector<GattServiceRef> SimRadio::Services(int linkId) const {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(linkId);
    if (it == connections_.end() || !it->second.lowEnergy) return {};
    std::vector<GattServiceRef> out;
    for (const PeerService& s : it->second.peer->Services()) {
        GattServiceRef ref(s.uuid);
        for (const PeerCharacteristic& c : s.characteristics) ref.AddCharacteristic(c.uuid);
        out.push_back(std::move(ref));
    }
    return out;
}

// Call with mutex_ held. t is the attempt's due time, not the frame's: an attempt due at 1.2 in an
// Advance to 1.5 is judged by the device's state at 1.2. The order of the checks decides which
// reason is given when several apply.
void SimRadio::FinishAttempt(int linkId, const Attempt& attempt, double t,
                             std::vector<Report>& out) {
    auto fail = [&](std::string reason) { out.push_back(Failure(linkId, std::move(reason))); };
    VirtualPeer* peer = world_.Find(attempt.name);
    if (!peer || !peer->PresentAt(t)) return fail("out of range");
    const bool peerIsLe = peer->Kind() == PeerKind::LowEnergy;
    if (peerIsLe != attempt.lowEnergy) {
        return fail(peerIsLe ? "a Low-Energy device, not a classic one"
                             : "a classic device, not a Low-Energy one");
    }
    if (peer->FailsConnectAt(t)) return fail("refused the connection");
    // A peer serves one link at a time, which is why its output can be routed to a single
    // connection.
    for (const auto& [id, c] : connections_) {
        if (c.peer == peer) return fail("busy with another link");
    }
    Connection& c = connections_[linkId];
    c.peer = peer;
    c.lowEnergy = attempt.lowEnergy;
    // Queued before OnConnected, so whatever the peer sends on connecting follows the Connected
    // report.
    out.push_back(MakeReport(Report::Kind::Connected, linkId, true));
    Output output(linkId, c, out);
    peer->OnConnected(t, output);
}

// Unlike Disconnect, this leaves reports already queued for the link alone: data received before
// the loss is still delivered, followed by the failure.
void SimRadio::DropConnection(int linkId, const std::string& reason, double t,
                              std::vector<Report>& out) {
    auto it = connections_.find(linkId);
    if (it == connections_.end()) return;
    it->second.peer->OnDisconnected(t);
    connections_.erase(it);
    out.push_back(Failure(linkId, reason));
}

void SimRadio::Step(double t, std::vector<Report>& out) {
    // Due items in game-time order; ties by link id, so runs repeat exactly.
    struct Due {
        double time;
        int linkId;
        bool scan;
    };
    std::vector<Due> due;
    for (const auto& [id, a] : attempts_) {
        // An item due up to kTimeSlack after t is taken in this step instead of waiting for the
        // next.
        if (a.due <= t + kTimeSlack) due.push_back({a.due, id, false});
    }
    for (const auto& [id, s] : scans_) {
        if (s.due <= t + kTimeSlack) due.push_back({s.due, id, true});
    }
    // Equal times keep the order of collection: attempts before scans, each by ascending link id.
    // With link 1's scan and link 2's attempt both due at 3.0, the attempt goes first.
    std::stable_sort(due.begin(), due.end(),
                     [](const Due& a, const Due& b) { return a.time < b.time; });
    for (const Due& d : due) {
        if (d.scan) {
            const bool le = scans_[d.linkId].lowEnergy;
            scans_.erase(d.linkId);
            std::vector<NearbyDevice> found;
            // With the adapter off the scan still ends, with no devices, so whoever started it is
            // not left waiting.
            if (enabled_) {
                for (const auto& peer : world_.Peers()) {
                    if (!peer->PresentAt(d.time)) continue;
                    if ((peer->Kind() == PeerKind::LowEnergy) != le) continue;
                    found.push_back({peer->Name(), peer->Address(), peer->RssiAt(d.time),
                                     peer->ServiceUuids()});
                }
            }
            Report r = MakeReport(Report::Kind::ScanEnded, d.linkId, false);
            r.devices = std::move(found);
            out.push_back(std::move(r));
        } else {
            // Copied because the entry is erased before FinishAttempt reads it.
            Attempt a = attempts_[d.linkId];
            attempts_.erase(d.linkId);
            FinishAttempt(d.linkId, a, d.time, out);
        }
    }
    // Presence is checked at t alone, so a device absent only between two steps keeps its link.
    // The ids are collected first because dropping erases from the map being walked.
    std::vector<int> lost;
    for (const auto& [id, c] : connections_) {
        if (!c.peer->PresentAt(t)) lost.push_back(id);
    }
    for (int id : lost) {
        DropConnection(id, "connection lost", t, out);
    }
    // Comes last, so peers connected in this step already advance and those just lost no longer
    // do.
    for (auto& [id, c] : connections_) {
        Output output(id, c, out);
        c.peer->Advance(t, output);
    }
}

void SimRadio::Advance(double gameTimeSeconds) {
    // The list handed over is taken back emptied, so a frame's reports reuse its room.
    std::vector<Report> out;
    {
        std::lock_guard lock(mutex_);
        // The clock never runs backwards: Advance(4) after Advance(5) steps at 5 again.
        now_ = std::max(now_, gameTimeSeconds);
        out.swap(spare_);
        // Reports from calls since the last frame go ahead of what Step adds, keeping them in the
        // order they were made.
        std::move(ready_.begin(), ready_.end(), std::back_inserter(out));
        ready_.clear();
        Step(now_, out);
    }
    Hand(out);
    out.clear();
    std::lock_guard lock(mutex_);
    if (out.capacity() > spare_.capacity()) out.swap(spare_);
}

// Call without mutex_ held: it takes the lock itself, and handlers raised from here may take it
// too.
void SimRadio::Hand(std::vector<Report>& reports) {
    if (reports.empty()) return;
    bool async;
    bool onThisThread;
    {
        std::lock_guard lock(mutex_);
        async = async_;
        onThisThread = inlineDelivery_;
    }
    if (!async) {
        // A handler may disconnect a link while its reports of this frame are still to come:
        // nothing of that connection follows the disconnect.
        {
            std::lock_guard lock(mutex_);
            // Every bound report is stamped before the first handler runs. If a link's count is 2
            // here and a handler disconnects it, the count becomes 3 and the link's remaining
            // reports in this list are skipped.
            for (Report& r : reports) {
                if (r.connectionBound) r.disconnectsAtHand = disconnects_[r.linkId];
            }
        }
        for (Report& r : reports) {
            if (r.connectionBound) {
                // Held for the comparison only; it is released before Send, whose handler may lock
                // the radio again.
                std::lock_guard lock(mutex_);
                if (disconnects_[r.linkId] != r.disconnectsAtHand) continue;
            }
            r.Send(*Events());
        }
        return;
    }
    std::unique_lock lock(deliveryMutex_);
    // The reports already taken by the delivery thread make room at the front; moving the rest
    // down keeps the list's room, so a steady backlog allocates nothing.
    backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(backlogHead_));
    backlogHead_ = 0;
    for (Report& r : reports) {
        // Once full, this report and the rest of the frame's are dropped. handed_ counts accepted
        // reports only, so the wait below does not expect the dropped ones. The warning is given
        // once until the backlog has been emptied.
        if (backlog_.size() >= kMaxBacklog) {
            if (!backlogWarned_) {
                Log::Warning(
                    "Bluetooth: the sim radio's delivery backlog is full; reports dropped");
                backlogWarned_ = true;
            }
            break;
        }
        backlog_.push_back(std::move(r));
        ++handed_;
    }
    if (onThisThread) {
        // No thread to hand them to: they are raised here, in the frame that made them due, in
        // the order the thread would raise them (a report made by a handler after those before
        // it, not in the middle of them).
        if (drainingInline_) return;
        drainingInline_ = true;
        // A handler that advances the radio adds its reports to the backlog and returns above;
        // this outer loop then raises them in turn.
        while (SendNext(lock)) {
        }
        drainingInline_ = false;
        return;
    }
    deliveryWake_.notify_one();
    // The handlers run on the delivery thread, but the frame that brought the radio to this time
    // waits for them: what is due at a game time has happened by the end of that frame, however
    // the threads are scheduled, so a run on a fixed clock repeats exactly. A handler that never
    // returns holds the frame up for a bounded time only.
    if (delivery_.get_id() == std::this_thread::get_id()) return;
    // A handler on the delivery thread has already returned above, as it would otherwise wait for
    // its own completion. With handed_ at 12 and delivered_ at 9, the frame waits for three more
    // reports.
    const std::uint64_t target = handed_;
    deliveryDone_.wait_for(lock, std::chrono::seconds(5),
                           [&] { return delivered_ >= target || stopDelivery_; });
}

// Raised at once on the calling thread, not through Advance. Call it with mutex_ released, since
// the handler may use the radio.
void SimRadio::SendPeerWrites(std::vector<PeerWriteRecord> writes) {
    for (PeerWriteRecord& w : writes) {
        Events()->PeerWrite(std::move(w.device), std::move(w.uuid), std::move(w.bytes));
    }
}

// Asking for the current mode does nothing. Switching off changes async_ first, so new frames
// raise their reports directly while the thread drains what it already has.
void SimRadio::SetAsyncDelivery(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (async_ == on) return;
        async_ = on;
    }
    if (!on) {
        StopDelivery();
        std::lock_guard lock(mutex_);
        inlineDelivery_ = false;
        return;
    }
    // A thread stopped from its own handler has not been joined yet, and assigning over a joinable
    // std::thread would terminate the program.
    if (delivery_.joinable()) delivery_.join();
    if (!ThreadsAvailable()) {
        std::lock_guard lock(mutex_);
        inlineDelivery_ = true;
        return;
    }
    std::lock_guard lock(deliveryMutex_);
    // Must be cleared before the thread starts, or the loop would end as soon as the backlog was
    // empty.
    stopDelivery_ = false;
    delivery_ = std::thread([this] { DeliveryLoop(); });
}

// Expects the lock held and returns with it held. The report is moved out before unlocking,
// because Hand or Disconnect may rearrange the backlog while the handler runs.
bool SimRadio::SendNext(std::unique_lock<std::mutex>& lock) {
    if (backlogHead_ == backlog_.size()) return false;
    Report r = std::move(backlog_[backlogHead_++]);
    if (backlogHead_ == backlog_.size()) {
        backlog_.clear();
        backlogHead_ = 0;
        backlogWarned_ = false;
    }
    lock.unlock();
    r.Send(*Events());
    lock.lock();
    // Counted after the handler has returned, so a waiting frame resumes only when the handler's
    // work is done.
    ++delivered_;
    deliveryDone_.notify_all();
    return true;
}

// After a stop request the wait no longer blocks, and SendNext goes on until the backlog is empty:
// with three reports left, three are raised and the fourth call ends the loop.
void SimRadio::DeliveryLoop() {
    std::unique_lock lock(deliveryMutex_);
    for (;;) {
        deliveryWake_.wait(lock,
                           [this] { return stopDelivery_ || backlogHead_ < backlog_.size(); });
        if (!SendNext(lock)) return;  // stopping, and all handed over
    }
}

// The flag is set under the lock so that a waiting thread cannot miss it between testing its
// condition and going to sleep. Both conditions are signalled: one frees the delivery thread, the
// other a frame waiting in Hand.
void SimRadio::StopDelivery() {
    {
        std::lock_guard lock(deliveryMutex_);
        stopDelivery_ = true;
    }
    deliveryWake_.notify_all();
    deliveryDone_.notify_all();
    // Switched off from a handler on the delivery thread itself: it drains and ends on its own,
    // and is joined by the next start or the destructor.
    if (delivery_.joinable() && delivery_.get_id() != std::this_thread::get_id()) delivery_.join();
}

namespace {

// A function-local static is built on first use, so the slot is ready even if another static
// initialiser asks for it.
std::unique_ptr<VirtualPeerWorld>& WorldSlot() {
    static std::unique_ptr<VirtualPeerWorld> world;
    return world;
}

std::mutex& WorldSlotMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// The lock covers only finding or making the world; use of the returned reference is not guarded
// by it.
VirtualPeerWorld& SimWorld() {
    std::lock_guard lock(WorldSlotMutex());
    auto& slot = WorldSlot();
    if (!slot) slot = std::make_unique<VirtualPeerWorld>();
    return *slot;
}

// Destroys the previous world, so references and peer pointers obtained from it are invalid
// afterwards.
void ResetSimWorld() {
    std::lock_guard lock(WorldSlotMutex());
    WorldSlot() = std::make_unique<VirtualPeerWorld>();
}

// The virtual devices of this process always answer, so `auto` falls back on them last.
TARNIVO_RADIO(
    sim, .description = "the virtual trainer and devices in this program; always answers",
    .make = [](const std::string&) -> std::unique_ptr<Radio> {
        // The radio only refers to the process's world, so radios made here share the same
        // devices.
        return std::make_unique<SimRadio>(SimWorld());
    },
    .probe = [] { return true; }, .autoOrder = 1000,
    .describe = [](const Radio&) { return std::string("virtual (sim)"); }, .reset = ResetSimWorld)

}  // namespace Tarnivo
