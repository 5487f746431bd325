/*
 * Serves virtual peers to remote clients over TCP. One network thread polls a wake signal, the
 * listener and the client sockets; received bytes pass through a session's assembler to Handle,
 * which answers at once or files a scan or connect that Step finishes when it is due. Peers answer
 * through a short-lived Output that queues messages in the session, and WriteTo sends them. mutex_
 * guards the sessions and the clock shared with public calls, and private helpers expect it to be
 * held. A closed session stays in the map until the round ends.
 */
#include "platform/bluetooth/tcp/PeerServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <sstream>

#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// Monotonic time, so changes of the wall clock neither expire a deadline nor postpone it.
std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string PeerText(const sockaddr_in& sa) {
    char host[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &sa.sin_addr, host, sizeof host);
    // The socket address holds the port in network byte order, hence ntohs.
    return std::string(host) + ":" + std::to_string(ntohs(sa.sin_port));
}

// Negative values become 0 and large ones stop at 1e9 seconds. That is 1e18 ns, which fits 64 bits
// with room to be added to a steady clock reading; 0.25 gives 250,000,000.
std::int64_t SecondsNs(double seconds) {
    return static_cast<std::int64_t>(std::clamp(seconds, 0.0, 1e9) * 1e9);
}

// "5", "0.2": seconds as an operator would write them in a log line.
std::string SecondsText(double seconds) {
    // Stream formatting drops trailing zeros, where std::to_string would give "0.200000".
    std::ostringstream out;
    out << seconds;
    return out.str();
}

}  // namespace

// What the server holds for one client. Closing it empties it and sets closed, but the object
// lives on until Loop or Stop removes it, so references held during a round stay good.
struct PeerServer::Session {
    // A link that reached its device. The ticket comes from the client's connect and tells this
    // use of the link id from earlier ones.
    struct Connection {
        std::uint32_t ticket = 0;
        // Not owned; it is one of the pointers returned by Peers().
        VirtualPeer* peer = nullptr;
        bool lowEnergy = false;
        std::vector<GattSubscription> subscriptions;
    };
    // A connect request waiting for its time. It keeps the name, not a device, because the lookup
    // happens when it falls due.
    struct Attempt {
        std::uint32_t ticket = 0;
        std::string name;
        bool lowEnergy = false;
        // Seconds on the server's clock, the one now_ counts, and not steady clock time; on a
        // manual clock it falls due only through Advance.
        double due = 0;
    };
    // Has no ticket, since a scan request carries none and its answer names the link id alone.
    struct ScanJob {
        bool lowEnergy = false;
        double due = 0;
    };

    int id = 0;
    UniqueFd fd;
    PeerFrameAssembler in;
    // Framed messages waiting to be sent. The first outPos bytes have already gone to the socket.
    std::vector<std::uint8_t> out;
    std::size_t outPos = 0;
    bool greeted = false;
    bool closed = false;
    std::uint16_t version = 0;         // the protocol version of the session, from its hello
    std::int64_t helloDeadlineNs = 0;  // steady clock; the hello must be read by then
    std::int64_t lastActivityNs = 0;   // steady clock: the last byte read from it or taken by it
    // Zero means that no message is partly read.
    std::int64_t frameStartNs = 0;     // steady clock: the first byte of an unfinished message
    // A std::map keeps its elements in place when others come or go, which the Connection
    // reference inside an Output depends on.
    std::map<int, Connection> connections;
    std::map<int, Attempt> attempts;
    std::map<int, ScanJob> scans;

    std::size_t Backlog() const { return out.size() - outPos; }
    // Counts entries, not distinct link ids: a link that is connected and also scanning counts as
    // 2 towards maxLinksPerClient.
    std::size_t LinkCount() const { return connections.size() + attempts.size() + scans.size(); }
    // Only queues; the bytes leave in WriteTo. Throws PeerProtocolError when the message is over
    // the size limit, with nothing queued.
    void Send(const PeerMessageWriter& message) { message.AppendTo(out); }
    // The ticket must match too. If link 3 was reconnected with ticket 8, a late request still
    // carrying ticket 7 finds nothing and is ignored.
    Connection* Find(int linkId, std::uint32_t ticket) {
        auto it = connections.find(linkId);
        return it != connections.end() && it->second.ticket == ticket ? &it->second : nullptr;
    }
};

// Routes what a peer emits to the one session link connected to it.
class PeerServer::Output : public PeerOutput {
  public:
    // Holds references only, so it is built on the stack for a single call into a peer and must
    // not outlast the session or the connection.
    Output(PeerServer& server, Session& session, int linkId, const Session::Connection& connection)
        : server_(server), session_(session), linkId_(linkId), connection_(connection) {}

    using PeerOutput::Notify;
    // Queues one message per matching subscription. A value nobody on this link subscribed to is
    // dropped here, so peers may notify without checking.
    void Notify(const UuidKey& service, const UuidKey& characteristic,
                std::span<const std::uint8_t> value) override {
        for (const GattSubscription& sub : connection_.subscriptions) {
            if (!sub.Matches(service, characteristic)) continue;
            // The subscriber's own spelling of the UUIDs goes back, as a local radio would report.
            PeerMessageWriter m(PeerMessageType::Changed);
            m.I32(linkId_)
                .U32(connection_.ticket)
                .Text(sub.ref.serviceUuid)
                .Text(sub.ref.uuid)
                .Bytes(value);
            session_.Send(m);
            // Counts messages put in the queue, whether or not the client ever takes them.
            ++server_.changesSent_;
        }
    }

    // Splits long output so each message stays within the payload limit: 150000 bytes go out as
    // 60000, 60000 and 30000. Empty input sends nothing.
    void SendSerial(std::vector<std::uint8_t> bytes) override {
        std::span<const std::uint8_t> rest(bytes);
        while (!rest.empty()) {
            auto chunk = rest.first(std::min(rest.size(), PeerProtocol::kMaxSerialChunk));
            rest = rest.subspan(chunk.size());
            PeerMessageWriter m(PeerMessageType::SerialData);
            m.I32(linkId_).U32(connection_.ticket).Bytes(chunk);
            session_.Send(m);
        }
    }

  private:
    PeerServer& server_;
    Session& session_;
    int linkId_;
    const Session::Connection& connection_;
};

// Keeps a pointer to the world, which must outlive the server: Peers() asks it for its devices
// each time.
PeerServer::PeerServer(VirtualPeerWorld& world, PeerServerOptions options)
    : world_(&world), options_(std::move(options)) {}

// Works on a fixed list instead of a world. The devices are not owned and must outlive the server.
PeerServer::PeerServer(std::vector<VirtualPeer*> peers, PeerServerOptions options)
    : peers_(std::move(peers)), options_(std::move(options)) {}

// Stop has to join the thread, as destroying a std::thread that is still joinable ends the
// process.
PeerServer::~PeerServer() {
    Stop();
}

// Works out the largest device messages in advance and returns a text for the first one over the
// limit, or nullopt when all fit. The sums repeat the writer's layout by hand, so a change to a
// message's fields must be made here as well.
std::optional<std::string> PeerServer::DevicesProblem(const std::vector<VirtualPeer*>& peers) {
    // Sizes as PeerMessageWriter lays the messages out: a scan's answer lists every device of its
    // kind with its services; the bonded list (welcome, paired) may name every device.
    auto entry = [](const VirtualPeer& p) {
        // Two length prefixes, the texts and a 4-byte rssi: a name of 10 bytes and an address of
        // 17 make 35.
        return 2 + p.Name().size() + 2 + p.Address().size() + 4;
    };
    // Index 0 is for classic devices, 1 for Low-Energy. The fixed part is type, link id, the
    // device count and the count that opens the services: 9 bytes.
    std::size_t scan[2] = {1 + 4 + 2 + 2, 1 + 4 + 2 + 2};
    // The fixed part of a version 2 welcome: type, version, device count and idle limit. A paired
    // message has less, so it fits whenever the welcome does.
    std::size_t bonded = 1 + 2 + 2 + 4;
    for (const VirtualPeer* p : peers) {
        // Starts at 2 for the device's own service count, which is written even when it has no
        // services.
        std::size_t services = 2;
        for (const std::string& uuid : p->ServiceUuids()) services += 2 + uuid.size();
        scan[p->Kind() == PeerKind::LowEnergy ? 1 : 0] += entry(*p) + services;
        bonded += entry(*p);
    }
    const std::size_t limit = PeerProtocol::kMaxMessage;
    auto over = [&](const std::string& what, std::size_t bytes) {
        return what + " would take " + std::to_string(bytes) +
               " bytes, over the peer protocol's limit of " + std::to_string(limit) +
               " bytes for one message (fewer devices or shorter names)";
    };
    if (scan[1] > limit) return over("the answer to a scan for Low-Energy devices", scan[1]);
    if (scan[0] > limit) return over("the answer to a scan for classic devices", scan[0]);
    if (bonded > limit) return over("the list of bonded devices", bonded);
    return std::nullopt;
}

void PeerServer::Start() {
    std::lock_guard lock(mutex_);
    // A second call while the thread exists changes nothing.
    if (thread_.joinable()) return;
    std::string why;
    UniqueFd fd = ListenTcp(options_.listen, &why);
    if (!fd.Valid()) {
        // Thrown before any member is changed, so a failed Start leaves nothing to undo.
        throw PeerServerError("cannot listen on " + options_.listen.Text() + ": " + why);
    }
    listener_ = std::move(fd);
    port_ = BoundPort(listener_.Get());
    wake_ = std::make_unique<WakeSignal>();
    startNs_ = SteadyNs();
    stopping_ = false;
    // Lets the first pass of the loop run a step at once instead of waiting a full tick.
    nextTick_ = 0;
    // The starting point for RefreshPaired, which sends the bonded list only when it differs from
    // this one.
    paired_ = PairedAt(now_);
    // Started last, when all it uses is in place. The lock is still held here, so the loop's first
    // pass waits until Start is done.
    thread_ = std::thread([this] { Loop(); });
}

void PeerServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
    }
    // The loop may be asleep in poll with no timeout; without the signal it would not look at
    // stopping_ and the join would hang.
    wake_->Signal();
    // Joined without holding the mutex: the loop needs it to finish its round, so keeping it here
    // would deadlock.
    thread_.join();
    std::lock_guard lock(mutex_);
    // The thread is gone, so sessions can be closed from here. The empty reason sends clients no
    // error message, but connected peers still hear of the disconnect.
    for (auto& [id, s] : sessions_) CloseSession(*s, "");
    sessions_.clear();
    listener_.Reset();
}

std::uint16_t PeerServer::Port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::string PeerServer::Address() const {
    std::lock_guard lock(mutex_);
    // The host comes from the options, the port from the socket that was actually bound.
    return Ipv4Endpoint{options_.listen.host, port_}.Text();
}

double PeerServer::ClockNow() const {
    return static_cast<double>(SteadyNs() - startNs_) * 1e-9;
}

// Drives a manual clock and does nothing on a real one. Time never runs backwards: at 5, a call
// with 3 steps at 5 again.
void PeerServer::Advance(double t) {
    {
        std::lock_guard lock(mutex_);
        if (!options_.manualClock) return;
        now_ = std::max(now_, t);
        Step(now_);
    }
    // The step may have queued output, and the thread must leave poll to write it.
    if (wake_) wake_->Signal();
}

double PeerServer::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t PeerServer::ClientCount() const {
    std::lock_guard lock(mutex_);
    return GreetedCount();
}

std::size_t PeerServer::PendingCount() const {
    std::lock_guard lock(mutex_);
    return WaitingCount();
}

// Takes no lock, because Accept and Handle call it with mutex_ held. Closed sessions are skipped,
// as they stay in the map until the round ends.
std::size_t PeerServer::GreetedCount() const {
    std::size_t n = 0;
    for (const auto& [id, s] : sessions_) n += !s->closed && s->greeted ? 1 : 0;
    return n;
}

std::size_t PeerServer::WaitingCount() const {
    std::size_t n = 0;
    for (const auto& [id, s] : sessions_) n += !s->closed && !s->greeted ? 1 : 0;
    return n;
}

std::uint64_t PeerServer::ChangesSent() const {
    std::lock_guard lock(mutex_);
    return changesSent_;
}

// Builds the list anew on each call, so a device added to or removed from the world shows at the
// next use.
std::vector<VirtualPeer*> PeerServer::Peers() const {
    if (!world_) return peers_;
    std::vector<VirtualPeer*> out;
    for (const auto& p : world_->Peers()) out.push_back(p.get());
    return out;
}

// The first match in list order wins when two devices share a name.
VirtualPeer* PeerServer::FindPeer(std::string_view name) const {
    for (VirtualPeer* p : Peers()) {
        if (p->Name() == name) return p;
    }
    return nullptr;
}

std::vector<NearbyDevice> PeerServer::PairedAt(double t) const {
    std::vector<NearbyDevice> out;
    for (VirtualPeer* p : Peers()) {
        // The services are left empty; the bonded list does not carry them.
        if (p->PairedAt(t)) out.push_back({p->Name(), p->Address(), p->RssiAt(t)});
    }
    return out;
}

// ---- The network thread ----

void PeerServer::Loop() {
    // The two run in parallel behind two fixed entries: fds[0] is the wake signal, fds[1] the
    // listener, and fds[i + 2] belongs to the session ids[i].
    std::vector<pollfd> fds;
    std::vector<int> ids;
    for (;;) {
        // Minus one lets poll sleep until something happens. It stays so on a manual clock with no
        // connection deadline pending.
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (!options_.manualClock) {
                now_ = std::max(now_, ClockNow());
                if (now_ >= nextTick_) {
                    Step(now_);
                    // Counted from now and not from the missed tick, so after a delay the server
                    // runs one step instead of a burst to catch up.
                    nextTick_ = now_ + options_.tickSeconds;
                }
                // Rounded up: with 0.0004 s left, truncating would give 0 ms and the loop would
                // spin until the tick.
                timeoutMs = static_cast<int>(std::ceil((nextTick_ - now_) * 1000.0));
                timeoutMs = std::max(timeoutMs, 0);
            }
            // Connection deadlines are real time even on a manual clock, so the loop wakes for
            // them.
            if (int deadlineMs = ExpireDeadlines(); deadlineMs >= 0) {
                timeoutMs = timeoutMs < 0 ? deadlineMs : std::min(timeoutMs, deadlineMs);
            }
            fds.clear();
            ids.clear();
            fds.push_back({wake_->Fd(), POLLIN, 0});
            fds.push_back({listener_.Get(), POLLIN, 0});
            for (auto& [id, s] : sessions_) {
                if (s->closed) continue;
                short events = 0;
                // A client that does not read its output is not read either, so it cannot make
                // the server buffer without bound.
                if (s->Backlog() < options_.highWaterBytes) events |= POLLIN;
                if (s->Backlog() > 0) events |= POLLOUT;
                fds.push_back({s->fd.Get(), events, 0});
                ids.push_back(id);
            }
        }
        // Runs without the lock, so Advance and the public getters are not held up while the
        // thread sleeps.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
            Log::Error("peer server: poll failed: " + ErrnoText(errno));
            return;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // Time passed in poll, so requests read below get due times counted from now and not from
        // before the sleep.
        if (!options_.manualClock) now_ = std::max(now_, ClockNow());
        if (fds[0].revents) wake_->Drain();
        // Sessions are looked up again by id, because Advance may have closed one while the lock
        // was released.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto it = sessions_.find(ids[i]);
            if (it == sessions_.end()) continue;
            Session& s = *it->second;
            // Hang-ups and errors lead to a read too, as recv then reports the end or the error
            // and the session is closed in one place.
            if (!s.closed && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) ReadFrom(s);
        }
        // After the reads: a waiting client whose hello has come is a session now, and is not
        // the oldest waiting connection that a newcomer pushes out.
        if (fds[1].revents & POLLIN) Accept(now_);
        // Replies and anything Advance queued go out now, without waiting for another round.
        for (auto& [id, s] : sessions_) {
            if (!s->closed && s->Backlog() > 0) WriteTo(*s);
        }
        // The one spot where sessions leave the map while the thread runs. Erasing any earlier
        // would break the loops and references of the round.
        std::erase_if(sessions_, [](const auto& entry) { return entry.second->closed; });
    }
}

void PeerServer::Accept(double) {
    // Takes at most 16 newcomers per round so that a rush does not hold up the sessions. The rest
    // stay queued in the kernel and poll reports the listener again.
    for (int i = 0; i < 16; ++i) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        UniqueFd fd(::accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&sa), &len,
                              SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.Valid()) return;
        PrepareStream(fd.Get());
        const std::size_t open = GreetedCount();
        // A refused client gets no session, so the reason goes straight to its socket. Should the
        // send fail, the refusal stands all the same.
        if (open >= options_.maxClients) {
            Log::Error("peer server: refused a client from " + PeerText(sa) + ": " +
                       std::to_string(open) + " clients are connected already");
            PeerMessageWriter m(PeerMessageType::Error);
            std::vector<std::uint8_t> bytes = std::move(m.Text("too many clients")).Finish();
            [[maybe_unused]] ssize_t n = ::send(fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            continue;
        }
        // At least 1, so that reaching the limit means a waiting session exists and the search
        // below finds one. With 0, nobody could ever say hello.
        const std::size_t room = std::max<std::size_t>(options_.maxPendingClients, 1);
        if (WaitingCount() >= room) {
            // The oldest has had the longest to speak; a newcomer that does is the likelier client.
            auto oldest = std::find_if(sessions_.begin(), sessions_.end(), [](const auto& entry) {
                return !entry.second->closed && !entry.second->greeted;
            });
            // The map is ordered by id and ids are handed out in rising order, so the first
            // waiting entry is the oldest.
            CloseSession(*oldest->second,
                         "no hello yet, closed to make room: " + std::to_string(room) +
                             " connections wait for their hello");
        }
        auto s = std::make_unique<Session>();
        s->id = nextClient_++;
        s->fd = std::move(fd);
        s->lastActivityNs = SteadyNs();
        // Fixed when the connection is accepted; sending single bytes does not push it back.
        s->helloDeadlineNs = s->lastActivityNs + SecondsNs(options_.helloSeconds);
        Log::Info("peer server: client " + std::to_string(s->id) + " connected from " +
                  PeerText(sa));
        sessions_[s->id] = std::move(s);
    }
}

// Closes sessions whose time is up and returns the milliseconds until the earliest remaining
// deadline, or -1 for none. With 1,500,000 ns left the answer is 2, and it is capped at 60000 ms,
// after which the loop just asks again.
int PeerServer::ExpireDeadlines() {
    const std::int64_t now = SteadyNs();
    std::int64_t next = -1;
    // True when the deadline has passed; otherwise the deadline is noted if it is the earliest so
    // far.
    auto due = [&](std::int64_t deadline) {
        if (deadline <= now) return true;
        next = next < 0 ? deadline : std::min(next, deadline);
        return false;
    };
    for (auto& [id, sp] : sessions_) {
        Session& s = *sp;
        if (s.closed) continue;
        if (!s.greeted) {
            if (due(s.helloDeadlineNs)) {
                CloseSession(s, "no hello within " + SecondsText(options_.helloSeconds) + " s");
            }
            continue;
        }
        // While the server holds off reading a client that does not read, the rest of its
        // message waits on the server, not on the client.
        if (s.frameStartNs != 0 && s.Backlog() >= options_.highWaterBytes) s.frameStartNs = now;
        // Measured from the first leftover byte, so a client cannot stretch an unfinished message
        // by sending a byte now and then, though each byte does renew the idle limit.
        if (s.frameStartNs != 0 && due(s.frameStartNs + SecondsNs(options_.frameSeconds))) {
            CloseSession(s, "a message was begun and not finished within " +
                                SecondsText(options_.frameSeconds) + " s");
            continue;
        }
        // A client of version 1 has no keep-alive: it may rest while it holds something.
        if (s.version < 2 && s.LinkCount() > 0) continue;
        // Taking output counts as activity as well as sending, so a client that steadily receives
        // data is not idle.
        if (due(s.lastActivityNs + SecondsNs(options_.idleSeconds))) {
            CloseSession(s, "idle for " + SecondsText(options_.idleSeconds) +
                                " s (no message or keep-alive)");
        }
    }
    if (next < 0) return -1;
    // Rounded up, so the loop never wakes just before the deadline and spins.
    return static_cast<int>(std::min<std::int64_t>((next - now + 999'999) / 1'000'000, 60'000));
}

// Reads what the socket has, cuts it into messages and handles each in turn. It also stops when
// the answers pile up to the high-water mark, leaving further requests in the socket until the
// client reads.
void PeerServer::ReadFrom(Session& s) {
    std::uint8_t buffer[64 * 1024];
    // A few reads per round at most, so one busy client cannot starve the others.
    for (int round = 0; round < 4 && !s.closed && s.Backlog() < options_.highWaterBytes; ++round) {
        ssize_t n = ::recv(s.fd.Get(), buffer, sizeof buffer, 0);
        if (n < 0) {
            // Nothing more to read for now; poll will report the socket when there is.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            Log::Info("peer server: client " + std::to_string(s.id) + " lost: " + ErrnoText(errno));
            CloseSession(s, "");
            return;
        }
        // The client closed its side. This is a normal end, so it is logged as information and no
        // error is sent back.
        if (n == 0) {
            Log::Info("peer server: client " + std::to_string(s.id) + " disconnected");
            CloseSession(s, "");
            return;
        }
        s.lastActivityNs = SteadyNs();
        std::span<const std::uint8_t> rest(buffer, static_cast<std::size_t>(n));
        try {
            while (!rest.empty() && !s.closed) {
                // Feed stops after one message, so the loop alternates with Next. A read holding
                // two and a half messages handles two and leaves the half in the assembler.
                rest = rest.subspan(s.in.Feed(rest));
                while (auto payload = s.in.Next()) {
                    s.frameStartNs = 0;
                    Handle(s, *payload);
                    if (s.closed) return;
                }
            }
        } catch (const PeerProtocolError& e) {
            // Covers a bad prefix, malformed fields, a request out of order and an answer too
            // large to send. After such an error the place in the stream is no longer reliable, so
            // the session ends.
            CloseSession(s, e.what());
            return;
        }
        // The start time is set once and kept while the same message stays unfinished. Each
        // completed message resets it to 0, so a new remainder gets its full time.
        if (s.in.Pending() == 0) {
            s.frameStartNs = 0;
        } else if (s.frameStartNs == 0) {
            s.frameStartNs = s.lastActivityNs;
        }
        // The high-water mark only pauses reading, and requests from a read already made can still
        // queue more. This higher bound ends the session.
        if (s.Backlog() > options_.maxBacklogBytes) {
            CloseSession(s, "output backlog over " + std::to_string(options_.maxBacklogBytes) +
                                " bytes (the client does not read)");
            return;
        }
    }
}

void PeerServer::WriteTo(Session& s) {
    while (s.Backlog() > 0) {
        ssize_t n = ::send(s.fd.Get(), s.out.data() + s.outPos, s.Backlog(), MSG_NOSIGNAL);
        if (n < 0) {
            // Leaves the loop rather than the function, so the clean-up and the backlog check
            // below still run.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            Log::Info("peer server: client " + std::to_string(s.id) + " lost: " + ErrnoText(errno));
            CloseSession(s, "");
            return;
        }
        if (n > 0) s.lastActivityNs = SteadyNs();
        s.outPos += static_cast<std::size_t>(n);
    }
    if (s.outPos == s.out.size()) {
        // Everything was sent, so the buffer is emptied and its memory kept for reuse. Otherwise
        // the sent part is cut off only once it exceeds 1 MiB and half the buffer, which keeps the
        // copying small: 2 MiB sent of 3 moves 1 MiB down.
        s.out.clear();
        s.outPos = 0;
    } else if (s.outPos > (1u << 20) && s.outPos * 2 > s.out.size()) {
        s.out.erase(s.out.begin(), s.out.begin() + static_cast<std::ptrdiff_t>(s.outPos));
        s.outPos = 0;
    }
    if (s.Backlog() > options_.maxBacklogBytes) {
        CloseSession(s, "output backlog over " + std::to_string(options_.maxBacklogBytes) +
                            " bytes (the client does not read)");
    }
}

// May be called twice; the second call does nothing. An empty reason means a quiet close, used
// when the client has gone or the server stops.
void PeerServer::CloseSession(Session& s, const std::string& error) {
    if (s.closed) return;
    if (!error.empty()) {
        Log::Error("peer server: client " + std::to_string(s.id) + ": " + error);
        // Best effort: the reason goes out after whatever was queued, if the socket takes it now.
        PeerMessageWriter m(PeerMessageType::Error);
        // Cut to 1024 bytes, so an error that quotes a long text from the client still fits into a
        // message.
        m.Text(error.substr(0, 1024)).AppendTo(s.out);
        [[maybe_unused]] ssize_t n =
            ::send(s.fd.Get(), s.out.data() + s.outPos, s.Backlog(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Only connections have touched a peer, so only these are reported to one. Clearing them also
    // frees the devices for other links, as FinishAttempt looks through the connections of all
    // sessions.
    for (auto& [linkId, c] : s.connections) c.peer->OnDisconnected(now_);
    s.connections.clear();
    s.attempts.clear();
    s.scans.clear();
    s.out.clear();
    s.outPos = 0;
    ::shutdown(s.fd.Get(), SHUT_RDWR);
    s.fd.Reset();
    s.closed = true;
}

// ---- Requests ----

void PeerServer::Handle(Session& s, std::span<const std::uint8_t> payload) {
    PeerMessageReader r(payload);
    const std::uint8_t type = r.Type();
    // A server type and an unknown byte are both refused, with different texts: 0x86 gives
    // "unexpected changed from a client", 0x42 gives "unknown message type 0x42".
    if (!IsClientMessage(type)) {
        std::string_view name = PeerMessageName(type);
        throw PeerProtocolError(name.empty()
                                    ? UnknownPeerMessageText(type)
                                    : "unexpected " + std::string(name) + " from a client");
    }
    if (!s.greeted) {
        if (static_cast<PeerMessageType>(type) != PeerMessageType::Hello) {
            throw PeerProtocolError("expected hello, got " + std::string(PeerMessageName(type)));
        }
        std::string magic;
        // The magic is four plain bytes with no length in front. With the type and the version, a
        // hello payload is exactly 7 bytes.
        for (int i = 0; i < 4; ++i) magic.push_back(static_cast<char>(r.U8()));
        const std::uint16_t version = r.U16();
        r.Finish();
        if (magic != PeerProtocol::kMagic) throw PeerProtocolError("not a peer protocol hello");
        if (version < PeerProtocol::kOldestVersion || version > PeerProtocol::kVersion) {
            throw PeerProtocolError("unsupported protocol version " + std::to_string(version) +
                                    " (this server speaks " +
                                    std::to_string(PeerProtocol::kOldestVersion) + " to " +
                                    std::to_string(PeerProtocol::kVersion) + ")");
        }
        // Several waiting clients may say hello while only one place is left.
        if (const std::size_t open = GreetedCount(); open >= options_.maxClients) {
            throw PeerProtocolError("too many clients (" + std::to_string(open) +
                                    " are connected already)");
        }
        // The others hear of a change first, so every session sees the same list.
        RefreshPaired(now_);
        PeerMessageWriter m(PeerMessageType::Welcome);
        // Names the client's version, not the server's newest, as this is the one the session will
        // use.
        m.U16(version).Devices(paired_);
        // Version 2 learns the idle limit, so it can send its keep-alives in time.
        if (version >= 2) {
            // Sent in milliseconds: 30 seconds become 30000. The clamp keeps the value at 1 or
            // more and within 32 bits.
            m.U32(static_cast<std::uint32_t>(
                std::clamp(options_.idleSeconds * 1000.0, 1.0, 4'294'967'295.0)));
        }
        s.Send(m);
        // Set only after the welcome is queued. From here on the session receives changes of the
        // bonded list and its requests are accepted.
        s.greeted = true;
        s.version = version;
        return;
    }
    if (static_cast<PeerMessageType>(type) == PeerMessageType::Hello) {
        throw PeerProtocolError("a second hello");
    }
    if (static_cast<PeerMessageType>(type) == PeerMessageType::KeepAlive) {
        // Version 1 has no such message.
        if (s.version < 2) throw PeerProtocolError(UnknownPeerMessageText(type));
        r.Finish();
        s.Send(PeerMessageWriter(PeerMessageType::Alive));
        return;
    }
    HandleRequest(s, r);
}

// Each request is read to its end, with Finish, before it changes anything, so a malformed message
// has no partial effect. Scans and connects are only filed here; StepSession completes them.
void PeerServer::HandleRequest(Session& s, PeerMessageReader& r) {
    const auto type = static_cast<PeerMessageType>(r.Type());
    const int linkId = r.I32();
    if (type == PeerMessageType::Scan) {
        const bool le = r.U8() != 0;
        r.Finish();
        if (s.scans.count(linkId)) return;  // one scan per link; the running one answers
        // At the limit the client gets an empty result, so its scan still ends instead of waiting
        // for an answer.
        if (s.LinkCount() >= options_.maxLinksPerClient) {
            PeerMessageWriter m(PeerMessageType::ScanEnded);
            s.Send(m.I32(linkId).Devices({}));
            return;
        }
        s.scans[linkId] = {le, now_ + options_.scanSeconds};
        return;
    }
    // Scan was the only request without a ticket; all others carry one after the link id.
    const std::uint32_t ticket = r.U32();
    switch (type) {
        case PeerMessageType::Connect: {
            const bool le = r.U8() != 0;
            std::string name = r.Text();
            r.Finish();
            // A link id reused without a disconnect replaces what that link had.
            if (auto it = s.connections.find(linkId); it != s.connections.end()) {
                it->second.peer->OnDisconnected(now_);
                s.connections.erase(it);
            }
            // The old attempt goes before the limit is checked, so a link that reconnects does not
            // count against itself. A running scan on it is kept and does count.
            s.attempts.erase(linkId);
            if (s.LinkCount() >= options_.maxLinksPerClient) {
                PeerMessageWriter m(PeerMessageType::ConnectionFailed);
                s.Send(m.I32(linkId).U32(ticket).Text(
                    "the peer server holds too many links for this client"));
                return;
            }
            s.attempts[linkId] = {ticket, std::move(name), le, now_ + options_.connectSeconds};
            return;
        }
        // Whether the link is still connecting or already connected, the ticket has to match. A
        // late disconnect for an earlier ticket leaves the new connection alone, and no answer is
        // sent.
        case PeerMessageType::Disconnect: {
            r.Finish();
            if (auto it = s.attempts.find(linkId);
                it != s.attempts.end() && it->second.ticket == ticket) {
                s.attempts.erase(it);
            }
            if (auto it = s.connections.find(linkId);
                it != s.connections.end() && it->second.ticket == ticket) {
                it->second.peer->OnDisconnected(now_);
                s.connections.erase(it);
            }
            return;
        }
        case PeerMessageType::Serial: {
            std::vector<std::uint8_t> bytes = r.Bytes();
            r.Finish();
            Session::Connection* c = s.Find(linkId, ticket);
            // The connection may have ended while the request was on its way, so this is no
            // protocol error and gets no answer.
            if (!c) return;
            Output out(*this, s, linkId, *c);
            c->peer->OnSerial(now_, bytes, out);
            // Tells the client which bytes reached the device. It is queued after whatever the
            // peer sent in reply during OnSerial.
            PeerMessageWriter m(PeerMessageType::PeerWrite);
            s.Send(m.Text(c->peer->Name()).Text(c->peer->SerialCharacteristic()).Bytes(bytes));
            return;
        }
        default:
            break;
    }

    // The GATT requests: all name a characteristic (or a service) of the link's device.
    std::string service = r.Text();
    // A null characteristic means that the service itself is missing. The names go back in the
    // request's own spelling.
    auto notFound = [&](const std::string& serviceUuid, const std::string* characteristic) {
        if (!characteristic) {
            PeerMessageWriter m(PeerMessageType::ServiceNotFound);
            s.Send(m.I32(linkId).U32(ticket).Text(serviceUuid));
        } else {
            PeerMessageWriter m(PeerMessageType::CharacteristicNotFound);
            s.Send(m.I32(linkId).U32(ticket).Text(serviceUuid).Text(*characteristic));
        }
    };
    auto subscribe = [&](Session::Connection& c, const GattCharacteristicRef& ref) {
        GattSubscription sub(ref);
        if (!c.peer->FindService(sub.serviceUuid)) return notFound(ref.serviceUuid, nullptr);
        if (!c.peer->FindCharacteristic(sub.serviceUuid, sub.uuid)) {
            return notFound(ref.serviceUuid, &ref.uuid);
        }
        // Resubscribing replaces the reference, so the caller's latest spelling is reported.
        std::erase_if(c.subscriptions, [&](const GattSubscription& s) { return s.SameAs(sub); });
        c.subscriptions.push_back(std::move(sub));
    };

    if (type == PeerMessageType::SubscribeService) {
        const std::uint16_t n = r.U16();
        std::vector<GattCharacteristicRef> wanted;
        for (std::uint16_t i = 0; i < n; ++i) {
            std::string owner = r.Text();
            std::string uuid = r.Text();
            // An empty owner stands for the service named at the start of the message, so
            // characteristics of other services can be listed too.
            wanted.emplace_back(std::move(uuid), owner.empty() ? service : std::move(owner));
        }
        r.Finish();
        Session::Connection* c = s.Find(linkId, ticket);
        if (!c) return;
        const PeerService* found = c->peer->FindService(service);
        if (!found) return notFound(service, nullptr);
        // An empty list asks for the whole service: every characteristic that can notify is
        // subscribed.
        if (wanted.empty()) {
            for (const PeerCharacteristic& ch : found->characteristics) {
                if (ch.notify) wanted.emplace_back(ch.uuid, service);
            }
        }
        // Each reference is handled by itself, so a missing one is reported and the others are
        // still subscribed.
        for (const GattCharacteristicRef& ref : wanted) subscribe(*c, ref);
        return;
    }

    std::string characteristic = r.Text();
    GattCharacteristicRef ref(characteristic, service);
    switch (type) {
        case PeerMessageType::Subscribe: {
            r.Finish();
            if (Session::Connection* c = s.Find(linkId, ticket)) subscribe(*c, ref);
            return;
        }
        case PeerMessageType::Write:
        case PeerMessageType::Read: {
            std::vector<std::uint8_t> bytes;
            // The two requests differ only here: a write carries a value, a read ends after the
            // characteristic.
            if (type == PeerMessageType::Write) bytes = r.Bytes();
            r.Finish();
            Session::Connection* c = s.Find(linkId, ticket);
            if (!c) return;
            const UuidKey serviceKey(service);
            const PeerService* svc = c->peer->FindService(serviceKey);
            if (!svc) return notFound(service, nullptr);
            const PeerCharacteristic* ch =
                c->peer->FindCharacteristic(serviceKey, UuidKey(characteristic));
            if (!ch) return notFound(service, &characteristic);
            if (type == PeerMessageType::Write) {
                Output out(*this, s, linkId, *c);
                // Notifications the peer emits while handling the write are queued ahead of the
                // peer-write message below.
                c->peer->OnWrite(now_, *svc, *ch, bytes, out);
                PeerMessageWriter m(PeerMessageType::PeerWrite);
                s.Send(m.Text(c->peer->Name()).Text(characteristic).Bytes(bytes));
                return;
            }
            std::optional<std::vector<std::uint8_t>> value = c->peer->OnRead(now_, *svc, *ch);
            // A peer may decline to give a value, and the client then hears nothing.
            if (!value) return;
            // A read is answered with the same message as a notification, on this link only and
            // without needing a subscription.
            PeerMessageWriter m(PeerMessageType::Changed);
            s.Send(m.I32(linkId).U32(ticket).Text(service).Text(characteristic).Bytes(*value));
            ++changesSent_;
            return;
        }
        default:
            throw PeerProtocolError(UnknownPeerMessageText(r.Type()));
    }
}

// ---- Time ----

void PeerServer::FinishAttempt(Session& s, int linkId, double t) {
    // The attempt must exist, as the lookup would otherwise create an empty one. It is removed
    // first, so no outcome below leaves it behind to be tried again.
    Session::Attempt a = std::move(s.attempts[linkId]);
    s.attempts.erase(linkId);
    auto fail = [&](const std::string& reason) {
        PeerMessageWriter m(PeerMessageType::ConnectionFailed);
        s.Send(m.I32(linkId).U32(a.ticket).Text(reason));
    };
    VirtualPeer* peer = FindPeer(a.name);
    // The device is judged as it is when the attempt falls due, not when the client asked, so one
    // that has left in the meantime counts as out of range.
    if (!peer || !peer->PresentAt(t)) return fail(a.name + " is out of range");
    const bool peerIsLe = peer->Kind() == PeerKind::LowEnergy;
    if (peerIsLe != a.lowEnergy) {
        return fail(a.name + (peerIsLe ? " is a Low-Energy device" : " is a classic device"));
    }
    if (peer->FailsConnectAt(t)) return fail(a.name + " refused the connection");
    // A device takes one connection at a time across all sessions, this client's own links
    // included.
    for (const auto& [id, other] : sessions_) {
        for (const auto& [otherLink, c] : other->connections) {
            if (c.peer == peer) return fail(a.name + " is connected to another link");
        }
    }
    Session::Connection& c = s.connections[linkId];
    c.ticket = a.ticket;
    c.peer = peer;
    c.lowEnergy = a.lowEnergy;
    PeerMessageWriter m(PeerMessageType::Connected);
    m.I32(linkId).U32(a.ticket);
    // A classic device reports no services, so its count is 0. The reference keeps the temporary
    // list alive to the end of the function.
    const auto& services = a.lowEnergy ? peer->Services() : std::vector<PeerService>{};
    m.U16(static_cast<std::uint16_t>(std::min<std::size_t>(services.size(), 0xFFFF)));
    for (std::size_t i = 0; i < services.size() && i < 0xFFFF; ++i) {
        m.Text(services[i].uuid);
        m.U16(static_cast<std::uint16_t>(services[i].characteristics.size()));
        for (const PeerCharacteristic& ch : services[i].characteristics) m.Text(ch.uuid);
    }
    s.Send(m);
    // The connected message is queued first, so whatever the peer sends from OnConnected reaches a
    // client that already knows the link is up.
    Output out(*this, s, linkId, c);
    peer->OnConnected(t, out);
}

// Ends a connection from the server's side. The client is told with the same message as for a
// failed connect, and the ticket must be read before the entry is erased.
void PeerServer::DropConnection(Session& s, int linkId, const std::string& reason, double t) {
    auto it = s.connections.find(linkId);
    if (it == s.connections.end()) return;
    it->second.peer->OnDisconnected(t);
    PeerMessageWriter m(PeerMessageType::ConnectionFailed);
    s.Send(m.I32(linkId).U32(it->second.ticket).Text(reason));
    s.connections.erase(it);
}

// Moves all sessions to time t, called by the loop or by Advance with the lock held. The bonded
// list comes last, so its change follows the other messages of the step.
void PeerServer::Step(double t) {
    for (auto& [id, sp] : sessions_) {
        // What a client asked for may not fit the protocol (a device list too long for one
        // message): that client is closed, never the server.
        try {
            StepSession(*sp, t);
        } catch (const PeerProtocolError& e) {
            CloseSession(*sp, "cannot answer: " + std::string(e.what()));
        }
    }
    RefreshPaired(t);
}

void PeerServer::StepSession(Session& s, double t) {
    if (!s.closed && s.greeted) {
        // Due items in time order, ties by link id, as the sim radio does.
        struct Due {
            double time;
            int linkId;
            bool scan;
        };
        std::vector<Due> due;
        for (const auto& [link, a] : s.attempts) {
            if (a.due <= t) due.push_back({a.due, link, false});
        }
        for (const auto& [link, sc] : s.scans) {
            if (sc.due <= t) due.push_back({sc.due, link, true});
        }
        // Attempts were added before scans, each in order of link id, and the sort is stable. At
        // the same due time a connect therefore finishes before a scan.
        std::stable_sort(due.begin(), due.end(),
                         [](const Due& a, const Due& b) { return a.time < b.time; });
        for (const Due& d : due) {
            if (!d.scan) {
                // Uses the due time and not t: with an attempt due at 2.0 and a late step at 5.0,
                // the device must have been present at 2.0.
                FinishAttempt(s, d.linkId, d.time);
                continue;
            }
            // Copied out before the job is erased. Erasing lets the link start a new scan.
            const bool le = s.scans[d.linkId].lowEnergy;
            s.scans.erase(d.linkId);
            std::vector<NearbyDevice> found;
            for (VirtualPeer* p : Peers()) {
                if (!p->PresentAt(d.time) || (p->Kind() == PeerKind::LowEnergy) != le) continue;
                found.push_back({p->Name(), p->Address(), p->RssiAt(d.time), p->ServiceUuids()});
            }
            PeerMessageWriter m(PeerMessageType::ScanEnded);
            // Both parts are written from the same list, so the second count matches the first, as
            // OptionalDeviceServices demands.
            s.Send(m.I32(d.linkId).Devices(found).DeviceServices(found));
        }
    }
    // Collected first, because DropConnection erases from the map that is being walked here.
    std::vector<int> lost;
    for (const auto& [link, c] : s.connections) {
        if (!c.peer->PresentAt(t)) lost.push_back(link);
    }
    for (int link : lost) {
        DropConnection(s, link, "Lost connection to " + s.connections[link].peer->Name(), t);
    }
    // A client behind on reading holds its peers still; their ticks resume when it catches up.
    if (s.closed || s.Backlog() >= options_.highWaterBytes) return;
    // Only the peers' own ticks are held back by a backlog; due scans and connects and lost
    // devices were dealt with above regardless.
    for (auto& [link, c] : s.connections) {
        Output out(*this, s, link, c);
        c.peer->Advance(t, out);
    }
}

void PeerServer::RefreshPaired(double t) {
    std::vector<NearbyDevice> paired = PairedAt(t);
    if (paired == paired_) return;
    // Stored before encoding, so a list that cannot be sent is logged once and not at each step.
    paired_ = std::move(paired);
    std::vector<std::uint8_t> message;
    try {
        PeerMessageWriter m(PeerMessageType::Paired);
        // Encoded once, then the same bytes are copied to each greeted session. A client still
        // waiting gets the current list with its welcome.
        m.Devices(paired_).AppendTo(message);
    } catch (const PeerProtocolError& e) {
        // Only a server given devices that DevicesProblem refuses gets here.
        Log::Error("peer server: the bonded list cannot be sent: " + std::string(e.what()));
        return;
    }
    for (auto& [id, sp] : sessions_) {
        if (sp->closed || !sp->greeted) continue;
        sp->out.insert(sp->out.end(), message.begin(), message.end());
    }
}

}  // namespace Tarnivo
