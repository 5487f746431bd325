// The application's pass-through framer: what it logs for each chunk in and each message out, that
// it changes no byte and never merges or splits a chunk, both on its own and installed on a link
// talking to the "HC-05" board.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/log/Log.h"
#include "samples/MyStreamManager.h"

namespace Tarnivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct PassCase {
    const char* name;
    Bytes bytes;
    std::string shown;  // the bytes as the log line shows them
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class MyStreamManagerPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(MyStreamManagerPass, ReceivedChunkIsOneMessageUnchangedAndLogged) {
    const PassCase& c = GetParam();
    MyStreamManager framer;
    std::vector<Bytes> messages;
    framer.SetMessageSink([&](Bytes m) { messages.push_back(std::move(m)); });
    LogCapture log;
    framer.HandleReceived(c.bytes);
    EXPECT_EQ(messages, std::vector<Bytes>{c.bytes});
    EXPECT_EQ(log.Lines(),
              (std::vector<LogCapture::Line>{{LogLevel::Info, "Received data " + c.shown}}));
}

TEST_P(MyStreamManagerPass, OutgoingMessageGoesOutUnchangedAndLogged) {
    const PassCase& c = GetParam();
    MyStreamManager framer;
    LogCapture log;
    EXPECT_EQ(framer.FormatOutgoing(c.bytes), c.bytes);
    EXPECT_EQ(log.Lines(), (std::vector<LogCapture::Line>{
                               {LogLevel::Info, "Formatting data before sending " + c.shown}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MyStreamManagerPass,
    ::testing::Values(
        PassCase{"text", {'1'}, "1"},
        // Terminators and framing bytes of the other framings are data here, kept as they are.
        PassCase{"line", {'h', 'i', '\n', 'y', 'o', '\n'}, "hi\nyo\n"},
        PassCase{"frame bytes",
                 {0x02, 0x00, 0x02, 'E', 0x05, 0x03},
                 std::string("\x02\x00\x02"
                             "E\x05\x03",
                             6)},
        PassCase{"above ASCII", {'a', 0xC3, 0xA9, 'b'}, "a??b"}));

TEST(MyStreamManager, ChunksAreNeverBufferedNorMerged) {
    MyStreamManager framer;
    std::vector<std::string> messages;
    framer.SetMessageSink([&](Bytes m) { messages.emplace_back(m.begin(), m.end()); });
    for (std::string chunk : {"ab", "c\n", "d"})
        framer.HandleReceived(Bytes(chunk.begin(), chunk.end()));
    framer.Reset();
    EXPECT_EQ(messages, (std::vector<std::string>{"ab", "c\n", "d"}));
}

// Installed on a real link: the board's single-byte answers reach the reader exactly as sent.
class MyStreamManagerOnLink : public LinkFixture {};

TEST_F(MyStreamManagerOnLink, BoardAnswersArriveAsTheyWereSent) {
    BluetoothLink& link = Connected("HC-05", false);
    link.SetStreamFramer(std::make_unique<MyStreamManager>());
    link.StartListening();
    std::vector<std::string> received;
    link.DataReceived.Add([&](BluetoothLink& l) { received.push_back(l.ReadText()); });
    LogCapture log;
    link.SendText("1");
    ASSERT_TRUE(RunUntil([&] { return !received.empty(); }));
    link.SendText("hello\n");
    ASSERT_TRUE(RunUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::string>{"1", "hello\n"}));
    EXPECT_EQ(World().FindAs<LedBoard>("HC-05")->LedOn(), true);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Formatting data before sending 1"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Received data 1"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Formatting data before sending hello\n"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Received data hello\n"));
}

}  // namespace
}  // namespace Tarnivo
