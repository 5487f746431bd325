// The peer server against clients that break the protocol, several clients at once, a client
// that stops reading, and its listening socket.
#include <gtest/gtest.h>

#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "platform/bluetooth/tcp/TestSupport.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

// Runs a peer server on loopback and checks what it answers, logs and delivers. Misbehaving
// clients are RawClient sockets fed with bytes from PeerMessageWriter and the helpers below;
// well-behaved ones are TcpRadio objects that report into a RadioRecorder. The fixture's server is
// already started when a test body begins, so the tests touch the shared world under LockWorld. A
// test moves server time with Advance, or hands the server to Drive together with the condition to
// wait for. The backpressure and listening tests build their own servers, since they need other
// options or another peer.
std::vector<std::uint8_t> Framed(PeerMessageWriter m) {
    // The writer came in by value, so a caller may pass a named one, as the case table does, and
    // still own it after this call gives up the copy.
    return std::move(m).Finish();
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds a complete framed hello: the magic byte by byte with no length in front, then the version
// as 16 bits. Both can be replaced, so one helper makes the good hello and the ones the server
// must refuse.
std::vector<std::uint8_t> HelloBytes(std::uint16_t version = PeerProtocol::kVersion,
                                     std::string_view magic = PeerProtocol::kMagic) {
    PeerMessageWriter m(PeerMessageType::Hello);
    for (char c : magic) m.U8(static_cast<std::uint8_t>(c));
    return Framed(std::move(m.U16(version)));
}

class PeerServerTest : public ::testing::Test {
  protected:
    void SetUp() override { server_.Start(); }

    static PeerServerOptions Options() {
        PeerServerOptions o = ManualServerOptions();
        o.scanSeconds = 0.05;  // scans here only show that a session still works
        return o;
    }

    VirtualPeerWorld world_;
    // Declared after world_ because it is built from it; members are destroyed in reverse, so the
    // server goes first and the world outlives it.
    PeerServer server_{world_, Options()};
};

TEST_F(PeerServerTest, HelloIsAnsweredWithTheVersionAndTheBondedList) {
    {
        // SetUp has already started the server, so the world is changed under its lock. The block
        // ends the lock before a client connects.
        auto lock = server_.LockWorld();
        world_.Find("HC-05")->Paired().SetConstant(true);
    }
    // Each client is answered in its own version; version 2 also learns the idle limit.
    for (std::uint16_t version = PeerProtocol::kOldestVersion; version <= PeerProtocol::kVersion;
         ++version) {
        RawClient client(server_.Port());
        ASSERT_TRUE(client.Connected());
        client.SendHello(version);
        auto welcome = client.Receive();
        ASSERT_TRUE(welcome);
        PeerMessageReader r(*welcome);
        EXPECT_EQ(r.Type(), static_cast<std::uint8_t>(PeerMessageType::Welcome));
        EXPECT_EQ(r.U16(), version);
        std::vector<NearbyDevice> paired = r.Devices();
        ASSERT_EQ(paired.size(), 1u);
        EXPECT_EQ(paired[0].name, "HC-05");
        // Fields have to be read in wire order, and a version 1 welcome ends after the paired
        // list. Reading the idle limit there would run past the end of the message.
        if (version >= 2) {
            EXPECT_EQ(r.U32(), 15000u);
        }
        // Closes the check on the layout: with the reads above done, nothing of the welcome may be
        // left over, in either version.
        EXPECT_NO_THROW(r.Finish()) << version;
        EXPECT_TRUE(ScanAnswered(client, server_, 1));
        // Holds in the second pass too, so the client of the first pass, gone with its scope, must
        // no longer be counted.
        EXPECT_EQ(server_.ClientCount(), 1u);
    }
}

// Every one of these closes the offending client with an error line; the server, a client already
// in session and a client that comes later all go on.
TEST_F(PeerServerTest, ABadMessageClosesOnlyThatClientWithAnErrorLine) {
    // One way to break the protocol: bytes go out in a single Send, error is the log text expected
    // after the "peer server: client N: " prefix, and name labels a failing row.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    PeerMessageWriter truncatedConnect(PeerMessageType::Connect);
    truncatedConnect.I32(1).U32(1).U8(1).U16(40).U8('E');  // a name of 40 bytes announced, 1 sent
    PeerMessageWriter stray(PeerMessageType::Disconnect);
    // A disconnect is a link id and a ticket, so the extra U8 is the one stray byte.
    stray.I32(1).U32(1).U8(0);
    PeerMessageWriter unknown(static_cast<PeerMessageType>(0x42));
    PeerMessageWriter fromServer(PeerMessageType::Welcome);
    fromServer.U16(1).U16(0);
    PeerMessageWriter scan(PeerMessageType::Scan);
    scan.I32(1).U8(1);
    PeerMessageWriter keepAlive(PeerMessageType::KeepAlive);
    // Message lengths are four bytes, lowest first: 0x70 0x11 0x01 0x00 is 0x00011170, or 70000.
    // Just one byte of that body follows, so the server has to refuse on the length alone instead
    // of waiting for the rest. Rows that test something after the handshake start with a valid
    // hello; without it they would fail as "expected hello" and miss their own error.
    const std::vector<Case> cases = {
        {"oversized", Concat(HelloBytes(), {0x70, 0x11, 0x01, 0x00, 0x05}),
         "oversized message (70000 bytes)"},
        {"empty", Concat(HelloBytes(), {0, 0, 0, 0}), "empty message"},
        {"unknown type", Concat(HelloBytes(), Framed(unknown)), "unknown message type 0x42"},
        {"truncated", Concat(HelloBytes(), Framed(truncatedConnect)), "truncated connect"},
        {"stray bytes", Concat(HelloBytes(), Framed(stray)), "1 stray bytes after disconnect"},
        {"keep-alive in version 1", Concat(HelloBytes(1), Framed(keepAlive)),
         "unknown message type 0x0a"},
        {"server message", Concat(HelloBytes(), Framed(fromServer)),
         "unexpected welcome from a client"},
        {"no hello", Framed(scan), "expected hello, got scan"},
        {"second hello", Concat(HelloBytes(), HelloBytes()), "a second hello"},
        {"other version", HelloBytes(7),
         "unsupported protocol version 7 (this server speaks 1 to 2)"},
        {"other magic", HelloBytes(1, "HTTP"), "not a peer protocol hello"},
    };
    // Connects before the first bad client and stays for the whole loop, which makes it client 1
    // in the server's numbering.
    RawClient steady(server_.Port());
    steady.SendHello();
    ASSERT_TRUE(steady.ReceiveType(PeerMessageType::Welcome));
    // Mirrors the server's own client numbers, which the log lines carry. Every row uses two: the
    // first row has bad as 2 and later as 3, the second has 4 and 5. A new connection in this loop
    // needs its own increment, or the expected log lines no longer match.
    int client = 1;
    int link = 0;
    for (const Case& c : cases) {
        // Created anew for each row and before the bad client connects, so an error line of an
        // earlier row cannot satisfy this one.
        LogCapture log;
        RawClient bad(server_.Port());
        ++client;
        bad.Send(c.bytes);
        EXPECT_TRUE(bad.ClosedByPeer()) << c.name;
        // Polled, because the client seeing its socket close does not mean that the log line is
        // already written.
        ASSERT_TRUE(WaitUntil([&] {
            return log.Contains(LogLevel::Error,
                                "peer server: client " + std::to_string(client) + ": " + c.error);
        })) << c.name;
        // The steady client takes a fresh link id per row, while the later client can use 1 each
        // time because it is a new session.
        EXPECT_TRUE(ScanAnswered(steady, server_, ++link)) << c.name;
        RawClient later(server_.Port());
        ++client;
        later.SendHello();
        EXPECT_TRUE(ScanAnswered(later, server_, 1)) << c.name;
    }
}

TEST_F(PeerServerTest, TheReasonReachesTheClosedClientBeforeTheClose) {
    RawClient bad(server_.Port());
    bad.Send(HelloBytes(9));
    // Receive comes before ClosedByPeer, so the error message itself must be readable and not just
    // the end of the connection. Its text is the one the log shows, without the client prefix.
    auto error = bad.Receive();
    ASSERT_TRUE(error);
    PeerMessageReader r(*error);
    EXPECT_EQ(r.Type(), static_cast<std::uint8_t>(PeerMessageType::Error));
    EXPECT_EQ(r.Text(), "unsupported protocol version 9 (this server speaks 1 to 2)");
    EXPECT_TRUE(bad.ClosedByPeer());
}

TEST_F(PeerServerTest, SeveralClientsAtOnceEachGetTheirOwnDevice) {
    const std::vector<std::string> devices = {
        "Elliptical", "raspberrypi",           HeartRatePhone::kName,
        "HC-08",      FtmsCrossTrainer::kName, HeartRateStrap::kName};
    {
        // These two devices are not in range by default, so they have to be made present before
        // the radios ask for them.
        auto lock = server_.LockWorld();
        world_.Find(FtmsCrossTrainer::kName)->Present().SetConstant(true);
        world_.Find(HeartRateStrap::kName)->Present().SetConstant(true);
    }
    // Recorders are declared before the radios so that they are destroyed after them, as a radio
    // reports to its recorder by reference. The unique_ptr keeps each object at one address while
    // the vectors grow.
    std::vector<std::unique_ptr<RadioRecorder>> recorders;
    std::vector<std::unique_ptr<TcpRadio>> radios;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        recorders.push_back(std::make_unique<RadioRecorder>());
        radios.push_back(std::make_unique<TcpRadio>(Ipv4Endpoint{"127.0.0.1", server_.Port()}));
        radios.back()->Attach(*recorders.back());
        // Every client uses link id 1: ids are per client.
        radios.back()->Connect(1, devices[i], true);
    }
    ASSERT_TRUE(Drive(server_, [&] {
        return std::all_of(recorders.begin(), recorders.end(),
                           [](const auto& r) { return r->Has("connected 1"); });
    }));
    EXPECT_EQ(server_.ClientCount(), devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        ASSERT_FALSE(radios[i]->Services(1).empty());
        GattServiceRef service = radios[i]->Services(1).front();
        // Built from the uuid alone, without listed characteristics, which asks for every
        // notifying characteristic of the service.
        radios[i]->SubscribeService(1, GattServiceRef(service.uuid));
    }
    // Each client hears its own device only: every change it gets is of its device's service.
    ASSERT_TRUE(Drive(server_, [&] {
        return std::all_of(recorders.begin(), recorders.end(),
                           [](const auto& r) { return r->Count("changed 1: ") >= 2; });
    }));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string service = radios[i]->Services(1).front().uuid;
        for (const RadioReport& c : recorders[i]->Changes()) {
            EXPECT_EQ(c.characteristic.serviceUuid, service) << devices[i];
        }
    }
    radios[0].reset();
    // Destroying the radio ends its session, but the server notices in its own time, so the drop
    // from 6 to 5 is waited for.
    ASSERT_TRUE(WaitUntil([&] { return server_.ClientCount() == devices.size() - 1; }));
}

TEST_F(PeerServerTest, AClientCannotTouchAnotherClientsLink) {
    RadioRecorder owner;
    TcpRadio radio({"127.0.0.1", server_.Port()});
    radio.Attach(owner);
    radio.Connect(1, "Elliptical", true);
    ASSERT_TRUE(Drive(server_, [&] { return owner.Has("connected 1"); }));

    // Another client names the same link id and the first ticket, as if it were the owner.
    RawClient intruder(server_.Port());
    intruder.SendHello();
    ASSERT_TRUE(intruder.ReceiveType(PeerMessageType::Welcome));
    PeerMessageWriter write(PeerMessageType::Write);
    // On the wire the order is link, ticket, service, characteristic, value. GattCharacteristicRef
    // takes the characteristic first, as in the owner's write further down, so the two are easily
    // swapped.
    intruder.Send(std::move(write.I32(1)
                                .U32(1)
                                .Text(TrainerBox::kService)
                                .Text(TrainerBox::kFriction)
                                .Bytes(BytesOf("9"))));
    PeerMessageWriter disconnect(PeerMessageType::Disconnect);
    intruder.Send(std::move(disconnect.I32(1).U32(1)));
    PeerMessageWriter read(PeerMessageType::Read);
    intruder.Send(
        std::move(read.I32(1).U32(1).Text(TrainerBox::kService).Text(TrainerBox::kBattery)));
    // The read is the request that would bring an answer if the server looked links up by id
    // across clients.
    EXPECT_FALSE(intruder.Receive(0.2)) << "nothing of the other link comes back";

    // Doubles as the check on the intruder's disconnect: the owner's link must still be up for
    // this write to be confirmed.
    radio.Write(1, {TrainerBox::kFriction, TrainerBox::kService}, BytesOf("2"));
    ASSERT_TRUE(WaitUntil([&] {
        return owner.Has("wrote Elliptical " + std::string(TrainerBox::kFriction) + ": 2");
    }));
    auto lock = server_.LockWorld();
    EXPECT_EQ(world_.Trainer().FrictionLevel(), 2);
    std::vector<TrainerBox::Write> writes = world_.Trainer().Writes();
    // The friction level alone proves little, since a 9 from the intruder would have been
    // overwritten by the 2. The count of writes shows that the 9 was not applied first.
    ASSERT_EQ(writes.size(), 1u) << "the intruder's write never reached the box";
}

TEST(PeerServerBackpressure, AClientThatStopsReadingHoldsItsPeerStillAndLosesNothing) {
    CounterPeer counter(200);
    PeerServerOptions options = ManualServerOptions();
    options.connectSeconds = 0;
    options.highWaterBytes = 64 * 1024;
    // The server gets a pointer to counter, which is declared earlier and so outlives it.
    PeerServer server({&counter}, options);
    server.Start();

    RawClient client(server.Port());
    client.SendHello();
    ASSERT_TRUE(client.ReceiveType(PeerMessageType::Welcome));
    PeerMessageWriter connect(PeerMessageType::Connect);
    // The client picks the ticket, here 5, and the subscribe below has to repeat it together with
    // the link id.
    client.Send(std::move(connect.I32(1).U32(5).U8(1).Text("Counter")));
    ASSERT_TRUE(ReceiveDriving(client, server, PeerMessageType::Connected));
    PeerMessageWriter subscribe(PeerMessageType::Subscribe);
    client.Send(
        std::move(subscribe.I32(1).U32(5).Text(CounterPeer::kService).Text(CounterPeer::kCount)));
    // Let the subscription land before time moves.
    ASSERT_TRUE(WaitUntil([&] {
        server.Advance(server.Now() + 0.01);
        return server.ChangesSent() > 0;
    }));

    // The client reads nothing while time runs on far: the server stops its peer at the mark.
    for (int i = 0; i < 2000; ++i) server.Advance(server.Now() + 0.01);
    // Advance moves server time, whereas the socket work needs real time. The pause lets pending
    // sends settle, and the second run then checks that the peer is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 2000; ++i) server.Advance(server.Now() + 0.01);
    const std::uint64_t sent = server.ChangesSent();
    EXPECT_LT(sent, 400000u / 2) << "the peer kept notifying into an unread socket";

    // Reading again, every notification arrives, numbered without a gap (the peer counted
    // before the subscription too, so the first number is where the subscription began).
    std::optional<std::uint32_t> first;
    std::uint32_t expected = 0;
    std::uint64_t received = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asking for 1000 more than were sent during the stall means that draining the backlog is not
    // enough; the peer has to start again. The deadline ends the loop if it does not.
    while (received < sent + 1000 && std::chrono::steady_clock::now() < end) {
        server.Advance(server.Now() + 0.01);
        auto m = client.Receive(0.5);
        if (!m) continue;
        PeerMessageReader r(*m);
        if (r.Type() != static_cast<std::uint8_t>(PeerMessageType::Changed)) continue;
        // Link, ticket and the two names are read just to reach the value, as the reader goes
        // through the fields in order.
        r.I32();
        r.U32();
        r.Text();
        r.Text();
        const std::uint32_t n = CounterPeer::Decode(r.Bytes());
        // The first number sets the start and so passes the comparison trivially. If it is 7, the
        // next must be 8; a lost, repeated or swapped notification fails at once.
        if (!first) expected = *(first = n);
        ASSERT_EQ(n, expected);
        ++expected;
        ++received;
    }
    // Tells the two ways out of the loop apart: too few means that the deadline ended it.
    EXPECT_GE(received, sent + 1000);
}

TEST(PeerServerListening, BindsLoopbackByDefaultAndRefusesATakenPort) {
    VirtualPeerWorld world;
    PeerServer first(world);
    first.Start();
    EXPECT_NE(first.Port(), 0);
    EXPECT_EQ(first.Address(), "127.0.0.1:" + std::to_string(first.Port()));

    PeerServerOptions same;
    // Just the port is set, so the second server keeps the default address and collides with the
    // first, which is still running.
    same.listen.port = first.Port();
    PeerServer second(world, same);
    try {
        second.Start();
        // ADD_FAILURE records the failure without throwing, so it does not end up in the catch
        // below.
        ADD_FAILURE() << "a taken port was accepted";
    } catch (const PeerServerError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot listen on " + first.Address() + ": Address already in use");
    }
    first.Stop();
    first.Stop();  // idempotent
}

TEST(PeerServerListening, ClientsBeyondTheLimitAreRefused) {
    VirtualPeerWorld world;
    PeerServerOptions options = ManualServerOptions();
    options.maxClients = 2;
    PeerServer server(world, options);
    server.Start();
    // Only sessions count: connections that have not said hello have a bound of their own.
    RawClient a(server.Port());
    RawClient b(server.Port());
    a.SendHello();
    b.SendHello();
    // Both hellos must be processed first; until then a place is free and the third client would
    // not be over the limit.
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 2; }));
    LogCapture log;
    RawClient c(server.Port());
    // The third client is turned away without having said hello, so the refusal does not depend on
    // what it sends.
    EXPECT_TRUE(c.ClosedByPeer());
    EXPECT_FALSE(log.Lines().empty());
    EXPECT_EQ(server.ClientCount(), 2u);
    EXPECT_TRUE(ScanAnswered(a, server, 1));
}

}  // namespace
}  // namespace Tarnivo
