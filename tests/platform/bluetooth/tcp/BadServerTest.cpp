// The TCP radio facing a server that breaks the protocol.
#include <gtest/gtest.h>

#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "platform/bluetooth/tcp/TestSupport.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

// Accepts one client on loopback, answers its hello with the given bytes and then holds the
// connection open until it is destroyed.
class ScriptedServer {
  public:
    // Port 0 lets the system pick a free port, and BoundPort reads back the one it picked. The
    // thread starts last, once listener_ is set, because Run polls it at once.
    explicit ScriptedServer(std::vector<std::uint8_t> answer) : answer_(std::move(answer)) {
        std::string why;
        listener_ = ListenTcp({"127.0.0.1", 0}, &why);
        port_ = BoundPort(listener_.Get());
        thread_ = std::thread([this] { Run(); });
    }
    // The signal wakes whichever poll Run is in, so the join need not wait out the 5 seconds.
    // Joining here, before the members go, matters because Run still uses listener_, answer_ and
    // stop_.
    ~ScriptedServer() {
        stop_.Signal();
        thread_.join();
    }
    std::uint16_t Port() const { return port_; }

  private:
    void Run() {
        pollfd p[2] = {{listener_.Get(), POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
        // Run ends without sending anything if no client comes within 5 seconds or if only the
        // stop signal fired.
        if (::poll(p, 2, 5000) <= 0 || !(p[0].revents & POLLIN)) return;
        // The answer is sent without reading the client's hello first, so all the client sends
        // stays unread in the socket.
        UniqueFd client(::accept(listener_.Get(), nullptr, nullptr));
        ::send(client.Get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
        pollfd q{stop_.Fd(), POLLIN, 0};
        ::poll(&q, 1, 5000);
    }
    std::vector<std::uint8_t> answer_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    WakeSignal stop_;
    std::thread thread_;
};

// A welcome of that version; from version 2 on with an idle limit of a minute.
std::vector<std::uint8_t> Welcome(std::uint16_t version) {
    PeerMessageWriter m(PeerMessageType::Welcome);
    m.U16(version).Devices({});
    // A version 1 welcome ends after the device list.
    if (version >= 2) m.U32(60000);
    return std::move(m).Finish();
}

// The reason tells when the session broke: "Cannot reach" if no acceptable welcome came, "Lost" if
// the bad bytes followed a good one.
TEST(TcpRadioFacingABadServer, ItsLinksFailWithTheReasonAndAnErrorLine) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> answer;
        std::string reason;
    };
    std::vector<std::uint8_t> oversized = Welcome(PeerProtocol::kVersion);
    // The prefix is little-endian: 0x00011170 is 70000. No body follows, so the length alone must
    // cause the refusal.
    oversized.insert(oversized.end(), {0x70, 0x11, 0x01, 0x00});
    std::vector<std::uint8_t> unknown = Welcome(PeerProtocol::kVersion);
    // The writer frames this message correctly, which leaves the type byte as its only fault.
    PeerMessageWriter odd(static_cast<PeerMessageType>(0x55));
    std::vector<std::uint8_t> oddBytes = std::move(odd).Finish();
    unknown.insert(unknown.end(), oddBytes.begin(), oddBytes.end());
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
        ScriptedServer server(c.answer);
        LogCapture log;
        RadioRecorder recorder;
        // Declared after the recorder and the server, the radio is destroyed before them and
        // cannot report to a dead recorder.
        TcpRadio radio({"127.0.0.1", server.Port()});
        radio.Attach(recorder);
        radio.Connect(1, "Elliptical", true);
        ASSERT_TRUE(WaitUntil([&] { return recorder.Count("failed 1: ") == 1; })) << c.name;
        std::string reason = c.reason;
        // The port differs on each run, so the expected text can only be completed here.
        reason.replace(reason.find("%s"), 2, radio.ServerAddress());
        EXPECT_EQ(recorder.Find("failed 1: "), "failed 1: " + reason) << c.name;
        bool errorLine = false;
        for (const LogCapture::Line& l : log.Lines()) errorLine |= l.level == LogLevel::Error;
        EXPECT_TRUE(errorLine) << c.name;
    }
}

TEST(TcpRadioFacingABadServer, AServerThatStopsReadingEndsTheSessionInsteadOfUnboundedBuffering) {
    std::vector<std::uint8_t> answer = Welcome(PeerProtocol::kVersion);
    PeerMessageWriter connected(PeerMessageType::Connected);
    // This reply is scripted before the radio has asked, since the server sends just once. Its
    // first field is 1, the id that Connect uses below.
    std::vector<std::uint8_t> connectedBytes = std::move(connected.I32(1).U32(1).U16(0)).Finish();
    answer.insert(answer.end(), connectedBytes.begin(), connectedBytes.end());
    ScriptedServer server(answer);  // it never reads what it is sent
    RadioRecorder recorder;
    TcpRadio radio({"127.0.0.1", server.Port()});
    radio.Attach(recorder);
    radio.Connect(1, LedBoard::kName, false);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has("connected 1"); }));
    const std::vector<std::uint8_t> chunk(PeerProtocol::kMaxSerialChunk, 'x');
    // The first chunks vanish into the socket buffers; after that the unsent bytes pile up in the
    // radio until it gives up. The bound of 4000 ends the loop even if no failure is ever
    // reported.
    for (int i = 0; i < 4000 && recorder.Count("failed 1: ") == 0; ++i) radio.SendSerial(1, chunk);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count("failed 1: ") == 1; }));
    // The reason names the limit, not the exact number of bytes that were waiting.
    EXPECT_EQ(recorder.Find("failed 1: "),
              "failed 1: Lost the peer server at " + radio.ServerAddress() +
                  " (it does not take requests; " + std::to_string(TcpRadio::kMaxUnsentBytes) +
                  " bytes wait unsent)");
}

}  // namespace
}  // namespace Tarnivo
