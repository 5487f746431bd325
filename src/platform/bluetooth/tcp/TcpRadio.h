// The TCP radio: a client of the peer server (`tarnivo peers`), reaching the virtual peers it
// serves over the peer protocol on one TCP session. One network thread per radio owns the socket
// and reports every event from there; the package queues them for the main thread. Depends on the
// Radio seam and the protocol codec; never blocks a caller on the network, except PairedDevices
// while a session opens.
//   [X] scan (Low-Energy and classic, by the server's clock)
//   [X] paired list (pushed by the server)   [X] connect / connect failure / loss
//   [X] classic serial    [X] Low-Energy serial (the peer's serial characteristic)
//   [X] GATT discovery, read, write, notify, service subscription
//   [X] adapter on/off (local)   [X] events from its own thread (asynchronous delivery always)
//   [X] server gone: connection failed on every link; the next request opens a new session
//   [X] server silent: keep-alives (protocol version 2); a server that answers nothing within
//       the silence limit is taken as gone, so a scan or connect waits on it for no longer
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/Radio.h"
#include "platform/bluetooth/tcp/PeerProtocol.h"
#include "platform/bluetooth/tcp/Socket.h"

namespace Tarnivo {

class TcpRadio : public Radio {
  public:
    // Requests queued for the server and not yet sent; beyond this the session is given up.
    static constexpr std::size_t kMaxUnsentBytes = 8u << 20;
    // After a session could not open or was lost, the next one is tried no sooner than this.
    static constexpr std::chrono::milliseconds kRetryDelay{1000};
    // Connecting and the hello exchange together take at most this long.
    static constexpr std::chrono::milliseconds kOpenTimeout{3000};
    // Keep-alives go out at a third of the idle limit the server names in its welcome, within
    // these bounds; a server not heard from for twice that and kSilenceMargin more is taken as
    // gone.
    static constexpr std::chrono::milliseconds kMinKeepAlive{50};
    static constexpr std::chrono::milliseconds kMaxKeepAlive{5000};
    static constexpr std::chrono::milliseconds kSilenceMargin{1000};
    // Longest value a GATT write may carry in one message.
    static constexpr std::size_t kMaxWriteBytes = 60000;

    // A client of the peer server at this endpoint. Nothing is sent until the first request.
    explicit TcpRadio(Ipv4Endpoint server);
    ~TcpRadio() override;

    // "A.B.C.D:PORT" of the server.
    std::string ServerAddress() const { return server_.Text(); }
    // True while a session with the server is open (the hello was answered).
    bool SessionOpen() const;

    std::string Kind() const override { return "tcp"; }
    bool Enabled() const override;
    void SetEnabled(bool on) override;
    // The server's bonded devices as it last reported them. Opens a session if none is open and
    // waits for it (at most kOpenTimeout; never on the radio's own thread).
    std::vector<NearbyDevice> PairedDevices() const override;
    bool StartScan(int linkId, bool lowEnergy) override;
    void Connect(int linkId, const std::string& deviceName, bool lowEnergy) override;
    void Disconnect(int linkId) override;
    void SendSerial(int linkId, std::vector<std::uint8_t> bytes) override;
    void Subscribe(int linkId, const GattCharacteristicRef& characteristic) override;
    void SubscribeService(int linkId, const GattServiceRef& service) override;
    // Throws BluetoothError for a value over kMaxWriteBytes.
    void Write(int linkId, const GattCharacteristicRef& characteristic,
               std::vector<std::uint8_t> bytes) override;
    void Read(int linkId, const GattCharacteristicRef& characteristic) override;
    std::vector<GattServiceRef> Services(int linkId) const override;
    // Time is the server's: nothing to do per frame.
    void Advance(double) override {}
    // Events always come from the network thread; the package decides whether to queue them.
    void SetAsyncDelivery(bool) override {}

  private:
    using Clock = std::chrono::steady_clock;
    enum class SessionState { Closed, Opening, Open };
    struct Link {
        std::uint32_t ticket = 0;
        bool connected = false;
        bool lowEnergy = false;
        std::string device;
        std::vector<GattServiceRef> services;
    };
    // A report made by a call, handed to the network thread so no event runs inside the call.
    using Report = std::function<void(RadioEvents&)>;

    // Under mutex_: appends a request for the current or next session and wakes the thread;
    // needsSession opens one when none is open.
    void QueueLocked(const PeerMessageWriter& message, bool needsSession);
    // Under mutex_: the link's ticket when it is connected, else 0.
    std::uint32_t ConnectedTicketLocked(int linkId) const;

    void Loop();
    void OpenSession();
    void ReadSession();
    void WriteSession();
    void HandleMessage(std::span<const std::uint8_t> payload);
    // Ends the session: every link fails with the reason, every scan ends empty.
    void FailSession(const std::string& reason);
    // Sends a keep-alive when one is due, or ends a session the server has stopped answering
    // (false then); lowers timeoutMs to the time of its next check.
    bool KeepAlive(int& timeoutMs);
    void FlushReports();

    const Ipv4Endpoint server_;

    mutable std::mutex mutex_;
    mutable std::condition_variable sessionChanged_;
    SessionState session_ = SessionState::Closed;
    mutable bool demand_ = false;
    Clock::time_point retryAt_{};
    std::uint64_t sessionAttempts_ = 0;  // counts opens and failures, for PairedDevices' wait
    bool enabled_ = true;
    std::map<int, Link> links_;
    std::map<int, bool> scans_;  // link id -> Low-Energy
    std::vector<NearbyDevice> paired_;
    std::vector<std::uint8_t> outbox_;
    std::string giveUp_;  // set by a caller to make the network thread fail the session
    std::vector<Report> reports_;
    std::uint32_t nextTicket_ = 1;
    bool stop_ = false;
    std::unique_ptr<WakeSignal> wake_;

    // Network thread only.
    UniqueFd fd_;
    bool connecting_ = false;
    bool welcomed_ = false;
    Clock::time_point openDeadline_{};
    PeerFrameAssembler in_;
    std::vector<std::uint8_t> sending_;
    std::size_t sendingPos_ = 0;
    std::string serverError_;  // the text of the server's last error message
    // Zero when the server wants no keep-alives (version 1).
    std::chrono::milliseconds keepAliveEvery_{0};
    Clock::time_point lastHeard_{};      // the last byte read from the server
    Clock::time_point lastSent_{};       // the last byte the server's socket took
    Clock::time_point lastKeepAlive_{};  // the last keep-alive queued

    std::thread::id threadId_;
    std::thread thread_;
};

// A TCP radio for a server address "HOST" (port PeerProtocol::kDefaultPort) or "HOST:PORT", HOST
// an IPv4 address or a host name, looked up here (its first IPv4 address). Throws BluetoothError
// naming the text for anything else, a name that does not resolve or resolves to IPv6 only.
std::unique_ptr<Radio> MakeTcpRadio(const std::string& address);

// Makes the package reach its Low-Energy server address through TCP radios (MakeTcpRadio).
// Call once at start-up, and again after BluetoothLink::ResetForTesting.
void InstallTcpServerRadioFactory();

}  // namespace Tarnivo
