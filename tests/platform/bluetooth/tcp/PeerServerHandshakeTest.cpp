// The peer server against connections that never finish their hello: they are closed after the
// hello time, they have a bound of their own, and they never keep a well-behaved client out.
#include <gtest/gtest.h>

#include <thread>

#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "platform/bluetooth/tcp/TestSupport.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

// Idle connections, all taken in (or turned away) by the server before the test goes on.
std::vector<std::unique_ptr<RawClient>> OpenIdle(PeerServer& server, LogCapture& log,
                                                 std::size_t n) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (std::size_t i = 0; i < n; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.Port()));
        EXPECT_TRUE(idle.back()->Connected());
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::size_t seen = 0;
            for (const LogCapture::Line& l : log.Lines()) {
                seen += l.text.find(" connected from ") != std::string::npos ||
                                l.text.find("refused a client from ") != std::string::npos
                            ? 1
                            : 0;
            }
            return seen >= n;
        },
        10.0));
    return idle;
}

std::vector<std::uint8_t> HelloBytes() {
    PeerMessageWriter m(PeerMessageType::Hello);
    for (char c : PeerProtocol::kMagic) m.U8(static_cast<std::uint8_t>(c));
    return std::move(m.U16(PeerProtocol::kVersion)).Finish();
}

std::vector<std::uint8_t> Prefix(std::size_t n) {
    std::vector<std::uint8_t> hello = HelloBytes();
    hello.resize(n);
    return hello;
}

bool HasLine(const LogCapture& log, const std::string& prefix) {
    for (const LogCapture::Line& l : log.Lines()) {
        if (l.text.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// A server on a manual clock that never moves unless a test drives it: hello deadlines must run
// on real time all the same.
PeerServerOptions HandshakeOptions(double helloSeconds) {
    PeerServerOptions o = ManualServerOptions();
    o.scanSeconds = 0.05;
    o.helloSeconds = helloSeconds;
    return o;
}

TEST(PeerServerHandshake, AConnectionWithoutAWholeHelloInTimeIsClosedWithALogLine) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"a length prefix", Prefix(4)},
        {"all but the last byte", Prefix(HelloBytes().size() - 1)},
    };
    VirtualPeerWorld world;
    PeerServer server(world, HandshakeOptions(0.2));
    server.Start();
    int client = 0;
    for (const Case& c : cases) {
        LogCapture log;
        RawClient idle(server.Port());
        ++client;
        idle.Send(c.bytes);
        auto error = idle.ReceiveType(PeerMessageType::Error, 10.0);
        ASSERT_TRUE(error) << c.name;
        PeerMessageReader r(*error);
        EXPECT_EQ(r.Text(), "no hello within 0.2 s") << c.name;
        EXPECT_TRUE(idle.ClosedByPeer()) << c.name;
        EXPECT_TRUE(log.Contains(LogLevel::Error, "peer server: client " + std::to_string(client) +
                                                      ": no hello within 0.2 s"))
            << c.name;
        EXPECT_EQ(server.PendingCount(), 0u) << c.name;
    }
}

TEST(PeerServerHandshake, AHelloThatTakesItsTimeButEndsInTimeKeepsItsSession) {
    VirtualPeerWorld world;
    PeerServer server(world, HandshakeOptions(1.0));
    server.Start();
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    RawClient slow(server.Port());
    slow.Send(Prefix(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<std::uint8_t> hello = HelloBytes();
    slow.Send(std::vector<std::uint8_t>(hello.begin() + 3, hello.end()));
    ASSERT_TRUE(slow.ReceiveType(PeerMessageType::Welcome));
    // Past the hello deadline the session stays, idle or not.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1300));
    EXPECT_TRUE(ScanAnswered(slow, server, 1));
    EXPECT_EQ(server.ClientCount(), 1u);
    EXPECT_FALSE(HasLine(log, "peer server: client 1: ")) << "the client was closed";
}

TEST(PeerServerHandshake, IdleConnectionsBeyondTheClientLimitDoNotKeepAClientOut) {
    VirtualPeerWorld world;
    // The hello time is far off: only the bound on waiting connections lets the client in.
    PeerServerOptions options = HandshakeOptions(60.0);
    PeerServer server(world, options);
    server.Start();
    LogCapture log;
    auto idle = OpenIdle(server, log, options.maxClients + 6);

    RadioRecorder events;
    TcpRadio radio({"127.0.0.1", server.Port()});
    radio.Attach(events);
    radio.Connect(1, "Elliptical", true);
    ASSERT_TRUE(Drive(server, [&] { return events.Has("connected 1") || events.Count("failed"); }));
    ASSERT_TRUE(events.Has("connected 1")) << events.Find("failed");
    radio.Write(1, {TrainerBox::kFriction, TrainerBox::kService}, BytesOf("3"));
    ASSERT_TRUE(WaitUntil([&] { return events.Count("wrote Elliptical") == 1; }));
    EXPECT_EQ(server.ClientCount(), 1u);
    // The radio pushed out one idle connection while it waited, then left the waiting room.
    EXPECT_EQ(server.PendingCount(), options.maxPendingClients - 1);
}

TEST(PeerServerHandshake, EverySessionPlaceStaysOpenToClientsThatSayHello) {
    VirtualPeerWorld world;
    PeerServerOptions options = HandshakeOptions(60.0);
    options.maxClients = 3;
    options.maxPendingClients = 2;
    PeerServer server(world, options);
    server.Start();
    LogCapture log;
    auto idle = OpenIdle(server, log, 8);
    EXPECT_EQ(server.PendingCount(), 2u);

    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < options.maxClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.Port()));
        clients.back()->SendHello();
        ASSERT_TRUE(clients.back()->ReceiveType(PeerMessageType::Welcome)) << i;
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(ScanAnswered(*clients[i], server, 1)) << i;
    }
    EXPECT_EQ(server.ClientCount(), options.maxClients);
    EXPECT_LE(server.PendingCount(), options.maxPendingClients);

    // With every session place taken, one more is turned away; a waiting connection that says
    // hello now is closed with the reason.
    RawClient refused(server.Port());
    refused.SendHello();
    EXPECT_TRUE(refused.ClosedByPeer());
    RawClient& waiting = *idle.back();
    waiting.SendHello();
    auto error = waiting.ReceiveType(PeerMessageType::Error);
    ASSERT_TRUE(error);
    PeerMessageReader r(*error);
    EXPECT_EQ(r.Text(), "too many clients (3 are connected already)");
    EXPECT_EQ(server.ClientCount(), options.maxClients);
}

TEST(PeerServerHandshake, ANewConnectionPushesOutTheOldestWaitingOne) {
    VirtualPeerWorld world;
    PeerServerOptions options = HandshakeOptions(60.0);
    options.maxPendingClients = 2;
    PeerServer server(world, options);
    server.Start();
    LogCapture log;
    auto idle = OpenIdle(server, log, 3);
    EXPECT_TRUE(idle[0]->ClosedByPeer());
    EXPECT_TRUE(log.Contains(LogLevel::Error,
                             "peer server: client 1: no hello yet, closed to make room: 2 "
                             "connections wait for their hello"));
    EXPECT_FALSE(HasLine(log, "peer server: client 2: "));
    EXPECT_FALSE(HasLine(log, "peer server: client 3: "));
    for (std::size_t i = 1; i < idle.size(); ++i) {
        idle[i]->SendHello();
        EXPECT_TRUE(ScanAnswered(*idle[i], server, 1)) << i;
    }
    EXPECT_EQ(server.ClientCount(), 2u);
    EXPECT_EQ(server.PendingCount(), 0u);
}

// Whether an error line holds this text.
bool HasError(const LogCapture& log, const std::string& text) {
    for (const LogCapture::Line& l : log.Lines()) {
        if (l.level == LogLevel::Error && l.text.find(text) != std::string::npos) return true;
    }
    return false;
}

// Greeted sessions that stop speaking: which are closed after the idle limit and which are kept.
TEST(PeerServerSessions, ASilentSessionIsClosedAfterTheIdleLimitUnlessItMayRest) {
    VirtualPeerWorld world;
    PeerServerOptions options = HandshakeOptions(60.0);
    options.idleSeconds = 0.3;
    PeerServer server(world, options);
    server.Start();
    struct Case {
        const char* name;
        std::uint16_t version;
        bool holdsDevice;  // connected to "HC-05" before going silent
        bool keepsAlive;   // sends a keep-alive every 0.1 s
        bool closed;
    };
    const std::vector<Case> cases = {
        {"version 1, nothing held", 1, false, false, true},
        // Version 1 has no keep-alive: a client holding a device may rest.
        {"version 1 holding a device", 1, true, false, false},
        {"version 2, nothing held", 2, false, false, true},
        {"version 2 holding a device", 2, true, false, true},
        {"version 2 keeping alive", 2, true, true, false},
    };
    for (const Case& c : cases) {
        // The device of the case before is free before this one asks for it.
        ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 0; })) << c.name;
        LogCapture log;
        RawClient client(server.Port());
        ASSERT_TRUE(client.Greet(c.version)) << c.name;
        if (c.holdsDevice) {
            PeerMessageWriter connect(PeerMessageType::Connect);
            client.Send(std::move(connect.I32(1).U32(1).U8(0).Text("HC-05")));
            ASSERT_TRUE(ReceiveDriving(client, server, PeerMessageType::Connected)) << c.name;
        }
        bool closed = false;
        for (int i = 0; i < 10 && !closed; ++i) {
            if (c.keepsAlive) {
                client.Send(PeerMessageWriter(PeerMessageType::KeepAlive));
                EXPECT_TRUE(client.ReceiveType(PeerMessageType::Alive, 1.0)) << c.name;
            }
            closed = client.ClosedByPeer(0.1);
        }
        EXPECT_EQ(closed, c.closed) << c.name;
        EXPECT_EQ(HasError(log, ": idle for 0.3 s (no message or keep-alive)"), c.closed) << c.name;
    }
}

TEST(PeerServerSessions, AMessageBegunMustBeWholeInTime) {
    VirtualPeerWorld world;
    PeerServerOptions options = HandshakeOptions(60.0);
    options.frameSeconds = 0.3;
    PeerServer server(world, options);
    server.Start();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;  // sent after the hello, then nothing
    };
    const std::vector<Case> cases = {
        {"part of a header", {9, 0}},
        {"a header", {9, 0, 0, 0}},
        {"a header and part of the body", {9, 0, 0, 0, 0x04, 1, 0}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RawClient client(server.Port());
        ASSERT_TRUE(client.Greet()) << c.name;
        client.Send(c.bytes);
        EXPECT_TRUE(client.ClosedByPeer(3.0)) << c.name;
        EXPECT_TRUE(HasError(log, ": a message was begun and not finished within 0.3 s")) << c.name;
    }
    // Messages that come whole, however many and however slowly, are never cut off.
    RawClient steady(server.Port());
    ASSERT_TRUE(steady.Greet());
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_TRUE(ScanAnswered(steady, server, i + 1)) << i;
    }
}

// Devices too many for one message: the client whose scan cannot be answered is closed, the
// server and its other clients go on.
TEST(PeerServerSessions, AnAnswerThatCannotBeSentClosesOnlyThatClient) {
    std::vector<std::unique_ptr<VirtualPeer>> owned;
    std::vector<VirtualPeer*> peers;
    for (int i = 0; i < 1800; ++i) {
        owned.push_back(std::make_unique<CounterPeer>(0, "Counter number " + std::to_string(i)));
        peers.push_back(owned.back().get());
    }
    ASSERT_TRUE(PeerServer::DevicesProblem(peers));
    PeerServer server(peers, HandshakeOptions(60.0));
    server.Start();
    LogCapture log;
    RawClient asking(server.Port());
    ASSERT_TRUE(asking.Greet());
    RawClient other(server.Port());
    ASSERT_TRUE(other.Greet());

    PeerMessageWriter scan(PeerMessageType::Scan);
    asking.Send(std::move(scan.I32(1).U8(1)));
    EXPECT_FALSE(ReceiveDriving(asking, server, PeerMessageType::ScanEnded, 1.0));
    EXPECT_TRUE(asking.ClosedByPeer(1.0));
    EXPECT_TRUE(HasError(log, "peer server: client 1: cannot answer: "));
    // A classic scan finds none of them and is answered.
    PeerMessageWriter classic(PeerMessageType::Scan);
    other.Send(std::move(classic.I32(1).U8(0)));
    EXPECT_TRUE(ReceiveDriving(other, server, PeerMessageType::ScanEnded));
    EXPECT_EQ(server.ClientCount(), 1u);
}

}  // namespace
}  // namespace Tarnivo
