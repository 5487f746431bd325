// The peer server: serves virtual peers (a VirtualPeerWorld, the same devices the sim radio
// hosts) to any number of TCP radio clients over the peer protocol. One network thread; each
// client is a session with its own links, attempts, scans and subscriptions, and may touch only
// those. A client that breaks the protocol is closed with an error line in the log; the server and
// the other clients go on. Listens on loopback unless told otherwise. No engine, no game.
//
// A connection is first waiting (its hello not yet read), then a session. Waiting connections have
// a bound of their own and a real-time limit for the hello, so connections that never speak cannot
// take the place of sessions: they never hold more than maxPendingClients sockets, none of them for
// longer than helloSeconds, and a fresh client always finds a place among them. A session that
// stops speaking is closed after idleSeconds (clients of version 2 send keep-alives; an older
// client only while it holds no scan, attempt or connection), and a message begun must be whole
// within frameSeconds, so silent sessions cannot keep the session places either.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/peers/VirtualPeer.h"
#include "platform/bluetooth/tcp/PeerProtocol.h"
#include "platform/bluetooth/tcp/Socket.h"

namespace Tarnivo {

class VirtualPeerWorld;

struct PeerServerOptions {
    Ipv4Endpoint listen{"127.0.0.1", 0};  // port 0: an ephemeral port, see PeerServer::Port
    // Real: the peers' time is seconds of the server's own steady clock since Start, stepped every
    // tickSeconds. Manual: time moves only by Advance (tests and benchmarks drive it).
    bool manualClock = false;
    double tickSeconds = 0.01;
    double scanSeconds = 1.0;     // server time from a scan request to its result
    double connectSeconds = 0.2;  // server time from a connect request to its outcome
    // Sessions (connections whose hello was answered) at once. While that many are open, a new
    // connection is refused at once, and a hello that would make one more closes its connection.
    std::size_t maxClients = 64;
    // Connections that have not completed their hello, at once (at least 1); not in maxClients.
    // When one more comes, the oldest of them is closed to make room, so a flood of silent
    // connections can hold no more than this and never keeps a newcomer that says hello out.
    std::size_t maxPendingClients = 32;
    // Real seconds (steady clock, also under manualClock) from accepting a connection to the end
    // of its hello; a connection not greeted by then is closed.
    double helloSeconds = 5.0;
    // Real seconds a session may go without a byte read from it or taken by it before it is
    // closed. Told to clients of version 2 in the welcome, so they send keep-alives in time; an
    // older client, which has none, is held to it only while it holds no scan, attempt or link.
    double idleSeconds = 15.0;
    // Real seconds from the first byte of a message to its last, for a greeted client.
    double frameSeconds = 5.0;
    // Scans, attempts and connections one client may hold at once.
    std::size_t maxLinksPerClient = 256;
    // Above this much unsent output a client's peers stop advancing and its requests are not read
    // until it catches up; beyond maxBacklogBytes it is closed.
    std::size_t highWaterBytes = 1 << 20;
    std::size_t maxBacklogBytes = 16 << 20;
};

// Start failed: the address cannot be bound (taken, not ours). what() names address and reason.
class PeerServerError : public std::runtime_error {
  public:
    explicit PeerServerError(const std::string& what) : std::runtime_error(what) {}
};

class PeerServer {
  public:
    // Serves the world's devices; the world must outlive the server.
    explicit PeerServer(VirtualPeerWorld& world, PeerServerOptions options = {});
    // Serves these devices (tests and benchmarks with peers of their own); they must outlive it.
    explicit PeerServer(std::vector<VirtualPeer*> peers, PeerServerOptions options = {});
    ~PeerServer();

    // Why these devices cannot be served (a scan's answer or the bonded list would not fit one
    // message), or nullopt when they can. The server itself closes a client it cannot answer.
    static std::optional<std::string> DevicesProblem(const std::vector<VirtualPeer*>& peers);
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    // Binds, listens and starts the network thread. Throws PeerServerError when it cannot listen.
    void Start();
    // Closes every client and the listener and joins the thread; the peers see their clients go.
    // Idempotent; the destructor calls it.
    void Stop();

    // The bound port (the real one for port 0); 0 before Start.
    std::uint16_t Port() const;
    // "A.B.C.D:PORT" as bound.
    std::string Address() const;

    // Manual clock only: brings the peers to server time t (seconds; never goes back) and runs
    // what is due. Any thread.
    void Advance(double t);
    // The server time (seconds) last stepped to.
    double Now() const;
    // Holds the server still, so its peers can be read or changed from another thread.
    std::unique_lock<std::mutex> LockWorld() { return std::unique_lock(mutex_); }

    // Sessions open: clients whose hello was answered, not yet closed.
    std::size_t ClientCount() const;
    // Connections accepted and still waiting for their hello.
    std::size_t PendingCount() const;
    // Characteristic-changed messages queued to clients so far (notifications and read results).
    std::uint64_t ChangesSent() const;

  private:
    struct Session;
    class Output;

    void Loop();
    void Accept(double now);
    // Closes the connections whose hello, idle or message time ran out; the milliseconds until
    // the next such deadline, or -1 when there is none.
    int ExpireDeadlines();
    // Open sessions (greeted) and open connections still waiting for their hello.
    std::size_t GreetedCount() const;
    std::size_t WaitingCount() const;
    void ReadFrom(Session& s);
    void WriteTo(Session& s);
    void Handle(Session& s, std::span<const std::uint8_t> payload);
    void HandleRequest(Session& s, PeerMessageReader& r);
    // Under mutex_: due attempts and scans, losses, periodic output, paired-list changes.
    void Step(double t);
    void StepSession(Session& s, double t);
    void FinishAttempt(Session& s, int linkId, double t);
    void DropConnection(Session& s, int linkId, const std::string& reason, double t);
    // Sends the bonded list to every greeted session when it changed.
    void RefreshPaired(double t);
    void CloseSession(Session& s, const std::string& error);
    std::vector<VirtualPeer*> Peers() const;
    VirtualPeer* FindPeer(std::string_view name) const;
    std::vector<NearbyDevice> PairedAt(double t) const;
    double ClockNow() const;

    VirtualPeerWorld* world_ = nullptr;
    std::vector<VirtualPeer*> peers_;
    PeerServerOptions options_;

    mutable std::mutex mutex_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::unique_ptr<WakeSignal> wake_;
    std::map<int, std::unique_ptr<Session>> sessions_;
    int nextClient_ = 1;
    double now_ = 0;
    double nextTick_ = 0;
    std::vector<NearbyDevice> paired_;
    std::uint64_t changesSent_ = 0;
    bool stopping_ = false;
    std::thread thread_;
    std::int64_t startNs_ = 0;
};

}  // namespace Tarnivo
