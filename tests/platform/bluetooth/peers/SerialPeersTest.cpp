// Serial links against the virtual devices: the "HC-05" LED board in each framing the serial
// samples choose, the chat devices and the "HC-08" module over Low-Energy serial.
#include <gtest/gtest.h>

#include "platform/bluetooth/Framings.h"
#include "platform/bluetooth/LinkFixture.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

// Sends text and bytes over a link to a virtual serial device and checks both what the device did
// and which messages came back. Most tests connect and listen through one helper, choose a
// framing, attach a log or handler, send, and let a frame carry the traffic. The framing decides
// how outgoing messages are marked and where the incoming byte stream is cut. The remaining tests
// cover the limits: sending while closed, not listening, a full inbox and a message that is too
// large.
class SerialPeers : public LinkFixture {
  protected:
    // Connecting must come first, since StartListening throws on a link that is not connected. The
    // framing is left to the caller, who sets it before anything is sent.
    BluetoothLink& Listening(const std::string& device, bool lowEnergy) {
        BluetoothLink& link = Connected(device, lowEnergy);
        link.StartListening();
        return link;
    }
};

// The board answers with a single character and no terminator, so a fixed length of 1 makes each
// byte a message. The LED is checked between the two commands because the second one switches it
// off again.
TEST_F(SerialPeers, LedBoardAnswersSingleByteCommandsWithFixedLengthFraming) {
    BluetoothLink& link = Listening("HC-05", false);
    link.SetFixedLengthFraming(1);
    EventLog log(link);
    link.SendText("1");
    Frame();
    EXPECT_TRUE(World().FindAs<LedBoard>("HC-05")->LedOn());
    link.SendText("0");
    Frame();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"data 1", "data 0"}));
    EXPECT_FALSE(World().FindAs<LedBoard>("HC-05")->LedOn());
}

// A command is a letter and the pin as a raw byte (5, not '5'), and the answer repeats it after an
// 'S'. Both commands leave before one frame, yet come back as two messages in order. The handler
// collects bytes because pin numbers are not readable text.
TEST_F(SerialPeers, LedBoardEchoesPinCommandsInTheLengthFraming) {
    BluetoothLink& link = Listening("HC-05", false);
    link.SetLengthFraming();
    std::vector<std::vector<std::uint8_t>> got;
    link.DataReceived.Add([&](BluetoothLink& l) { got.push_back(l.ReadBytes()); });
    const std::uint8_t on[] = {'E', 5};
    const std::uint8_t off[] = {'D', 9};
    link.SendBytes(on);
    link.SendBytes(off);
    Frame();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<std::uint8_t>{'S', 'E', 5}));
    EXPECT_EQ(got[1], (std::vector<std::uint8_t>{'S', 'D', 9}));
    EXPECT_TRUE(World().FindAs<LedBoard>("HC-05")->PinOn(5));
    EXPECT_FALSE(World().FindAs<LedBoard>("HC-05")->PinOn(9));
}

// The framing adds the newline on sending and removes it on receipt, so neither the strings sent
// nor the logged ones contain it.
TEST_F(SerialPeers, LedBoardSwitchesOnLinesAndEchoesOtherLinesWithTerminatorFraming) {
    BluetoothLink& link = Listening("HC-05", false);
    link.SetTerminatorFraming("\n");
    EventLog log(link);
    link.SendText("O");
    link.SendText("hello");
    link.SendText("F");
    Frame();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"data 1", "data hello", "data 0"}));
}

// The board's answer is discarded, not kept for later: there is no event, and reading gives an
// empty text instead of an error.
TEST_F(SerialPeers, DataBeforeListeningIsNotDelivered) {
    BluetoothLink& link = Connected("HC-05", false);
    EventLog log(link);
    link.SendText("1");
    Frame();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(link.ReadText(), "");
    EXPECT_THROW(BluetoothLink::Create("HC-05").StartListening(), BluetoothError);
}

TEST_F(SerialPeers, SendOnAClosedLinkThrows) {
    BluetoothLink& link = BluetoothLink::Create("HC-05");
    EXPECT_THROW(link.SendText("1"), BluetoothError);
    const std::uint8_t cmd[] = {'E', 2};
    EXPECT_THROW(link.SendBytes(cmd), BluetoothError);
}

// The two UTF-8 bytes of the accented letter become one question mark, and the device already
// receives it that way. Lines without a set reply are echoed, and an empty line counts as a
// message.
TEST_F(SerialPeers, ChatDeviceAnswersEachLineAndNonAsciiBecomesQuestionMarks) {
    World().FindAs<ChatDevice>("ChatPad")->SetReplies({{"ping", "pong"}});
    BluetoothLink& link = Listening("ChatPad", true);
    link.SetTerminatorFraming("\n");
    EventLog log(link);
    link.SendText("ping");
    link.SendText("caf\xC3\xA9");
    link.SendText("");
    Frame();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"data pong", "data caf?", "data "}));
    EXPECT_EQ(World().FindAs<ChatDevice>("ChatPad")->ReceivedLines(),
              (std::vector<std::string>{"ping", "caf?", ""}));
}

TEST_F(SerialPeers, SerialModuleSendsACounterLineEverySecond) {
    BluetoothLink& link = Listening("HC-08", true);
    link.SetTerminatorFraming("\n");
    EventLog log(link);
    Run(2.0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"data HC-08 1", "data HC-08 2"}));
}

TEST_F(SerialPeers, UnreadMessagesAreBoundedAndTheOldestDropped) {
    BluetoothLink& link = Listening("ChatPad", true);
    link.SetTerminatorFraming("\n");
    LogCapture capture;
    // With a limit of 1024 this sends 1029 messages, 0 to 1028. The five oldest, 0 to 4, are
    // dropped, so the first one read is 5.
    for (std::size_t i = 0; i < BluetoothLink::kMaxInbox + 5; ++i) link.SendText(std::to_string(i));
    Frame();
    EXPECT_EQ(link.ReadText(), "5");
    EXPECT_TRUE(capture.Contains(
        LogLevel::Warning, "Bluetooth: more than 1024 unread messages; the oldest are dropped"));
}

// The range excludes its end: DataLines(76, 1100) gives "data 76" to "data 1099", which is 1024
// lines.
std::vector<std::string> DataLines(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("data " + std::to_string(i));
    return out;
}

// A reader that takes one message per event gets exactly the messages kept, never an empty one for
// a message dropped, whether the flood came in one chunk or in many; each burst warns once.
TEST_F(SerialPeers, FloodsRaiseDataOncePerMessageKeptAndWarnOncePerBurst) {
    const int over = static_cast<int>(BluetoothLink::kMaxInbox) + 76;
    std::string flood;
    // The newline goes between numbers, so this one reply is split by the receiver into 1100
    // messages, of which the last 1024 are kept.
    for (int i = 0; i < over; ++i) flood += (i ? "\n" : "") + std::to_string(i);
    World().FindAs<ChatDevice>("ChatPad")->SetReplies({{"flood", flood}});
    BluetoothLink& link = Listening("ChatPad", true);
    link.SetTerminatorFraming("\n");
    EventLog log(link);
    LogCapture capture;
    auto warnings = [&] {
        std::size_t n = 0;
        // Take hands over only the lines captured since the previous call, so each count covers
        // one burst.
        for (const LogCapture::Line& l : capture.Take()) n += l.level == LogLevel::Warning;
        return n;
    };

    link.SendText("flood");  // one chunk
    Frame();
    EXPECT_EQ(log.lines, DataLines(76, over));
    EXPECT_EQ(warnings(), 1u);

    log.lines.clear();
    for (int i = 0; i < over; ++i) link.SendText(std::to_string(i));  // one chunk each
    Frame();
    EXPECT_EQ(log.lines, DataLines(76, over));
    EXPECT_EQ(warnings(), 1u) << "a new burst once the reader caught up";
    EXPECT_EQ(link.ReadText(), "");
}

// A framer of the caller's: every chunk passes through, logged both ways.
class LoggingFramer : public StreamFramer {
  public:
    // Nothing is buffered: each chunk becomes one message at once, wherever the sender's messages
    // end.
    void HandleReceived(std::span<const std::uint8_t> bytes) override {
        ++received;
        RaiseDataReceived({bytes.begin(), bytes.end()});
    }
    // The newline completes a line for the chat device, which answers line by line. As
    // HandleReceived strips nothing, "x" comes back as "<x>" with its newline.
    std::vector<std::uint8_t> FormatOutgoing(std::span<const std::uint8_t> m) override {
        std::string framed = "<" + std::string(m.begin(), m.end()) + ">\n";
        return {framed.begin(), framed.end()};
    }
    int received = 0;
};

TEST_F(SerialPeers, CustomFramerFormatsOutgoingAndFramesIncoming) {
    BluetoothLink& link = Listening("Kelmo Tab", true);
    auto framer = std::make_unique<LoggingFramer>();
    // The link owns the framer after the move, so the plain pointer is taken before it and is good
    // only while the link keeps this framer.
    LoggingFramer* raw = framer.get();
    link.SetStreamFramer(std::move(framer));
    EventLog log(link);
    link.SendText("x");
    Frame();
    EXPECT_EQ(log.lines, std::vector<std::string>{"data <x>\n"});
    EXPECT_EQ(raw->received, 1);
    EXPECT_THROW(link.SetStreamFramer(nullptr), BluetoothError);
}

TEST_F(SerialPeers, LengthFramingRefusesAnOversizedSend) {
    BluetoothLink& link = Listening("HC-05", false);
    link.SetLengthFraming();
    // One byte above the limit. The parentheses matter: braces would be read as a list of two
    // elements.
    std::vector<std::uint8_t> big(LengthFraming::kMaxMessage + 1, 'a');
    EXPECT_THROW(link.SendBytes(big), BluetoothError);
}

}  // namespace
}  // namespace Tarnivo
