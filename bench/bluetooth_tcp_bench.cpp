// Notifications per second from one virtual peer to one TCP radio through the peer server on
// loopback. The peer notifies numbered values as fast as the server lets it (the server holds a
// peer still while its client is behind); the client checks that every number arrives, in order.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/bluetooth/Radio.h"
#include "platform/bluetooth/peers/VirtualPeer.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

constexpr const char* kService = "C0DE";
constexpr const char* kCount = "C0D1";

// Notifies `burst` numbered u32 values each time the server advances it.
class BurstPeer : public VirtualPeer {
  public:
    explicit BurstPeer(int burst)
        : VirtualPeer("Burst", "B0:00:00:00:00:01", PeerKind::LowEnergy, -40), burst_(burst) {
        AddService(kService, {{kCount, false, false, true}});
    }
    void Advance(double, PeerOutput& out) override {
        for (int i = 0; i < burst_; ++i) {
            const std::uint32_t n = next_++;
            out.Notify(kService, kCount,
                       {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                        static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
        }
    }

  private:
    int burst_;
    std::uint32_t next_ = 0;
};

// Counts what arrives and notes any number out of sequence.
class Receiver : public RadioEvents {
  public:
    void CharacteristicChanged(int, GattCharacteristicRef, std::vector<std::uint8_t> v) override {
        const std::uint32_t n = v.size() == 4
                                    ? static_cast<std::uint32_t>(v[0]) | v[1] << 8 | v[2] << 16 |
                                          static_cast<std::uint32_t>(v[3]) << 24
                                    : 0xFFFFFFFFu;
        if (received_.load(std::memory_order_relaxed) > 0 && n != next_) gaps_.fetch_add(1);
        next_ = n + 1;
        received_.fetch_add(1, std::memory_order_release);
    }
    void Connected(int) override { connected_ = true; }
    void ConnectionFailed(int, std::string) override { failed_ = true; }
    void ScanEnded(int, std::vector<NearbyDevice>) override {}
    void SerialReceived(int, std::vector<std::uint8_t>) override {}
    void ServiceNotFound(int, std::string) override {}
    void CharacteristicNotFound(int, std::string, std::string) override {}
    void PeerWrite(std::string, std::string, std::vector<std::uint8_t>) override {}

    std::uint64_t Received() const { return received_.load(std::memory_order_acquire); }
    std::uint64_t Gaps() const { return gaps_.load(); }
    bool IsConnected() const { return connected_.load(); }
    bool Failed() const { return failed_.load(); }

  private:
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> gaps_{0};
    std::uint32_t next_ = 0;  // the network thread's own
    std::atomic<bool> connected_{false};
    std::atomic<bool> failed_{false};
};

bool WaitFor(const std::function<bool()>& done, PeerServer& server, double& t) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        server.Advance(t += 0.001);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void BM_TcpNotificationsOnePeerOneClient(benchmark::State& state) {
    // Notifications in flight before the driver lets the peer notify again; the server's own
    // backpressure stops the peer too, this only keeps the driver from spinning on its lock.
    const std::uint64_t window = static_cast<std::uint64_t>(state.range(0));
    // The server's session lines would interleave with the results.
    Log::SetConsole(false);
    BurstPeer peer(256);
    PeerServerOptions options;
    options.manualClock = true;
    options.connectSeconds = 0;
    PeerServer server({&peer}, options);
    server.Start();
    Receiver receiver;
    TcpRadio radio({"127.0.0.1", server.Port()});
    radio.Attach(receiver);
    double t = 0;
    radio.Connect(1, "Burst", true);
    if (!WaitFor([&] { return receiver.IsConnected(); }, server, t)) {
        state.SkipWithError("no connection to the peer server");
        return;
    }
    radio.Subscribe(1, {kCount, kService});
    if (!WaitFor([&] { return receiver.Received() > 0; }, server, t)) {
        state.SkipWithError("no notification arrived");
        return;
    }
    // Sent counts from the server's first notification on; the receiver's first one is among them.
    const std::uint64_t sentBefore = server.ChangesSent() - receiver.Received();
    const std::uint64_t start = receiver.Received();
    for (auto _ : state) {
        const std::uint64_t target = receiver.Received() + 100000;
        while (receiver.Received() < target) {
            if (server.ChangesSent() - sentBefore - receiver.Received() < window) {
                server.Advance(t += 0.001);
            } else {
                std::this_thread::yield();
            }
        }
    }
    const std::uint64_t received = receiver.Received() - start;
    // Drain: everything the server sent must arrive.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receiver.Received() < server.ChangesSent() - sentBefore &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint64_t sent = server.ChangesSent() - sentBefore;
    if (receiver.Received() != sent || receiver.Gaps() != 0 || receiver.Failed()) {
        state.SkipWithError("notifications were lost or reordered");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(received));
    state.counters["lost"] = static_cast<double>(sent - receiver.Received());
    state.counters["gaps"] = static_cast<double>(receiver.Gaps());
}

BENCHMARK(BM_TcpNotificationsOnePeerOneClient)
    ->Arg(4096)
    ->Arg(32768)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace Tarnivo

BENCHMARK_MAIN();
