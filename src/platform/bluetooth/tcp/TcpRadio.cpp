/*
 * Turns radio calls into messages for one TCP session with a peer server and turns the server's
 * messages back into radio events. Callers work under mutex_: they change links_ and scans_,
 * append whole messages to outbox_ and wake the network thread, which moves them to sending_ and
 * does the socket work in Loop. A request raises demand_, and the thread opens a session for it,
 * with the hello going out ahead of whatever is queued. Each connection carries a ticket, so
 * answers meant for an earlier connection on the same link id can be told apart and dropped.
 * Events run on the network thread with mutex_ released, so a handler may call back into the
 * radio. FailSession is the common exit for connect, protocol, socket and silence failures, and it
 * leaves the state ready for the next request.
 */
#include "platform/bluetooth/tcp/TcpRadio.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// Requests are built from the caller's texts; one too long for the protocol is the caller's error.
template <typename F>
void Guarded(F&& build) {
    // The callers queue their message as the last step of build, so a text that cannot be encoded
    // throws before anything reaches the outbox. Other exceptions pass through unchanged.
    try {
        build();
    } catch (const PeerProtocolError& e) {
        throw BluetoothError(std::string("Request too large for the peer server: ") + e.what());
    }
}

int MillisUntil(std::chrono::steady_clock::time_point t) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(ms.count() + 1, 0, 60000));
}

}  // namespace

TcpRadio::TcpRadio(Ipv4Endpoint server)
    : server_(std::move(server)), wake_(std::make_unique<WakeSignal>()) {
    // Started in the body, when the other members are already constructed, because Loop uses them
    // at once.
    thread_ = std::thread([this] { Loop(); });
}

TcpRadio::~TcpRadio() {
    {
        // Set under the mutex so that a PairedDevices call between testing its condition and going
        // to sleep cannot miss the change.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Two kinds of sleeper must learn of the stop: the network thread in poll, and callers waiting
    // in PairedDevices. The join comes last, since the thread uses the members until Loop returns.
    wake_->Signal();
    sessionChanged_.notify_all();
    thread_.join();
}

bool TcpRadio::SessionOpen() const {
    std::lock_guard lock(mutex_);
    return session_ == SessionState::Open;
}

bool TcpRadio::Enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void TcpRadio::SetEnabled(bool on) {
    std::lock_guard lock(mutex_);
    // Setting the same state again does nothing, so links are not failed twice. Switching on
    // restores no connection; callers have to connect again.
    if (enabled_ == on) return;
    enabled_ = on;
    if (on) return;
    // The adapter going off ends every connection and attempt, as pulling a dongle would.
    for (auto& [id, link] : links_) {
        PeerMessageWriter m(PeerMessageType::Disconnect);
        m.I32(id).U32(link.ticket);
        // No session is opened just to say goodbye: if none is open or wanted, the server holds no
        // connection to end.
        QueueLocked(m, false);
        reports_.push_back(
            [id = id](RadioEvents& e) { e.ConnectionFailed(id, "Bluetooth was switched off"); });
    }
    // Scans stay in scans_. Their end is still reported, but HandleMessage empties the device list
    // while the adapter is off.
    links_.clear();
    wake_->Signal();
}

std::vector<NearbyDevice> TcpRadio::PairedDevices() const {
    std::unique_lock lock(mutex_);
    // On the network thread a wait would block the very thread that has to open the session, so an
    // event handler gets the list as it stands.
    if (session_ != SessionState::Open && std::this_thread::get_id() != thread_.get_id()) {
        // Between failed attempts the last answer stands; waiting would only stall the caller.
        if (session_ == SessionState::Closed && Clock::now() < retryAt_) return paired_;
        demand_ = true;
        wake_->Signal();
        // Taken under the lock before waiting. Both a welcome and a failure raise the counter, so
        // a refused connect ends the wait at once instead of letting it run to the timeout.
        const std::uint64_t attempts = sessionAttempts_;
        // Waits up to 3000 + 500 = 3500 ms. The extra half second lets the network thread reach
        // its own 3000 ms deadline first and record the failure. The mutex is released during the
        // wait, which the thread needs to make progress.
        sessionChanged_.wait_for(lock, kOpenTimeout + std::chrono::milliseconds(500), [&] {
            return session_ == SessionState::Open || sessionAttempts_ != attempts || stop_;
        });
    }
    return paired_;
}

void TcpRadio::QueueLocked(const PeerMessageWriter& message, bool needsSession) {
    // The limit covers outbox_ alone, not what has already moved to sending_. A message that does
    // not fit is dropped and giveUp_ is set under the same lock; Loop looks at giveUp_ before it
    // moves the outbox, so nothing queued after the gap is sent in this session.
    if (outbox_.size() + message.PayloadSize() + 4 > kMaxUnsentBytes) {
        if (giveUp_.empty()) {
            giveUp_ = "Lost the peer server at " + server_.Text() +
                      " (it does not take requests; " + std::to_string(kMaxUnsentBytes) +
                      " bytes wait unsent)";
        }
    } else {
        message.AppendTo(outbox_);
    }
    // Stays set while the session lives and is cleared by FailSession, so a lost session is not
    // reopened until another request asks for one.
    if (needsSession) demand_ = true;
    wake_->Signal();
}

// Callers can test the result as a flag because Connect skips 0 when it hands out tickets.
// Requests on a link that is still connecting get 0 too, and are dropped silently.
std::uint32_t TcpRadio::ConnectedTicketLocked(int linkId) const {
    auto it = links_.find(linkId);
    return it != links_.end() && it->second.connected ? it->second.ticket : 0;
}

bool TcpRadio::StartScan(int linkId, bool lowEnergy) {
    std::lock_guard lock(mutex_);
    // One scan per link at a time. The entry goes when the server reports the end or the session
    // fails, and until then a second call returns false.
    if (!enabled_ || scans_.count(linkId)) return false;
    scans_[linkId] = lowEnergy;
    PeerMessageWriter m(PeerMessageType::Scan);
    m.I32(linkId).U8(lowEnergy ? 1 : 0);
    QueueLocked(m, true);
    return true;
}

// Returns before anything is sent; the outcome arrives later as Connected or ConnectionFailed. The
// link is entered already here, so a second call for the same id throws while the first attempt is
// still running.
void TcpRadio::Connect(int linkId, const std::string& deviceName, bool lowEnergy) {
    std::lock_guard lock(mutex_);
    if (!enabled_) throw BluetoothNotEnabled();
    if (auto it = links_.find(linkId); it != links_.end()) {
        if (it->second.connected) throw BluetoothError("Already connected");
        throw BluetoothError("Already connecting to " + it->second.device);
    }
    if (deviceName.size() > 1024) throw BluetoothError("The device name is too long");
    // A new ticket per attempt separates connections that share a link id. If link 7 connects with
    // ticket 3, disconnects and connects again with ticket 4, a late answer carrying 3 no longer
    // matches and is ignored.
    std::uint32_t ticket = nextTicket_++;
    if (ticket == 0) ticket = nextTicket_++;  // 0 stands for "no connection"
    PeerMessageWriter m(PeerMessageType::Connect);
    m.I32(linkId).U32(ticket).U8(lowEnergy ? 1 : 0).Text(deviceName);
    // Stored after the message is built, so a failure while building leaves no link behind that
    // would block later attempts.
    links_[linkId] = Link{ticket, false, lowEnergy, deviceName, {}};
    QueueLocked(m, true);
}

// Reports no event. With the link erased, whatever the server still sends for its ticket is
// dropped in HandleMessage.
void TcpRadio::Disconnect(int linkId) {
    std::lock_guard lock(mutex_);
    auto it = links_.find(linkId);
    if (it == links_.end()) return;
    PeerMessageWriter m(PeerMessageType::Disconnect);
    m.I32(linkId).U32(it->second.ticket);
    links_.erase(it);
    // Sent even before a session opens: it then follows the queued connect and cancels it.
    QueueLocked(m, false);
}

void TcpRadio::SendSerial(int linkId, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    const std::uint32_t ticket = ConnectedTicketLocked(linkId);
    if (!ticket) return;
    std::span<const std::uint8_t> rest(bytes);
    // The lock is held over the whole loop, so the chunks of two callers cannot mix. Data of two
    // and a half chunks becomes three messages in order; empty data sends none.
    while (!rest.empty()) {
        auto chunk = rest.first(std::min(rest.size(), PeerProtocol::kMaxSerialChunk));
        rest = rest.subspan(chunk.size());
        PeerMessageWriter m(PeerMessageType::Serial);
        m.I32(linkId).U32(ticket).Bytes(chunk);
        QueueLocked(m, true);
    }
}

void TcpRadio::Subscribe(int linkId, const GattCharacteristicRef& characteristic) {
    Guarded([&] {
        std::lock_guard lock(mutex_);
        const std::uint32_t ticket = ConnectedTicketLocked(linkId);
        if (!ticket) return;
        PeerMessageWriter m(PeerMessageType::Subscribe);
        m.I32(linkId).U32(ticket).Text(characteristic.serviceUuid).Text(characteristic.uuid);
        QueueLocked(m, true);
    });
}

void TcpRadio::SubscribeService(int linkId, const GattServiceRef& service) {
    Guarded([&] {
        std::lock_guard lock(mutex_);
        const std::uint32_t ticket = ConnectedTicketLocked(linkId);
        if (!ticket) return;
        // The count travels in 16 bits: 65535 still fits, while 65536 would be written as 0 and
        // the entries after it misread. Guarded turns this into a BluetoothError.
        if (service.characteristics.size() > 0xFFFF)
            throw PeerProtocolError("too many characteristics");
        PeerMessageWriter m(PeerMessageType::SubscribeService);
        m.I32(linkId).U32(ticket).Text(service.uuid);
        m.U16(static_cast<std::uint16_t>(service.characteristics.size()));
        for (const GattCharacteristicRef& c : service.characteristics)
            m.Text(c.serviceUuid).Text(c.uuid);
        QueueLocked(m, true);
    });
}

void TcpRadio::Write(int linkId, const GattCharacteristicRef& characteristic,
                     std::vector<std::uint8_t> bytes) {
    // Checked before the link is looked up, so a value that is too long throws even on a link that
    // is not connected, where a shorter one would be dropped silently.
    if (bytes.size() > kMaxWriteBytes) {
        throw BluetoothError("A write of " + std::to_string(bytes.size()) +
                             " bytes is over the peer server's limit of " +
                             std::to_string(kMaxWriteBytes));
    }
    Guarded([&] {
        std::lock_guard lock(mutex_);
        const std::uint32_t ticket = ConnectedTicketLocked(linkId);
        if (!ticket) return;
        PeerMessageWriter m(PeerMessageType::Write);
        m.I32(linkId)
            .U32(ticket)
            .Text(characteristic.serviceUuid)
            .Text(characteristic.uuid)
            .Bytes(bytes);
        QueueLocked(m, true);
    });
}

void TcpRadio::Read(int linkId, const GattCharacteristicRef& characteristic) {
    Guarded([&] {
        std::lock_guard lock(mutex_);
        const std::uint32_t ticket = ConnectedTicketLocked(linkId);
        if (!ticket) return;
        PeerMessageWriter m(PeerMessageType::Read);
        m.I32(linkId).U32(ticket).Text(characteristic.serviceUuid).Text(characteristic.uuid);
        QueueLocked(m, true);
    });
}

std::vector<GattServiceRef> TcpRadio::Services(int linkId) const {
    std::lock_guard lock(mutex_);
    auto it = links_.find(linkId);
    // Empty for a classic link, for an unknown one and until the server has confirmed the
    // connection.
    if (it == links_.end() || !it->second.connected || !it->second.lowEnergy) return {};
    return it->second.services;
}

// ---- The network thread ----

void TcpRadio::Loop() {
    // Each pass copies its decisions out under the mutex and acts on them after releasing it,
    // because FailSession, OpenSession and FlushReports lock the same non-recursive mutex. Steps
    // that change the session go back to the top, so the next poll is set up from fresh state.
    for (;;) {
        int timeoutMs = -1;
        bool open = false;
        std::string giveUp;
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
            giveUp.swap(giveUp_);
            if (giveUp.empty()) {
                if (session_ == SessionState::Closed && demand_) {
                    if (Clock::now() >= retryAt_) {
                        open = true;
                    } else {
                        timeoutMs = MillisUntil(retryAt_);
                    }
                }
                // The socket's own buffer stays bounded: requests move over in slices.
                if (fd_.Valid() && sending_.size() - sendingPos_ < (1u << 20)) {
                    // The whole outbox moves once less than 1 MiB is left to send; above that,
                    // requests wait in outbox_, where the kMaxUnsentBytes limit applies. This also
                    // happens before the welcome, behind the hello that OpenSession put in
                    // sending_ first.
                    sending_.insert(sending_.end(), outbox_.begin(), outbox_.end());
                    outbox_.clear();
                }
            }
        }
        if (!giveUp.empty()) {
            FailSession(giveUp);
            continue;
        }
        // Runs before a new session is opened, so the failures from switching the adapter off are
        // reported ahead of any result of later requests.
        FlushReports();
        if (open) {
            OpenSession();
            continue;
        }
        if (fd_.Valid() && !welcomed_) {
            timeoutMs = timeoutMs < 0 ? MillisUntil(openDeadline_)
                                      : std::min(timeoutMs, MillisUntil(openDeadline_));
        }
        // Has to come before the poll events are chosen: it may add a message to sending_, which
        // then needs POLLOUT.
        if (!KeepAlive(timeoutMs)) continue;
        // poll skips an entry with a negative descriptor and leaves its revents at 0, so without a
        // socket the thread sleeps on the wake signal alone.
        pollfd fds[2] = {{wake_->Fd(), POLLIN, 0}, {-1, 0, 0}};
        if (fd_.Valid()) {
            fds[1].fd = fd_.Get();
            // POLLOUT is asked for only while a connect is pending or bytes wait. An idle socket
            // is nearly always writable and would make poll return at once, over and over.
            fds[1].events = static_cast<short>(
                POLLIN | ((connecting_ || sending_.size() > sendingPos_) ? POLLOUT : 0));
        }
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            FailSession("Lost the peer server at " + server_.Text() + " (" + ErrnoText(errno) +
                        ")");
            continue;
        }
        // Drained before the next pass reads the shared state. A signal that comes after this
        // point makes the next poll return, so no request is left lying.
        if (fds[0].revents) wake_->Drain();
        if (fd_.Valid() && fds[1].revents) {
            if (connecting_) {
                // A pending connect reports success and failure alike through poll, so the socket
                // has to be asked for the result before it is used.
                if (int error = ConnectResult(fd_.Get()); error != 0) {
                    FailSession("Cannot reach the peer server at " + server_.Text() + " (" +
                                ErrnoText(error) + ")");
                    continue;
                }
                connecting_ = false;
            }
            // Hang-ups and errors go through the read path too: recv first hands over what the
            // server sent before closing, perhaps an error text, and then gives the reason.
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadSession();
        }
        // Tried without looking at POLLOUT; a full socket just answers EAGAIN. The descriptor is
        // tested again because ReadSession may have ended the session.
        if (fd_.Valid() && !connecting_ && sending_.size() > sendingPos_) WriteSession();
        if (fd_.Valid() && !welcomed_ && Clock::now() >= openDeadline_) {
            FailSession("Cannot reach the peer server at " + server_.Text() +
                        " (no answer within " + std::to_string(kOpenTimeout.count()) + " ms)");
        }
    }
    fd_.Reset();
}

void TcpRadio::OpenSession() {
    std::string why;
    UniqueFd fd = StartConnectTcp(server_, &why);
    if (!fd.Valid()) {
        FailSession("Cannot reach the peer server at " + server_.Text() + " (" + why + ")");
        return;
    }
    // The fields up to openDeadline_ belong to the network thread and need no lock. The assembler
    // and the error text start afresh, so half a frame or a complaint from the last session cannot
    // leak into this one.
    fd_ = std::move(fd);
    connecting_ = true;
    welcomed_ = false;
    serverError_.clear();
    in_ = PeerFrameAssembler();
    PeerMessageWriter hello(PeerMessageType::Hello);
    for (char c : PeerProtocol::kMagic) hello.U8(static_cast<std::uint8_t>(c));
    hello.U16(PeerProtocol::kVersion);
    sending_ = std::move(hello).Finish();
    sendingPos_ = 0;
    openDeadline_ = Clock::now() + kOpenTimeout;
    std::lock_guard lock(mutex_);
    // Keeps Loop from opening a second session, and makes PairedDevices wait for this one.
    session_ = SessionState::Opening;
}

void TcpRadio::ReadSession() {
    std::uint8_t buffer[64 * 1024];
    // At most four reads of 64 KiB, 256 KiB in all, before returning to Loop, so a busy server
    // cannot hold up writes and keep-alives. The descriptor is tested each round because a failure
    // closes it.
    for (int round = 0; round < 4 && fd_.Valid(); ++round) {
        ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // Any received byte counts as a sign of life, even part of a message.
        if (n > 0) lastHeard_ = Clock::now();
        if (n <= 0) {
            std::string why = n == 0 ? "closed by the server" : ErrnoText(errno);
            // An error text sent before the connection ended explains more than the bare socket
            // result, so it takes its place.
            if (!serverError_.empty()) why = "the server said: " + serverError_;
            FailSession(
                (welcomed_ ? "Lost the peer server at " : "Cannot reach the peer server at ") +
                server_.Text() + " (" + why + ")");
            return;
        }
        std::span<const std::uint8_t> rest(buffer, static_cast<std::size_t>(n));
        try {
            while (!rest.empty()) {
                // Feed returns how many bytes it took, which may be fewer than offered. The
                // complete messages are handled before the rest is fed.
                rest = rest.subspan(in_.Feed(rest));
                while (auto payload = in_.Next()) HandleMessage(*payload);
            }
        } catch (const PeerProtocolError& e) {
            Log::Error("Bluetooth: tcp radio: the peer server at " + server_.Text() +
                       " sent a bad message: " + e.what());
            FailSession(
                (welcomed_ ? "Lost the peer server at " : "Cannot reach the peer server at ") +
                server_.Text() + " (bad message: " + e.what() + ")");
            return;
        }
    }
}

void TcpRadio::WriteSession() {
    while (sending_.size() > sendingPos_) {
        // MSG_NOSIGNAL makes a connection closed by the server show up as an error here instead of
        // a SIGPIPE that would by default end the process.
        ssize_t n = ::send(fd_.Get(), sending_.data() + sendingPos_, sending_.size() - sendingPos_,
                           MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            FailSession("Lost the peer server at " + server_.Text() + " (" + ErrnoText(errno) +
                        ")");
            return;
        }
        if (n > 0) lastSent_ = Clock::now();
        sendingPos_ += static_cast<std::size_t>(n);
    }
    if (sendingPos_ == sending_.size()) {
        sending_.clear();
        sendingPos_ = 0;
    } else if (sendingPos_ > (1u << 20)) {
        // The sent front is cut off only after more than 1 MiB has gone, so the tail is not moved
        // on every partial send. With 3 MiB queued and 1.5 MiB sent, the erase leaves 1.5 MiB and
        // the position returns to 0.
        sending_.erase(sending_.begin(),
                       sending_.begin() + static_cast<std::ptrdiff_t>(sendingPos_));
        sendingPos_ = 0;
    }
}

// Runs on the network thread for each complete message. In the switch, every case reads its fields
// to the end before it touches shared state, so a message that throws while being read changes
// nothing there; ReadSession catches the throw and ends the session.
void TcpRadio::HandleMessage(std::span<const std::uint8_t> payload) {
    PeerMessageReader r(payload);
    const auto type = static_cast<PeerMessageType>(r.Type());
    // Accepted before the welcome as well, so a refused hello can be explained. It does not end
    // the session itself; the text is used if the connection then closes.
    if (type == PeerMessageType::Error) {
        serverError_ = r.Text();
        r.Finish();
        return;
    }
    if (!welcomed_) {
        if (type != PeerMessageType::Welcome) {
            std::string_view name = PeerMessageName(r.Type());
            throw PeerProtocolError(
                "expected welcome, got " +
                (name.empty() ? std::string("an unknown message") : std::string(name)));
        }
        const std::uint16_t version = r.U16();
        std::vector<NearbyDevice> paired = r.Devices();
        if (version < PeerProtocol::kOldestVersion || version > PeerProtocol::kVersion) {
            throw PeerProtocolError("the server speaks version " + std::to_string(version));
        }
        keepAliveEvery_ = std::chrono::milliseconds(0);
        // The idle limit is read from version 2 on. A limit of 9000 ms gives a keep-alive every
        // 3000 ms; 90 ms gives 30, raised to 50; 60000 ms gives 20000, lowered to 5000.
        if (version >= 2) {
            const std::chrono::milliseconds idle(r.U32());
            keepAliveEvery_ =
                std::clamp<std::chrono::milliseconds>(idle / 3, kMinKeepAlive, kMaxKeepAlive);
        }
        r.Finish();
        welcomed_ = true;
        // All three clocks start at the welcome; left at their old values they would make the
        // server look silent straight away.
        lastHeard_ = lastSent_ = lastKeepAlive_ = Clock::now();
        std::lock_guard lock(mutex_);
        session_ = SessionState::Open;
        paired_ = std::move(paired);
        ++sessionAttempts_;
        sessionChanged_.notify_all();
        return;
    }
    RadioEvents& events = *Events();
    // Whether the message belongs to the link's current connection (a stale ticket is dropped).
    auto current = [&](int linkId, std::uint32_t ticket, bool mustBeConnected) {
        std::lock_guard lock(mutex_);
        auto it = links_.find(linkId);
        return it != links_.end() && it->second.ticket == ticket &&
               (!mustBeConnected || it->second.connected);
    };
    switch (type) {
        case PeerMessageType::ScanEnded: {
            const int linkId = r.I32();
            std::vector<NearbyDevice> devices = r.Devices();
            r.OptionalDeviceServices(devices);
            r.Finish();
            {
                std::lock_guard lock(mutex_);
                // An end for a scan that is no longer listed is dropped, so each StartScan is
                // answered once.
                if (!scans_.erase(linkId)) return;
                if (!enabled_) devices.clear();
            }
            events.ScanEnded(linkId, std::move(devices));
            return;
        }
        case PeerMessageType::Connected: {
            const int linkId = r.I32();
            const std::uint32_t ticket = r.U32();
            // Grown as the entries arrive: the count is the wire's word, and a lie about it must
            // cost no more than the message it came in.
            const std::uint16_t count = r.U16();
            std::vector<GattServiceRef> services;
            for (std::uint16_t k = 0; k < count; ++k) {
                GattServiceRef s;
                s.uuid = r.Text();
                const std::uint16_t n = r.U16();
                for (std::uint16_t i = 0; i < n; ++i) s.AddCharacteristic(r.Text());
                services.push_back(std::move(s));
            }
            r.Finish();
            {
                std::lock_guard lock(mutex_);
                auto it = links_.find(linkId);
                // A second Connected for the same ticket is ignored, as is one for a link closed
                // in the meantime.
                if (it == links_.end() || it->second.ticket != ticket || it->second.connected)
                    return;
                it->second.connected = true;
                if (it->second.lowEnergy) it->second.services = std::move(services);
            }
            events.Connected(linkId);
            return;
        }
        case PeerMessageType::ConnectionFailed: {
            const int linkId = r.I32();
            const std::uint32_t ticket = r.U32();
            std::string reason = r.Text();
            r.Finish();
            {
                std::lock_guard lock(mutex_);
                auto it = links_.find(linkId);
                // Needs no connected link: the message covers a failed attempt as well as a lost
                // connection. The link is erased before the event, so the handler may connect the
                // same id again at once.
                if (it == links_.end() || it->second.ticket != ticket) return;
                links_.erase(it);
            }
            events.ConnectionFailed(linkId, std::move(reason));
            return;
        }
        case PeerMessageType::SerialData: {
            const int linkId = r.I32();
            const std::uint32_t ticket = r.U32();
            std::vector<std::uint8_t> bytes = r.Bytes();
            r.Finish();
            if (current(linkId, ticket, true)) events.SerialReceived(linkId, std::move(bytes));
            return;
        }
        case PeerMessageType::Changed: {
            const int linkId = r.I32();
            const std::uint32_t ticket = r.U32();
            std::string service = r.Text();
            std::string characteristic = r.Text();
            std::vector<std::uint8_t> value = r.Bytes();
            r.Finish();
            if (current(linkId, ticket, true)) {
                events.CharacteristicChanged(
                    linkId, GattCharacteristicRef(std::move(characteristic), std::move(service)),
                    std::move(value));
            }
            return;
        }
        case PeerMessageType::ServiceNotFound: {
            const int linkId = r.I32();
            const std::uint32_t ticket = r.U32();
            std::string service = r.Text();
            r.Finish();
            if (current(linkId, ticket, true)) events.ServiceNotFound(linkId, std::move(service));
            return;
        }
        case PeerMessageType::CharacteristicNotFound: {
            const int linkId = r.I32();
            const std::uint32_t ticket = r.U32();
            std::string service = r.Text();
            std::string characteristic = r.Text();
            r.Finish();
            if (current(linkId, ticket, true)) {
                events.CharacteristicNotFound(linkId, std::move(service),
                                              std::move(characteristic));
            }
            return;
        }
        // Names a device instead of a link, so there is no ticket to check.
        case PeerMessageType::PeerWrite: {
            std::string device = r.Text();
            std::string characteristic = r.Text();
            std::vector<std::uint8_t> bytes = r.Bytes();
            r.Finish();
            events.PeerWrite(std::move(device), std::move(characteristic), std::move(bytes));
            return;
        }
        // Nothing to do: ReadSession noted the time when the bytes arrived.
        case PeerMessageType::Alive:
            r.Finish();
            return;
        case PeerMessageType::Paired: {
            std::vector<NearbyDevice> paired = r.Devices();
            r.Finish();
            std::lock_guard lock(mutex_);
            paired_ = std::move(paired);
            return;
        }
        default: {
            std::string_view name = PeerMessageName(r.Type());
            throw PeerProtocolError(name.empty() ? UnknownPeerMessageText(r.Type())
                                                 : "unexpected " + std::string(name));
        }
    }
}

// Also used when no session ever opened. Everything is reset and the ids copied before the first
// event runs, so a request made by a handler is queued for the next session and not wiped here.
void TcpRadio::FailSession(const std::string& reason) {
    fd_.Reset();
    connecting_ = false;
    welcomed_ = false;
    sending_.clear();
    sendingPos_ = 0;
    in_ = PeerFrameAssembler();
    std::vector<int> links;
    std::vector<int> scans;
    std::vector<Report> reports;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, link] : links_) links.push_back(id);
        for (const auto& [id, le] : scans_) scans.push_back(id);
        links_.clear();
        scans_.clear();
        outbox_.clear();
        giveUp_.clear();
        paired_.clear();
        session_ = SessionState::Closed;
        demand_ = false;
        // A request made 200 ms after the failure raises demand_ at once, but Loop sleeps the
        // remaining 800 ms or so before it connects.
        retryAt_ = Clock::now() + kRetryDelay;
        ++sessionAttempts_;
        sessionChanged_.notify_all();
        reports.swap(reports_);
    }
    Log::Warning("Bluetooth: tcp radio: " + reason);
    // Reports queued earlier by calls go first, which keeps events in the order their causes
    // happened.
    for (Report& report : reports) report(*Events());
    for (int id : links) Events()->ConnectionFailed(id, reason);
    for (int id : scans) Events()->ScanEnded(id, {});
}

bool TcpRadio::KeepAlive(int& timeoutMs) {
    if (!fd_.Valid() || !welcomed_ || keepAliveEvery_.count() == 0) return true;
    const Clock::time_point now = Clock::now();
    // With a keep-alive every 3000 ms, the server is given up after 2 * 3000 + 1000 = 7000 ms
    // without a byte.
    const auto silenceLimit = 2 * keepAliveEvery_ + kSilenceMargin;
    if (now - lastHeard_ >= silenceLimit) {
        FailSession("Lost the peer server at " + server_.Text() + " (no answer within " +
                    std::to_string(silenceLimit.count()) + " ms)");
        return false;
    }
    // The server hears from us at least once a period, and is asked for an answer when it has
    // been quiet for one.
    const bool quietHere = now - lastSent_ >= keepAliveEvery_;
    const bool quietThere = now - lastHeard_ >= keepAliveEvery_;
    // The last test holds it to one keep-alive per period, however long the silence. It is
    // appended straight to sending_, which is filled with whole messages, so it cannot land inside
    // another one.
    if ((quietHere || quietThere) && now - lastKeepAlive_ >= keepAliveEvery_) {
        PeerMessageWriter(PeerMessageType::KeepAlive).AppendTo(sending_);
        lastKeepAlive_ = now;
    }
    // The earlier of giving up and the next possible keep-alive. With a 3000 ms period, last sent
    // at 10000, heard at 11000 and keep-alive at 8000, the check falls at 13000, well before the
    // limit at 18000.
    const Clock::time_point next =
        std::min(lastHeard_ + silenceLimit,
                 std::max(lastKeepAlive_, std::min(lastSent_, lastHeard_)) + keepAliveEvery_);
    timeoutMs = timeoutMs < 0 ? MillisUntil(next) : std::min(timeoutMs, MillisUntil(next));
    return true;
}

// The list is swapped out so that the reports run unlocked; any that a handler adds wait for a
// later pass.
void TcpRadio::FlushReports() {
    std::vector<Report> reports;
    {
        std::lock_guard lock(mutex_);
        reports.swap(reports_);
    }
    for (Report& report : reports) report(*Events());
}

// The name is looked up once, here, and may block the caller; later sessions of this radio reuse
// the address found.
std::unique_ptr<Radio> MakeTcpRadio(const std::string& address) {
    std::string error;
    std::optional<Ipv4Endpoint> endpoint =
        ResolveIpv4Endpoint(address, PeerProtocol::kDefaultPort, error);
    if (!endpoint) throw BluetoothError(error);
    return std::make_unique<TcpRadio>(*endpoint);
}

void InstallTcpServerRadioFactory() {
    BluetoothLink::SetServerRadioFactory([](const std::string& address) -> std::unique_ptr<Radio> {
        try {
            return MakeTcpRadio(address);
        } catch (const BluetoothError& e) {
            // The package reports a missing server client in its own words.
            Log::Warning(std::string("Bluetooth: ") + e.what());
            return nullptr;
        }
    });
}

// A peer server is a place the player names, never one to look for: its probe never answers, so
// `auto` does not pick it.
TARNIVO_RADIO(
    tcp, .argument = "HOST[:PORT]",
    .description =
        "the virtual devices a `tarnivo peers` serves at HOST, an IPv4 "
        "address or a host name such as localhost (port " +
        std::to_string(PeerProtocol::kDefaultPort) + " unless given); never picked by auto",
    .make = MakeTcpRadio, .probe = [] { return false; }, .autoOrder = 500, .askedByAuto = false,
    .describe =
        [](const Radio& radio) {
            // The cast gives null for a radio of another class, which is then described without an
            // address.
            const auto* tcp = dynamic_cast<const TcpRadio*>(&radio);
            return tcp ? "tcp " + tcp->ServerAddress() : std::string("tcp");
        })

}  // namespace Tarnivo
