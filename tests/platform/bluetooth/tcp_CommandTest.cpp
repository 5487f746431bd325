// The TCP radio facing a server that breaks the protocol, and the `peers` command: its listening
// line, its refusals, and its stop on SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/PeerServerCommand.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "platform/log/Log.h"
#include "tcp_TestSupport.h"

namespace Tarnivo {
namespace {

// Accepts one client on loopback, answers its hello with the given bytes and then holds the
// connection open until it is destroyed.
class ScriptedServer {
  public:
    // Port 0 lets the system pick a free port, and BoundPort reads back which one. The thread
    // starts last because Run uses listener_ at once.
    explicit ScriptedServer(std::vector<std::uint8_t> answer) : answer_(std::move(answer)) {
        std::string why;
        listener_ = ListenTcp({"127.0.0.1", 0}, &why);
        port_ = BoundPort(listener_.Get());
        thread_ = std::thread([this] { Run(); });
    }
    // The signal wakes Run from whichever poll it is in. The join must finish before the members
    // go, since Run still uses listener_ and stop_, and destroying a joinable std::thread
    // terminates the process.
    ~ScriptedServer() {
        stop_.Signal();
        thread_.join();
    }
    std::uint16_t Port() const { return port_; }

  private:
    void Run() {
        pollfd p[2] = {{listener_.Get(), POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
        // Gives up after five seconds without a client, and also when the stop signal arrives
        // first, so a test that never connects still ends.
        if (::poll(p, 2, 5000) <= 0 || !(p[0].revents & POLLIN)) return;
        UniqueFd client(::accept(listener_.Get(), nullptr, nullptr));
        ::send(client.Get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
        // Nothing is read from the client here. This wait merely keeps `client` in scope, and so
        // the connection open, until the stop signal or for five seconds at most.
        pollfd q{stop_.Fd(), POLLIN, 0};
        ::poll(&q, 1, 5000);
    }
    std::vector<std::uint8_t> answer_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    WakeSignal stop_;
    std::thread thread_;
};

// A well-formed welcome with no devices. The version is a parameter so that a case can claim one
// the radio does not speak.
std::vector<std::uint8_t> Welcome(std::uint16_t version) {
    PeerMessageWriter m(PeerMessageType::Welcome);
    return std::move(m.U16(version).Devices({})).Finish();
}

TEST(TcpRadioFacingABadServer, ItsLinksFailWithTheReasonAndAnErrorLine) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> answer;
        std::string reason;
    };
    std::vector<std::uint8_t> oversized = Welcome(PeerProtocol::kVersion);
    // These four bytes are a little-endian length: 0x00011170 is 70000. No body follows, so the
    // radio has to refuse the message on its length alone.
    oversized.insert(oversized.end(), {0x70, 0x11, 0x01, 0x00});
    std::vector<std::uint8_t> unknown = Welcome(PeerProtocol::kVersion);
    // The cast makes a type outside the protocol; the writer still frames it properly, so the type
    // is the one thing wrong with the message.
    PeerMessageWriter odd(static_cast<PeerMessageType>(0x55));
    std::vector<std::uint8_t> oddBytes = std::move(odd).Finish();
    unknown.insert(unknown.end(), oddBytes.begin(), oddBytes.end());
    // A failure before a good welcome reads "Cannot reach", one after it "Lost". The last answer
    // is written by hand: length 1, then the type byte 0x83, which the radio names as connected.
    // %s stands for the address, known once the server has its port.
    const std::vector<Case> cases = {
        {"other version", Welcome(9),
         "Cannot reach the peer server at %s (bad message: the server speaks version 9)"},
        {"oversized", oversized,
         "Lost the peer server at %s (bad message: oversized message (70000 bytes))"},
        {"unknown", unknown, "Lost the peer server at %s (bad message: unknown message type 0x55)"},
        {"no welcome", std::vector<std::uint8_t>{0x01, 0, 0, 0, 0x83},
         "Cannot reach the peer server at %s (bad message: expected welcome, got connected)"},
    };
    for (const Case& c : cases) {
        // A new server for each case, because it accepts a single client. The radio is declared
        // after the recorder and the server, so it is destroyed before both.
        ScriptedServer server(c.answer);
        LogCapture log;
        RadioRecorder recorder;
        TcpRadio radio({"127.0.0.1", server.Port()});
        radio.Attach(recorder);
        radio.Connect(1, "Elliptical", true);
        ASSERT_TRUE(WaitUntil([&] { return recorder.Count("failed 1: ") == 1; })) << c.name;
        std::string reason = c.reason;
        reason.replace(reason.find("%s"), 2, radio.ServerAddress());
        EXPECT_EQ(recorder.Find("failed 1: "), "failed 1: " + reason) << c.name;
        bool errorLine = false;
        for (const LogCapture::Line& l : log.Lines()) errorLine |= l.level == LogLevel::Error;
        EXPECT_TRUE(errorLine) << c.name;
    }
}

TEST(TcpRadioFacingABadServer, AServerThatStopsReadingEndsTheSessionInsteadOfUnboundedBuffering) {
    // The whole answer goes out as soon as the client is accepted, so the connected message for
    // link 1 must already follow the welcome. The server never sees the request it answers.
    std::vector<std::uint8_t> answer = Welcome(PeerProtocol::kVersion);
    PeerMessageWriter connected(PeerMessageType::Connected);
    std::vector<std::uint8_t> connectedBytes = std::move(connected.I32(1).U32(1).U16(0)).Finish();
    answer.insert(answer.end(), connectedBytes.begin(), connectedBytes.end());
    ScriptedServer server(answer);  // it never reads what it is sent
    RadioRecorder recorder;
    TcpRadio radio({"127.0.0.1", server.Port()});
    radio.Attach(recorder);
    radio.Connect(1, LedBoard::kName, false);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has("connected 1"); }));
    const std::vector<std::uint8_t> chunk(PeerProtocol::kMaxSerialChunk, 'x');
    // The socket buffers take the first chunks, then the radio's own backlog grows to its limit.
    // The cap of 4000 ends the loop even if the radio never gives up, and the wait below then
    // fails the test.
    for (int i = 0; i < 4000 && recorder.Count("failed 1: ") == 0; ++i) radio.SendSerial(1, chunk);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count("failed 1: ") == 1; }));
    EXPECT_EQ(recorder.Find("failed 1: "),
              "failed 1: Lost the peer server at " + radio.ServerAddress() +
                  " (it does not take requests; " + std::to_string(TcpRadio::kMaxUnsentBytes) +
                  " bytes wait unsent)");
}

TEST(PeerServerCommand, RefusesABadAddressATakenPortAndAFailedConfiguration) {
    VirtualPeerWorld world;
    // Holds its port for the whole test, so the third case finds the address in use.
    PeerServer taken(world);
    taken.Start();
    struct Case {
        std::string listen;
        std::function<std::optional<std::string>(VirtualPeerWorld&)> configure;
        std::string message;
    };
    // 99999 does not fit in a port's 16 bits and is refused with the same text as a host name. In
    // the last case the address is good, and the text returned by configure becomes the error.
    const std::vector<Case> cases = {
        {"localhost:47800", nullptr,
         "peer server: bad listen address \"localhost:47800\" (expected A.B.C.D or "
         "A.B.C.D:PORT)\n"},
        {"127.0.0.1:99999", nullptr,
         "peer server: bad listen address \"127.0.0.1:99999\" (expected A.B.C.D or "
         "A.B.C.D:PORT)\n"},
        {taken.Address(), nullptr,
         "peer server: cannot listen on " + taken.Address() + ": Address already in use\n"},
        {"127.0.0.1:0",
         [](VirtualPeerWorld&) { return std::optional<std::string>("peers[0]: no name"); },
         "peer server: peers[0]: no name\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        PeerServerCommandOptions options;
        options.listen = c.listen;
        options.configure = c.configure;
        options.out = &out;
        options.err = &err;
        EXPECT_EQ(RunPeerServerCommand(options), 2) << c.listen;
        EXPECT_EQ(err.str(), c.message);
        EXPECT_EQ(out.str(), "");
    }
}

TEST(PeerServerCommand, ServesTheConfiguredDevicesUntilSigterm) {
    std::ostringstream out;
    std::ostringstream err;
    // The command runs on a thread of its own, so address is written there while this thread polls
    // it; both sides take the mutex.
    std::mutex mutex;
    std::string address;
    PeerServerCommandOptions options;
    options.listen = "127.0.0.1:0";
    options.configure = [](VirtualPeerWorld& world) -> std::optional<std::string> {
        world.AddChatDevice("From Script", -40);
        return std::nullopt;
    };
    options.onListening = [&](const std::string& a) {
        std::lock_guard lock(mutex);
        address = a;
    };
    options.out = &out;
    options.err = &err;
    int code = -1;
    std::thread command([&] { code = RunPeerServerCommand(options); });
    auto listening = [&] {
        std::lock_guard lock(mutex);
        return address;
    };
    ASSERT_TRUE(WaitUntil([&] { return !listening().empty(); }));

    // Real time on the command's server: a scan takes its second.
    RadioRecorder recorder;
    {
        // The radio lives in this inner block, so it is gone before SIGTERM is sent, while the
        // recorder it reports to outlives it.
        std::unique_ptr<Radio> radio = MakeTcpRadio(listening());
        radio->Attach(recorder);
        ASSERT_TRUE(radio->StartScan(1, true));
        ASSERT_TRUE(WaitUntil([&] { return recorder.Count("scan 1: ") == 1; }));
    }
    EXPECT_NE(recorder.Find("scan 1: ").find("From Script"), std::string::npos);

    ::kill(::getpid(), SIGTERM);
    // SIGTERM goes to the whole test process, so the command must handle it. code, out and err are
    // read after the join, when the command's thread can no longer write them.
    command.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.str(), "peer server listening on " + listening() + "\n");
    // rfind from position 0 tests for a prefix; the port after it is the system's choice.
    EXPECT_EQ(listening().rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace Tarnivo
