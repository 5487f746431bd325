// `tarnivo peers` through the real program on loopback: a ride script whose devices do not fit
// one message is refused at start, greeted clients that go silent or stop halfway through a
// message do not hold the server's places, the game's TCP link gets over a server that stopped
// answering, and what the devices record of a client's writes stays bounded.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/Program.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/tcp/TestSupport.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

// `tarnivo peers --listen ADDRESS` and `extra`, in a folder of its own, once it listens.
class PeersProgram {
  public:
    explicit PeersProgram(const std::vector<std::string>& extra,
                          const std::string& listen = "127.0.0.1:0",
                          const std::vector<std::string>& env = {})
        : run_(Args(listen, extra), dir_, env) {
        const std::string head = "peer server listening on 127.0.0.1:";
        WaitUntil(
            [&] {
                const std::string out = dir_.Read(".stdout");
                const std::size_t at = out.find(head);
                if (at == std::string::npos || out.find('\n', at) == std::string::npos)
                    return false;
                port_ = static_cast<std::uint16_t>(std::stoi(out.substr(at + head.size())));
                return true;
            },
            10.0);
    }
    std::uint16_t Port() const { return port_; }
    pid_t Pid() const { return run_.Pid(); }
    std::string Err() const { return dir_.Read(".stderr"); }
    ProgramResult Stop() {
        run_.Signal(SIGTERM);
        return run_.Wait(10);
    }

  private:
    static std::vector<std::string> Args(const std::string& listen,
                                         const std::vector<std::string>& extra) {
        std::vector<std::string> args{"peers", "--listen", listen};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    ScratchDir dir_;
    BackgroundTarnivo run_;
    std::uint16_t port_ = 0;
};

std::optional<std::string> ErrorText(const std::optional<std::vector<std::uint8_t>>& message) {
    if (!message) return std::nullopt;
    PeerMessageReader r(*message);
    return r.Text();
}

struct BigScript {
    const char* name;
    std::function<json()> peers;  // the ride script's "peers" section
};

class PeersRideScriptTooBig : public ::testing::TestWithParam<BigScript> {};

TEST_P(PeersRideScriptTooBig, IsRefusedAtStartNamingTheLimit) {
    ScratchDir dir;
    dir.Write("ride.json", json{{"peers", GetParam().peers()}}.dump());
    auto r = RunTarnivo({"peers", "--listen", "127.0.0.1:0", "--ride", "ride.json"}, dir, 20);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("ride.json: the answer to a scan for "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("over the peer protocol's limit of 65536 bytes for one message"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("listening"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeersRideScriptTooBig,
    ::testing::Values(
        BigScript{"chats",
                  [] {
                      json peers = json::object();
                      for (int i = 0; i < 1800; ++i) {
                          peers["Chat device " + std::to_string(1000 + i)] = {{"kind", "chat"}};
                      }
                      return peers;
                  }},
        BigScript{"long name",
                  [] {
                      return json{{std::string(70000, 'n'), {{"kind", "chat"}}}};
                  }}),
    [](const auto& info) {
        return std::string(info.param.name) == "chats" ? "ManyChatDevices" : "OneLongName";
    });

std::unique_ptr<RawClient> Greeted(std::uint16_t port, std::uint16_t version) {
    auto client = std::make_unique<RawClient>(port);
    EXPECT_TRUE(client->Greet(version)) << "version " << version;
    return client;
}

void SendKeepAlive(RawClient& client) {
    client.Send(PeerMessageWriter(PeerMessageType::KeepAlive));
}

TEST(PeersProgram, SixtyFourSilentClientsAreClosedAfterTheIdleLimitAndANewcomerIsServed) {
    PeersProgram peers({"--idle-seconds", "1"});
    ASSERT_NE(peers.Port(), 0);
    // Clients of both versions that only say hello, and one of version 2 that keeps its session.
    auto keeper = Greeted(peers.Port(), 2);
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 63; ++i) silent.push_back(Greeted(peers.Port(), i % 2 ? 1 : 2));
    RawClient early(peers.Port());
    early.SendHello();
    EXPECT_EQ(ErrorText(early.ReceiveType(PeerMessageType::Error))
                  .value_or("")
                  .rfind("too many clients", 0),
              0u);

    for (int i = 0; i < 12; ++i) {
        SendKeepAlive(*keeper);
        ASSERT_TRUE(keeper->ReceiveType(PeerMessageType::Alive, 1.0)) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (auto& client : silent) {
        EXPECT_EQ(ErrorText(client->ReceiveType(PeerMessageType::Error, 1.0)),
                  "idle for 1 s (no message or keep-alive)");
        EXPECT_TRUE(client->ClosedByPeer(1.0));
    }
    auto newcomer = Greeted(peers.Port(), 2);
    PeerMessageWriter connect(PeerMessageType::Connect);
    newcomer->Send(std::move(connect.I32(1).U32(1).U8(0).Text("HC-05")));
    EXPECT_TRUE(newcomer->ReceiveType(PeerMessageType::Connected, 0.9));
    SendKeepAlive(*keeper);
    EXPECT_TRUE(keeper->ReceiveType(PeerMessageType::Alive, 1.0));

    ProgramResult r = peers.Stop();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("[error] peer server: client 2: idle for 1 s (no message or keep-alive)"),
              std::string::npos)
        << r.err;
}

TEST(PeersProgram, AClientThatStopsHalfwayThroughAMessageIsClosedAndOthersGoOn) {
    PeersProgram peers({});
    ASSERT_NE(peers.Port(), 0);
    // Of the old version and holding a device, so no idle limit is what ends it.
    auto stalled = Greeted(peers.Port(), 1);
    PeerMessageWriter connect(PeerMessageType::Connect);
    stalled->Send(std::move(connect.I32(1).U32(1).U8(0).Text("HC-05")));
    ASSERT_TRUE(stalled->ReceiveType(PeerMessageType::Connected, 3.0));
    stalled->Send(std::vector<std::uint8_t>{100, 0, 0, 0, 0x05});  // 100 bytes announced, 1 sent
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorText(stalled->ReceiveType(PeerMessageType::Error, 8.0)),
              "a message was begun and not finished within 5 s");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(4500));
    EXPECT_TRUE(stalled->ClosedByPeer(1.0));

    // Its device is free again for the next client.
    auto next = Greeted(peers.Port(), 1);
    PeerMessageWriter again(PeerMessageType::Connect);
    next->Send(std::move(again.I32(1).U32(1).U8(0).Text("HC-05")));
    EXPECT_TRUE(next->ReceiveType(PeerMessageType::Connected, 3.0));
    EXPECT_EQ(peers.Stop().exitCode, 0);
}

// A server that takes connections and, if asked, answers each hello with a welcome in the
// client's own version (an idle limit of 1 s from version 2 on); after that it reads whatever
// comes and never answers, as a server that hangs with its sockets open.
class SilentServer {
  public:
    explicit SilentServer(bool welcomes) : welcomes_(welcomes) {
        listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listener_.Get(), 8);
        port_ = BoundPort(listener_.Get());
        thread_ = std::thread([this] { Run(); });
    }
    ~SilentServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_.Signal();
        thread_.join();
    }
    std::uint16_t Port() const { return port_; }
    // Messages read after hellos, over all connections.
    int Requests() const { return requests_; }
    int Accepted() const { return accepted_; }
    // Stops taking connections (those taken stay open), so a real server can take the port.
    void CloseListener() {
        std::lock_guard lock(mutex_);
        closeListener_ = true;
        stop_.Signal();
    }

  private:
    struct Client {
        UniqueFd fd;
        PeerFrameAssembler in;
        bool greeted = false;
    };
    void Run() {
        std::vector<std::unique_ptr<Client>> clients;
        for (;;) {
            std::vector<pollfd> fds{{stop_.Fd(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
            for (auto& c : clients) fds.push_back({c->fd.Get(), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 5000) < 0) return;
            if (fds[0].revents) {
                stop_.Drain();
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                if (closeListener_) listener_.Reset();
                continue;
            }
            const std::size_t polled = clients.size();
            if (fds[1].revents & POLLIN) {
                auto c = std::make_unique<Client>();
                c->fd.Reset(::accept(listener_.Get(), nullptr, nullptr));
                ++accepted_;
                clients.push_back(std::move(c));
            }
            for (std::size_t i = 0; i < polled; ++i) {
                if (!(fds[i + 2].revents & (POLLIN | POLLHUP))) continue;
                std::uint8_t buffer[65536];
                ssize_t n = ::recv(clients[i]->fd.Get(), buffer, sizeof buffer, 0);
                if (n <= 0) continue;
                std::span<const std::uint8_t> rest(buffer, static_cast<std::size_t>(n));
                while (!rest.empty()) {
                    rest = rest.subspan(clients[i]->in.Feed(rest));
                    while (auto payload = clients[i]->in.Next()) Take(*clients[i], *payload);
                }
            }
        }
    }
    void Take(Client& c, const std::vector<std::uint8_t>& payload) {
        if (c.greeted || !welcomes_) {
            ++requests_;
            return;
        }
        c.greeted = true;
        PeerMessageReader r(payload);
        for (int i = 0; i < 4; ++i) r.U8();
        const std::uint16_t version = r.U16();
        PeerMessageWriter welcome(PeerMessageType::Welcome);
        welcome.U16(version).Devices({});
        if (version >= 2) welcome.U32(1000);
        std::vector<std::uint8_t> bytes = std::move(welcome).Finish();
        ::send(c.fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    const bool welcomes_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    WakeSignal stop_;
    std::mutex mutex_;
    bool closeListener_ = false;
    bool stopping_ = false;
    std::atomic<int> requests_{0};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

class SilentTcpServer : public ::testing::TestWithParam<bool> {};

// The game rides on tcp against a server that does not answer (at all, or after its welcome);
// once a real server has the port, the trainer link gets there and connects.
TEST_P(SilentTcpServer, TheGamesLinkGivesUpOnItAndConnectsToTheServerThatComesAfter) {
    const bool welcomes = GetParam();
    SilentServer silent(welcomes);
    const std::string address = "127.0.0.1:" + std::to_string(silent.Port());
    ScratchDir dir;
    BackgroundTarnivo game({"play", "--headless", "--frames", "1200", "--dt", "0.05", "--trainer",
                            "tcp:" + address, "--trace", "trace.jsonl"},
                           dir);
    // The link has asked the silent server for something (a scan or a connect) before it goes.
    ASSERT_TRUE(
        WaitUntil([&] { return welcomes ? silent.Requests() > 0 : silent.Accepted() > 0; }, 10.0));
    silent.CloseListener();
    PeersProgram peers({}, address);
    ASSERT_EQ(peers.Port(), silent.Port()) << peers.Err();
    const bool connected = WaitUntil(
        [&] {
            return dir.Read("trace.jsonl").find("\"link\":{\"comments\":\"Connected\"") !=
                   std::string::npos;
        },
        20.0);
    game.Signal(SIGINT);
    ProgramResult r = game.Wait(20);
    EXPECT_TRUE(connected) << r.err;
    if (welcomes) {
        EXPECT_NE(r.err.find("[warning] Bluetooth: tcp radio: Lost the peer server at " + address +
                             " (no answer within 1666 ms)"),
                  std::string::npos)
            << r.err;
    }
    peers.Stop();
}

INSTANTIATE_TEST_SUITE_P(Table, SilentTcpServer, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "SilentAfterItsWelcome" : "NeverAnswers";
                         });

// Resident memory of a process, in bytes.
std::size_t ResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

TEST(PeersProgram, WhatTheTrainerRecordsOfLargeWritesStaysBounded) {
    // Under the address sanitizer freed memory is held back for a while; here it must be reused
    // at once, as the plain allocator does, for the growth to be the record's.
    const char* asan = std::getenv("ASAN_OPTIONS");
    PeersProgram peers(
        {}, "127.0.0.1:0",
        {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0"});
    ASSERT_NE(peers.Port(), 0);
    std::size_t before = 0;
    {
        // Of version 1, which keeps no idle limit while it holds the trainer.
        auto client = Greeted(peers.Port(), 1);
        PeerMessageWriter connect(PeerMessageType::Connect);
        client->Send(std::move(connect.I32(1).U32(1).U8(1).Text(TrainerBox::kName)));
        ASSERT_TRUE(client->ReceiveType(PeerMessageType::Connected, 3.0));
        before = ResidentBytes(peers.Pid());
        const std::vector<std::uint8_t> value(60000, 'x');
        // 72 MB written, each write answered before the next, so the server never holds more
        // than one of them on the client's account.
        for (int i = 0; i < 1200; ++i) {
            PeerMessageWriter write(PeerMessageType::Write);
            client->Send(std::move(write.I32(1)
                                       .U32(1)
                                       .Text(TrainerBox::kService)
                                       .Text(TrainerBox::kFriction)
                                       .Bytes(value)));
            ASSERT_TRUE(client->ReceiveType(PeerMessageType::PeerWrite, 3.0)) << i;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t after = ResidentBytes(peers.Pid());
    ASSERT_GT(before, 0u);
    EXPECT_LT(after, before + (24u << 20)) << "grew by " << (after - before) / 1024 << " KiB";
    EXPECT_EQ(peers.Stop().exitCode, 0);
}

}  // namespace
}  // namespace Tarnivo::Testing
