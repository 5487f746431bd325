/*
 * Runs one connection to a peer device over the radio the package context picks, and turns that
 * radio's reports into events. Requests check and change the link's state under one mutex, then
 * call the radio with the mutex released. Reports come back through the Handle methods, which
 * ignore a radio the link no longer uses, update the state under the mutex and hand events to the
 * context, to be raised by Raise. A generation number, moved on by Connect and Disconnect, ties
 * connection events to their connection, so late ones are dropped. Serial data reaches the inbox
 * only after Connect, the radio's report of success and StartListening.
 */
#include "platform/bluetooth/BluetoothLink.h"

#include <algorithm>

#include "platform/bluetooth/AsciiText.h"
#include "platform/bluetooth/BluetoothContext.h"
#include "platform/bluetooth/Framings.h"
#include "platform/bluetooth/Radio.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/log/Log.h"

namespace Tarnivo {

// ---- Process-wide calls, forwarded to the package context. ----

void BluetoothLink::SetLowEnergyMode(bool on) {
    BluetoothContext::Get().SetLowEnergyMode(on);
}
bool BluetoothLink::LowEnergyMode() {
    return BluetoothContext::Get().LowEnergyMode();
}
void BluetoothLink::SetAsyncDelivery(bool on) {
    BluetoothContext::Get().SetAsyncDelivery(on);
}
bool BluetoothLink::AsyncDelivery() {
    return BluetoothContext::Get().AsyncDelivery();
}
void BluetoothLink::SetLowEnergyClientRole(bool on) {
    BluetoothContext::Get().SetClientRole(on);
}
bool BluetoothLink::LowEnergyClientRole() {
    return BluetoothContext::Get().ClientRole();
}
void BluetoothLink::SetLowEnergyServerAddress(const std::string& address) {
    BluetoothContext::Get().SetServerAddress(address);
}
std::string BluetoothLink::LowEnergyServerAddress() {
    return BluetoothContext::Get().ServerAddress();
}
bool BluetoothLink::IsServerAddressText(const std::string& address) {
    // Empty text is accepted before the validity check because it clears the address instead of
    // naming one.
    return address.empty() || BluetoothContext::ValidServerAddress(address);
}
BluetoothLink& BluetoothLink::Shared(const std::string& deviceName) {
    return BluetoothContext::Get().Shared(deviceName);
}
BluetoothLink& BluetoothLink::Create(const std::string& deviceName) {
    return BluetoothContext::Get().Create(deviceName);
}
BluetoothLink* BluetoothLink::FindById(int id) {
    return BluetoothContext::Get().Find(id);
}
bool BluetoothLink::IsBluetoothEnabled() {
    return BluetoothContext::Get().Local().Enabled();
}
void BluetoothLink::EnableBluetooth() {
    BluetoothContext::Get().SetAdapterEnabled(true);
}
std::vector<NearbyDevice> BluetoothLink::PairedDevices() {
    return BluetoothContext::Get().Local().PairedDevices();
}
void BluetoothLink::Tick(double gameTimeSeconds) {
    BluetoothContext::Get().Tick(gameTimeSeconds);
}
void BluetoothLink::InstallRadio(std::unique_ptr<Radio> radio) {
    BluetoothContext::Get().InstallLocal(std::move(radio));
}
Radio& BluetoothLink::LocalRadio() {
    return BluetoothContext::Get().Local();
}
void BluetoothLink::SetServerRadioFactory(ServerRadioFactory factory) {
    BluetoothContext::Get().SetServerFactory(std::move(factory));
}
AdapterScript& BluetoothLink::LocalAdapter() {
    return BluetoothContext::Get().Adapter();
}
void BluetoothLink::SetGuiHook(GuiHook hook) {
    BluetoothContext::Get().SetGuiHook(std::move(hook));
}
void BluetoothLink::Shutdown() {
    BluetoothContext::Reset();
}

void BluetoothLink::ResetForTesting() {
    // The context and its radios go before what the backends keep, which they may use.
    BluetoothContext::Reset();
    RadioRegistry::ResetBackends();
}

// ---- One link. ----

BluetoothLink::BluetoothLink(BluetoothContext& context, int id, std::string name, bool lowEnergy)
    : context_(context), id_(id), name_(std::move(name)), lowEnergy_(lowEnergy) {
    // From here on framer_ is never null; Connect, Disconnect, SendBytes and HandleSerial use it
    // without checking.
    InstallFramer(std::make_unique<PassThroughFraming>());
}

BluetoothLink::~BluetoothLink() = default;

// Changes nothing while a connection, an attempt or a scan is under way, since those were started
// on the radio chosen for the old mode.
void BluetoothLink::RefreshMode(bool lowEnergy) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Idle && !scanning_) lowEnergy_ = lowEnergy;
}

// Raise drops the old events by their generation and they never count themselves down. Without the
// restart at zero, HandleSerial would believe that events for new messages were already on their
// way.
void BluetoothLink::ForgetUnraised() {
    // The events still queued belong to the generation just left and are dropped unraised.
    unraised_ = 0;
}

// The sink is set before the framer is swapped in, so received bytes cannot meet a framer without
// one. Whatever the old framer still holds of an unfinished message is lost with it, so framing is
// best chosen before data flows.
void BluetoothLink::InstallFramer(std::unique_ptr<StreamFramer> framer) {
    // The sink runs inside HandleReceived, which HandleSerial calls with mutex_ held.
    framer->SetMessageSink(
        [this](std::vector<std::uint8_t> m) { framed_.push_back(std::move(m)); });
    std::lock_guard lock(mutex_);
    framer_ = std::move(framer);
}

void BluetoothLink::SetTerminatorFraming(const std::string& terminator) {
    SetTerminatorFraming(terminator, true);
}

void BluetoothLink::SetTerminatorFraming(const std::string& terminator, bool appendOnSend) {
    InstallFramer(std::make_unique<TerminatorFraming>(terminator, appendOnSend));
}

void BluetoothLink::SetFixedLengthFraming(std::size_t length) {
    InstallFramer(std::make_unique<FixedLengthFraming>(length));
}

void BluetoothLink::SetLengthFraming() {
    InstallFramer(std::make_unique<LengthFraming>());
}

void BluetoothLink::SetStreamFramer(std::unique_ptr<StreamFramer> framer) {
    // Refused here because InstallFramer uses the framer at once, to set its sink.
    if (!framer) throw BluetoothError("No framer given");
    InstallFramer(std::move(framer));
}

void BluetoothLink::SetDeviceName(const std::string& name) {
    std::lock_guard lock(mutex_);
    name_ = name;
}

std::string BluetoothLink::DeviceName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

bool BluetoothLink::IsLowEnergy() const {
    std::lock_guard lock(mutex_);
    return lowEnergy_;
}

// Works in two locked steps with the context's checks between them. The state moves to Connecting
// only in the second step, so a link refused for a missing name, a disabled adapter or a
// switched-off client role stays idle and keeps its inbox and last failure.
void BluetoothLink::Connect() {
    std::string name;
    bool le;
    {
        std::lock_guard lock(mutex_);
        if (name_.empty()) throw BluetoothError("No device name set");
        if (state_ == State::Connecting) throw BluetoothError("Already connecting to " + name_);
        if (state_ == State::Connected) throw BluetoothError("Already connected to " + name_);
        name = name_;
        le = lowEnergy_;
    }
    if (!context_.Local().Enabled()) throw BluetoothNotEnabled();
    if (le && !context_.ClientRole()) throw BluetoothError("The Low-Energy client role is off");
    Radio& radio = context_.RadioFor(le);
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Checked again because the mutex was free in between: two threads may both have passed
        // the first check, and only the first to arrive here may go on.
        if (state_ != State::Idle) throw BluetoothError("Already connecting to " + name_);
        // State and radio are recorded before the radio is called, since HandleConnected accepts a
        // report only from radio_ and only while connecting. A radio that reports during the call
        // itself would otherwise be ignored.
        state_ = State::Connecting;
        radio_ = &radio;
        // Moving from generation 4 to 5, say, makes Raise drop a ConnectionFailed of attempt 4
        // that is still queued.
        generation = ++generation_;
        // Listening does not carry over, so StartListening is needed again after each connect.
        // Unread messages of the previous connection are discarded here too.
        listening_ = false;
        lastFailure_.clear();
        inbox_.clear();
        ForgetUnraised();
        framer_->Reset();
    }
    try {
        radio.Connect(id_, name, le);
    } catch (...) {
        std::lock_guard lock(mutex_);
        // Only this attempt is undone. If it was number 5 and a Disconnect has since moved the
        // generation to 6, the state belongs to someone else and is left alone.
        if (generation_ == generation) {
            state_ = State::Idle;
            radio_ = nullptr;
        }
        throw;
    }
}

void BluetoothLink::Disconnect() {
    Radio* radio = nullptr;
    {
        std::lock_guard lock(mutex_);
        // An idle link has no connection to close, so calling this twice does no harm and does not
        // move the generation.
        if (state_ == State::Idle) return;
        radio = radio_;
        state_ = State::Idle;
        radio_ = nullptr;
        listening_ = false;
        // Events of the closed connection no longer match and are dropped, which is how a
        // Disconnect stays silent. The inbox is not cleared, so messages already received can be
        // read until the next Connect.
        ++generation_;
        ForgetUnraised();
        framer_->Reset();
    }
    // Called last and without the mutex: a report the radio makes in answer finds radio_ already
    // null and is ignored.
    if (radio) radio->Disconnect(id_);
}

void BluetoothLink::StartListening() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Connected) {
        throw BluetoothError("Cannot listen: " + (name_.empty() ? "the link" : name_) +
                             " is not connected");
    }
    listening_ = true;
}

bool BluetoothLink::Scan() {
    bool le;
    {
        std::lock_guard lock(mutex_);
        if (scanning_) return false;
        le = lowEnergy_;
    }
    std::string why;
    Radio* radio = context_.TryRadioFor(le, &why);
    if (!radio) {
        Log::Warning("Bluetooth: no scan: " + why);
        return false;
    }
    if (!context_.Local().Enabled() || context_.ScanRefused()) return false;
    {
        std::lock_guard lock(mutex_);
        // Only a stopped scan on the same radio makes the new one wait. If the mode or the server
        // address has changed since, the radio may be another one, and the scan starts there
        // directly.
        if (stoppedScanRadio_ == radio) {
            // The radio would refuse a second scan of this link while the stopped one runs.
            scanning_ = true;
            scanRadio_ = radio;
            // The link counts as scanning although nothing new runs yet; HandleScanEnded starts
            // this scan when the stopped one reports its end.
            scanAfterStopped_ = true;
            return true;
        }
    }
    if (!radio->StartScan(id_, le)) return false;
    std::lock_guard lock(mutex_);
    scanning_ = true;
    scanRadio_ = radio;
    return true;
}

void BluetoothLink::StopScan() {
    std::lock_guard lock(mutex_);
    if (!scanning_) return;
    scanning_ = false;
    // A scan that was still waiting never reached the radio, and stoppedScanRadio_ already names
    // the radio busy with the earlier one, so clearing the flag is enough. Otherwise the running
    // scan becomes the stopped one, and its radio is remembered so that HandleScanEnded can
    // swallow its end.
    if (scanAfterStopped_) {
        scanAfterStopped_ = false;
    } else {
        stoppedScanRadio_ = scanRadio_;
    }
    scanRadio_ = nullptr;
}

bool BluetoothLink::IsPaired() const {
    std::string name;
    bool le;
    {
        std::lock_guard lock(mutex_);
        name = name_;
        le = lowEnergy_;
        if (name.empty()) return false;
        // A Low-Energy device need not be bonded to be reachable, so a hit in the last scan
        // settles it without asking a radio.
        if (le &&
            std::find(lastScanNames_.begin(), lastScanNames_.end(), name) != lastScanNames_.end()) {
            return true;
        }
    }
    Radio* radio = context_.TryRadioFor(le, nullptr);
    // When the link's mode has no radio at present, the local radio's bonded devices decide.
    if (!radio) radio = &context_.Local();
    for (const NearbyDevice& d : radio->PairedDevices()) {
        if (d.name == name) return true;
    }
    return false;
}

bool BluetoothLink::IsConnected() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Connected;
}

bool BluetoothLink::IsConnecting() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Connecting;
}

std::vector<std::uint8_t> BluetoothLink::ReadBytes() {
    std::lock_guard lock(mutex_);
    if (inbox_.empty()) return {};
    // Taking a message leaves its event pending. A caller that polls ahead of the events may
    // therefore empty the inbox, and a DataReceived handler must expect an empty result.
    std::vector<std::uint8_t> m = std::move(inbox_.front());
    inbox_.pop_front();
    return m;
}

std::string BluetoothLink::ReadText() {
    return AsciiText(ReadBytes());
}

void BluetoothLink::SendText(std::string_view text) {
    SendBytes(AsciiBytes(text));
}

void BluetoothLink::SendBytes(std::span<const std::uint8_t> bytes) {
    Radio* radio;
    std::vector<std::uint8_t> wire;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Connected) {
            throw BluetoothError("Cannot send: " + (name_.empty() ? "the link" : name_) +
                                 " is not connected");
        }
        radio = radio_;
        // Framed under the mutex because another thread may replace or reset the framer. If the
        // framer throws, nothing has been sent.
        wire = framer_->FormatOutgoing(bytes);
    }
    radio->SendSerial(id_, std::move(wire));
}

// Writes and reads of characteristics pass through here. Unlike SendBytes, which throws, they only
// log a warning when the link is not connected.
Radio* BluetoothLink::ConnectedRadio(std::string_view request) const {
    std::lock_guard lock(mutex_);
    if (state_ == State::Connected) return radio_;
    Log::Warning("Bluetooth: " + std::string(request) +
                 " dropped: " + (name_.empty() ? "the link" : name_) + " is not connected");
    return nullptr;
}

void BluetoothLink::Subscribe(const GattCharacteristicRef& characteristic) {
    Radio* radio = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Connected) {
            radio = radio_;
        } else {
            GattSubscription sub(characteristic);
            // An earlier request for the same characteristic goes first, so a repeat replaces it
            // and takes no second place. With 64 waiting, repeating one of them brings the count
            // to 63 and it fits again.
            std::erase_if(pendingCharacteristics_,
                          [&](const GattSubscription& c) { return c.SameAs(sub); });
            // Both lists share one limit: 40 characteristics and 24 services make 64, and the next
            // new request of either kind is dropped.
            if (pendingCharacteristics_.size() + pendingServices_.size() >=
                kMaxPendingSubscriptions) {
                Log::Warning("Bluetooth: too many subscriptions wait for " + name_ +
                             "; dropped the one to " + characteristic.uuid);
                return;
            }
            pendingCharacteristics_.push_back(std::move(sub));
            return;
        }
    }
    radio->Subscribe(id_, characteristic);
}

void BluetoothLink::Subscribe(const GattServiceRef& service) {
    Radio* radio = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Connected) {
            radio = radio_;
        } else {
            UuidKey key(service.uuid);
            // The later request for a service wins, together with the characteristics it lists.
            std::erase_if(pendingServices_, [&](const auto& s) { return s.first == key; });
            if (pendingCharacteristics_.size() + pendingServices_.size() >=
                kMaxPendingSubscriptions) {
                Log::Warning("Bluetooth: too many subscriptions wait for " + name_ +
                             "; dropped the one to " + service.uuid);
                return;
            }
            pendingServices_.emplace_back(std::move(key), service);
            return;
        }
    }
    radio->SubscribeService(id_, service);
}

void BluetoothLink::ForgetWaitingSubscriptions() {
    std::lock_guard lock(mutex_);
    pendingCharacteristics_.clear();
    pendingServices_.clear();
}

void BluetoothLink::WriteBytes(const GattCharacteristicRef& characteristic,
                               std::span<const std::uint8_t> bytes) {
    if (Radio* radio = ConnectedRadio("write to " + characteristic.uuid)) {
        radio->Write(id_, characteristic, {bytes.begin(), bytes.end()});
    }
}

void BluetoothLink::WriteText(const GattCharacteristicRef& characteristic, std::string_view text) {
    WriteBytes(characteristic, AsciiBytes(text));
}

void BluetoothLink::ReadCharacteristic(const GattCharacteristicRef& characteristic) {
    if (Radio* radio = ConnectedRadio("read of " + characteristic.uuid)) {
        radio->Read(id_, characteristic);
    }
}

std::vector<GattServiceRef> BluetoothLink::Services() const {
    Radio* radio;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Connected) return {};
        radio = radio_;
    }
    return radio->Services(id_);
}

std::string BluetoothLink::StatusLine() const {
    std::lock_guard lock(mutex_);
    std::string state = state_ == State::Connected    ? "connected"
                        : state_ == State::Connecting ? "connecting"
                        : scanning_                   ? "scanning"
                                                      : "not connected";
    // The last failure shows whenever the link is idle, also during a scan, as in "HC-08: scanning
    // (refused the connection)". The next Connect clears it.
    if (state_ == State::Idle && !lastFailure_.empty()) state += " (" + lastFailure_ + ")";
    return (name_.empty() ? std::string("(no device)") : name_) + ": " + state;
}

void BluetoothLink::OnGUI() const {
    if (GuiHook hook = context_.GuiHook()) hook(*this);
}

// ---- Reports from the radio. ----

BluetoothLink::QueuedEvent BluetoothLink::MakeEvent(QueuedEvent::Kind kind,
                                                    std::uint64_t generation) {
    QueuedEvent e;
    e.kind = kind;
    e.link = this;
    e.generation = generation;
    return e;
}

// An event of an older generation returns false without touching the count, because the count was
// restarted when that generation was left. It is also called for events the queue refused, which
// would otherwise stay counted for good.
bool BluetoothLink::SettleDataReceived(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation_ != generation) return false;
    if (unraised_ > 0) --unraised_;
    return true;
}

void BluetoothLink::Raise(QueuedEvent& event) {
    using Kind = QueuedEvent::Kind;
    // Scans are independent of connections, so their end is raised without a generation check and
    // survives a Connect or Disconnect made meanwhile.
    if (event.kind == Kind::ScanEnded) {
        ScanEnded.Raise(*this, event.devices);
        return;
    }
    if (event.kind == Kind::DataReceived) {
        if (SettleDataReceived(event.generation)) DataReceived.Raise(*this);
        return;
    }
    {
        // The mutex covers only the comparison. Handlers run without it, as they may call back
        // into the link, and most of its methods lock the same mutex.
        std::lock_guard lock(mutex_);
        if (generation_ != event.generation) return;
    }
    switch (event.kind) {
        case Kind::Connected:
            Connected.Raise(*this);
            break;
        case Kind::ConnectionFailed:
            ConnectionFailed.Raise(*this);
            break;
        case Kind::ServiceNotFound:
            ServiceNotFound.Raise(*this, event.service);
            break;
        case Kind::CharacteristicNotFound:
            CharacteristicNotFound.Raise(*this, event.service, event.characteristic);
            break;
        case Kind::CharacteristicChanged:
            RaiseCharacteristicChanged(event);
            break;
        // Both kinds were dealt with above and cannot get here.
        case Kind::ScanEnded:
        case Kind::DataReceived:
            break;
    }
}

void BluetoothLink::RaiseCharacteristicChanged(const QueuedEvent& event) {
    const auto value = event.value.Span();
    const std::string_view uuid = event.uuid.View(), service = event.serviceUuid.View();
    // The exchange claims the shared buffers: the raise that finds false owns them until it is
    // done. Acquire pairs with the release in the destructor below, so the new owner sees the
    // previous one's writes completed.
    if (changedInUse_.exchange(true, std::memory_order_acquire)) {
        // A handler ticking again, or another radio's thread, while the room is taken.
        const std::vector<std::uint8_t> copy(value.begin(), value.end());
        const GattCharacteristicRef ref{std::string(uuid), std::string(service)};
        CharacteristicChanged.Raise(*this, copy, ref);
        return;
    }
    // A destructor gives the buffers back, so they are freed even when a handler throws.
    struct Release {
        std::atomic<bool>& inUse;
        ~Release() { inUse.store(false, std::memory_order_release); }
    } release{changedInUse_};
    // Assigned into the room of the last raise: no allocation once it has grown.
    changedValue_.assign(value.begin(), value.end());
    changedRef_.uuid.assign(uuid);
    changedRef_.serviceUuid.assign(service);
    CharacteristicChanged.Raise(*this, changedValue_, changedRef_);
}

// Sorts a scan's end into three cases: a scan still wanted is recorded and raised, a stopped one
// is swallowed, and a stopped one with another waiting behind it starts that one in its place.
void BluetoothLink::HandleScanEnded(Radio& radio, std::vector<NearbyDevice> devices) {
    bool startWaiting = false;
    bool le = false;
    {
        std::lock_guard lock(mutex_);
        if (stoppedScanRadio_ == &radio) {
            stoppedScanRadio_ = nullptr;
            startWaiting = std::exchange(scanAfterStopped_, false);
            le = lowEnergy_;
        }
    }
    if (startWaiting) {
        // The scan asked for after the stop starts now; if the radio cannot start it any more,
        // it ends at once and empty, as a scan cut off by the adapter does.
        if (radio.StartScan(id_, le)) return;
        devices.clear();
        std::lock_guard lock(mutex_);
        // A StopScan in between took the scan that never started for one still running.
        if (stoppedScanRadio_ == &radio) stoppedScanRadio_ = nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        // After a StopScan scanRadio_ is null, or names another radio if a new scan runs there, so
        // the stopped scan leaves no event and does not alter the names IsPaired looks up.
        if (scanRadio_ != &radio) return;
        scanning_ = false;
        scanRadio_ = nullptr;
        lastScanNames_.clear();
        for (const NearbyDevice& d : devices) lastScanNames_.push_back(d.name);
    }
    QueuedEvent e = MakeEvent(QueuedEvent::Kind::ScanEnded, 0);
    e.devices = std::move(devices);
    context_.Deliver(std::move(e));
}

void BluetoothLink::HandleConnected(Radio& radio) {
    std::vector<GattSubscription> characteristics;
    std::vector<std::pair<UuidKey, GattServiceRef>> services;
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // A success that arrives after Disconnect, or from a radio the link has left, changes
        // nothing.
        if (radio_ != &radio || state_ != State::Connecting) return;
        state_ = State::Connected;
        generation = generation_;
        // Swapped out under the same lock that sets Connected, so a Subscribe on another thread
        // either gets into these lists or goes straight to the radio. The lists are left empty:
        // these subscriptions are sent once and not repeated on a later connection.
        characteristics.swap(pendingCharacteristics_);
        services.swap(pendingServices_);
    }
    // Subscriptions made before connecting go out first, so no notification is missed.
    for (const auto& s : services) radio.SubscribeService(id_, s.second);
    for (const GattSubscription& c : characteristics) radio.Subscribe(id_, c.ref);
    context_.Deliver(MakeEvent(QueuedEvent::Kind::Connected, generation));
}

void BluetoothLink::HandleConnectionFailed(Radio& radio, const std::string& reason) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Accepted while connected as well as while connecting, so the loss of an established
        // connection is also raised as ConnectionFailed.
        if (radio_ != &radio || state_ == State::Idle) return;
        state_ = State::Idle;
        radio_ = nullptr;
        listening_ = false;
        framer_->Reset();
        // The generation stays the same, unlike in Disconnect. DataReceived events queued before
        // the loss are still raised, and their messages can still be read from the inbox.
        generation = generation_;
        lastFailure_ = reason;
    }
    context_.Deliver(MakeEvent(QueuedEvent::Kind::ConnectionFailed, generation));
}

void BluetoothLink::HandleSerial(Radio& radio, std::vector<std::uint8_t> bytes) {
    std::size_t raise = 0;
    std::uint64_t generation;
    bool warn = false;
    {
        std::lock_guard lock(mutex_);
        // Data that arrives before StartListening is discarded, not kept for later.
        if (radio_ != &radio || state_ != State::Connected || !listening_) return;
        generation = generation_;
        // One chunk may complete no message, one or several; the sink has collected them in
        // framed_ by the time this returns.
        framer_->HandleReceived(bytes);
        for (auto& m : framed_) {
            // Events wait for the newest `unraised_` messages (a reader may have taken some ahead
            // of them). While every message kept has one, the message dropped for this one hands
            // its event on; a new event would find no message left for it.
            const bool handOn = inbox_.size() >= kMaxInbox && unraised_ >= inbox_.size();
            if (inbox_.size() >= kMaxInbox) {
                inbox_.pop_front();
                // Logs once per burst; the flag is released below when fewer than 512 messages
                // remain.
                if (!inboxOverflowWarned_) warn = inboxOverflowWarned_ = true;
            }
            inbox_.push_back(std::move(m));
            if (!handOn) {
                ++unraised_;
                ++raise;
            }
        }
        framed_.clear();
        // A burst of drops ends once the reader has caught up halfway.
        if (inbox_.size() < kMaxInbox / 2) inboxOverflowWarned_ = false;
    }
    if (warn) {
        Log::Warning("Bluetooth: more than " + std::to_string(kMaxInbox) +
                     " unread messages; the oldest are dropped");
    }
    // Delivered after the mutex is released, because with asynchronous delivery the handlers run
    // on this thread and their ReadBytes locks it.
    for (std::size_t i = 0; i < raise; ++i) {
        const bool handed =
            context_.Deliver(MakeEvent(QueuedEvent::Kind::DataReceived, generation));
        if (!handed) SettleDataReceived(generation);  // the queue was full: that event never comes
    }
}

void BluetoothLink::HandleServiceNotFound(Radio& radio, std::string service) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // The generation is read under the same lock as this check, so the event is tied to the
        // connection that was just found open.
        if (radio_ != &radio || state_ != State::Connected) return;
        generation = generation_;
    }
    QueuedEvent e = MakeEvent(QueuedEvent::Kind::ServiceNotFound, generation);
    e.service = std::move(service);
    context_.Deliver(std::move(e));
}

void BluetoothLink::HandleCharacteristicNotFound(Radio& radio, std::string service,
                                                 std::string characteristic) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (radio_ != &radio || state_ != State::Connected) return;
        generation = generation_;
    }
    QueuedEvent e = MakeEvent(QueuedEvent::Kind::CharacteristicNotFound, generation);
    e.service = std::move(service);
    e.characteristic = std::move(characteristic);
    context_.Deliver(std::move(e));
}

void BluetoothLink::HandleCharacteristicChanged(Radio& radio,
                                                const GattCharacteristicRef& characteristic,
                                                std::span<const std::uint8_t> value) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (radio_ != &radio || state_ != State::Connected) return;
        generation = generation_;
    }
    QueuedEvent e = MakeEvent(QueuedEvent::Kind::CharacteristicChanged, generation);
    e.uuid.Assign(characteristic.uuid);
    e.serviceUuid.Assign(characteristic.serviceUuid);
    e.value.Assign(value);
    context_.Deliver(std::move(e));
}

}  // namespace Tarnivo
