// Helpers of the TCP radio and peer server tests: a raw protocol client for feeding the server
// what a real radio never would, a peer that numbers its notifications, and bounded waits.
// Loopback only. The radio's reports are recorded by support/RadioRecorder.h.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/Radio.h"
#include "platform/bluetooth/peers/VirtualPeer.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/tcp/PeerProtocol.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/Socket.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "support/RadioRecorder.h"

namespace Tarnivo {

using Testing::RadioRecorder;
using Testing::RadioReport;
using Testing::ReportKind;

inline std::string TextOf(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline std::vector<std::uint8_t> BytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Polls done() every millisecond for at most `seconds` of real time.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A blocking client socket that speaks raw bytes to a server on loopback, with timeouts.
class RawClient {
  public:
    explicit RawClient(std::uint16_t port) {
        fd_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    bool Connected() const { return connected_; }

    void Send(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void Send(PeerMessageWriter message) { Send(std::move(message).Finish()); }
    void SendHello(std::uint16_t version = PeerProtocol::kVersion) {
        PeerMessageWriter hello(PeerMessageType::Hello);
        for (char c : PeerProtocol::kMagic) hello.U8(static_cast<std::uint8_t>(c));
        Send(std::move(hello.U16(version)));
    }
    // Says hello in this version; whether the welcome came.
    bool Greet(std::uint16_t version = PeerProtocol::kVersion) {
        SendHello(version);
        return ReceiveType(PeerMessageType::Welcome).has_value();
    }

    // The next whole message, or nullopt on timeout or when the server closed the connection.
    std::optional<std::vector<std::uint8_t>> Receive(double seconds = 5.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (auto m = assembler_.Next()) return m;
            if (pending_.size() > pendingPos_) {
                pendingPos_ += assembler_.Feed(std::span(pending_).subspan(pendingPos_));
                continue;
            }
            pending_.clear();
            pendingPos_ = 0;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_.Get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            std::uint8_t buffer[65536];
            ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                return std::nullopt;
            }
            pending_.assign(buffer, buffer + n);
        }
    }
    // Skips messages until one of this type comes; nullopt on timeout or close.
    std::optional<std::vector<std::uint8_t>> ReceiveType(PeerMessageType type,
                                                         double seconds = 5.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            auto m = Receive(
                std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count());
            if (!m) return std::nullopt;
            if ((*m)[0] == static_cast<std::uint8_t>(type)) return m;
        }
        return std::nullopt;
    }
    // True when the server closes the connection within the time (messages before are skipped).
    bool ClosedByPeer(double seconds = 5.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!closed_ && std::chrono::steady_clock::now() < end) {
            Receive(std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count());
        }
        return closed_;
    }

  private:
    UniqueFd fd_;
    bool connected_ = false;
    bool closed_ = false;
    PeerFrameAssembler assembler_;
    std::vector<std::uint8_t> pending_;
    std::size_t pendingPos_ = 0;
};

// A Low-Energy peer that notifies `burst` numbered values (u32, from 0) on every Advance while a
// client is connected, so a receiver can tell whether any went missing or came out of order.
class CounterPeer : public VirtualPeer {
  public:
    static constexpr const char* kService = "C0DE";
    static constexpr const char* kCount = "C0D1";

    explicit CounterPeer(int burst, std::string name = "Counter")
        : VirtualPeer(std::move(name), "C0:DE:00:00:00:01", PeerKind::LowEnergy, -40),
          burst_(burst) {
        AddService(kService, {{kCount, true, false, true}});
    }
    void Advance(double, PeerOutput& out) override {
        for (int i = 0; i < burst_; ++i) {
            const std::uint32_t n = next_++;
            out.Notify(kService, kCount,
                       {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                        static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
        }
    }
    static std::uint32_t Decode(const std::vector<std::uint8_t>& v) {
        return v.size() < 4
                   ? 0xFFFFFFFFu
                   : static_cast<std::uint32_t>(v[0]) | (static_cast<std::uint32_t>(v[1]) << 8) |
                         (static_cast<std::uint32_t>(v[2]) << 16) |
                         (static_cast<std::uint32_t>(v[3]) << 24);
    }

  private:
    int burst_;
    std::uint32_t next_ = 0;
};

// A peer server on a manual clock: tests move its time on by Drive, frame by frame.
inline PeerServerOptions ManualServerOptions() {
    PeerServerOptions o;
    o.manualClock = true;
    o.scanSeconds = 1.0;
    o.connectSeconds = 0.2;
    return o;
}

// Advances the server's clock 0.05 s per real millisecond until done() holds (at most `seconds`
// of real time).
inline bool Drive(PeerServer& server, const std::function<bool()>& done, double seconds = 5.0) {
    return WaitUntil(
        [&] {
            server.Advance(server.Now() + 0.05);
            return done();
        },
        seconds);
}

// Advances the server's clock while waiting for a message of this type on the raw client, since
// the request that it answers may still be on its way when time first moves.
inline std::optional<std::vector<std::uint8_t>> ReceiveDriving(RawClient& client,
                                                               PeerServer& server,
                                                               PeerMessageType type,
                                                               double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        server.Advance(server.Now() + 0.05);
        if (auto m = client.ReceiveType(type, 0.005)) return m;
    }
    return std::nullopt;
}

// Whether a Low-Energy scan request on this client is answered (its session works).
inline bool ScanAnswered(RawClient& client, PeerServer& server, int linkId) {
    PeerMessageWriter scan(PeerMessageType::Scan);
    client.Send(std::move(scan.I32(linkId).U8(1)));
    return ReceiveDriving(client, server, PeerMessageType::ScanEnded).has_value();
}

// A fresh package per test whose Low-Energy links go through a peer server on loopback (on a
// manual clock), with frames that move both clocks on together.
class TcpServerLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BluetoothLink::ResetForTesting();
        InstallTcpServerRadioFactory();
        server_.Start();
        BluetoothLink::SetLowEnergyMode(true);
        BluetoothLink::SetLowEnergyServerAddress(server_.Address());
    }
    // Links and their handlers go before the server and whatever the handlers call into.
    void TearDown() override { BluetoothLink::ResetForTesting(); }

    // Frames of 0.05 s on both clocks until done() holds; afterFrame_, when set, runs after each
    // frame's dispatch with the game time, as a link's owner ticks.
    bool Frames(const std::function<bool()>& done) {
        return WaitUntil([&] {
            server_.Advance(server_.Now() + 0.05);
            gameTime_ += 0.05;
            BluetoothLink::Tick(gameTime_);
            if (afterFrame_) afterFrame_(gameTime_);
            return done();
        });
    }

    VirtualPeerWorld world_;
    PeerServer server_{world_, ManualServerOptions()};
    double gameTime_ = 0;
    std::function<void(double)> afterFrame_;
};

}  // namespace Tarnivo
