// The package's framings, fed the same stream in different chunkings: whole, byte by byte and
// split around the message boundaries; plus oversized and broken frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/Framings.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A literal ends here at its first zero byte, because the view is built by searching for the
// terminating NUL. Data that holds 0x00 must be spelled as a byte list or built with an explicit
// length, as some send cases below do.
Bytes B(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The sink writes into the local list, so it is valid only for the duration of this call. To give
// the same framer more bytes, call Feed again, which installs a fresh sink and returns only the
// messages completed by the new chunks. Bytes the framer still holds from an earlier call stay in
// it.
std::vector<std::string> Feed(StreamFramer& f, const std::vector<Bytes>& chunks) {
    std::vector<std::string> out;
    f.SetMessageSink([&](Bytes m) { out.emplace_back(m.begin(), m.end()); });
    for (const Bytes& c : chunks) f.HandleReceived(c);
    return out;
}

// The same stream cut into chunks of every size from 1 to its length.
std::vector<std::vector<Bytes>> Chunkings(const Bytes& stream) {
    // A stream of n bytes gives n chunkings. For 3 bytes they are 1+1+1, 2+1 and 3. An empty
    // stream gives none, so a case with an empty stream would pass without checking anything.
    std::vector<std::vector<Bytes>> all;
    for (std::size_t size = 1; size <= stream.size(); ++size) {
        std::vector<Bytes> chunks;
        for (std::size_t i = 0; i < stream.size(); i += size) {
            // The end is clamped because the last chunk may be short: with 3 bytes and size 2, the
            // second chunk starts at 2 and must stop at 3, not 4. An iterator past the end would
            // be undefined behaviour.
            chunks.emplace_back(
                stream.begin() + static_cast<std::ptrdiff_t>(i),
                stream.begin() + static_cast<std::ptrdiff_t>(std::min(i + size, stream.size())));
        }
        all.push_back(std::move(chunks));
    }
    return all;
}

// The case holds a factory instead of a framer because a framer keeps unfinished bytes between
// calls, and every chunking has to start with an empty one.
struct ReceiveCase {
    const char* name;
    std::function<std::unique_ptr<StreamFramer>()> make;
    Bytes stream;
    std::vector<std::string> messages;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of a raw dump of the object.
void PrintTo(const ReceiveCase& c, std::ostream* os) {
    *os << c.name;
}

class FramingReceive : public ::testing::TestWithParam<ReceiveCase> {};

// The stream is replayed once per chunk size, so a message boundary falls at different places
// inside and between chunks, down to a terminator or a length field split over several calls.
TEST_P(FramingReceive, SameMessagesWhateverTheChunking) {
    const ReceiveCase& c = GetParam();
    for (const auto& chunks : Chunkings(c.stream)) {
        auto framer = c.make();
        // The first chunk has the full size under test, so its size identifies the chunking in a
        // failure message; later chunks may be shorter.
        EXPECT_EQ(Feed(*framer, chunks), c.messages) << "chunks of " << chunks[0].size();
    }
}

// Joins whole frames back to back with nothing between them, so the framer has to find each
// boundary from the frame itself.
Bytes LengthStream(std::initializer_list<std::string_view> messages) {
    Bytes out;
    for (auto m : messages) {
        Bytes f = LengthFraming::Encode(B(m));
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Expected messages exclude the terminator, and an unfinished tail such as "partial" or "zz" is
// not delivered. Two newlines in a row enclose an empty message. With "\r\n" a lone '\r' or '\n'
// is data: the last message is "\r" because only the second '\r' of "\r\r\n" begins the
// terminator. The payload "E\x02" contains the byte that opens a length frame, so the length must
// decide where the frame ends. Pass-through gets one byte because its result depends on the
// chunking, and one byte has a single chunking.
INSTANTIATE_TEST_SUITE_P(
    Table, FramingReceive,
    ::testing::Values(ReceiveCase{"TerminatorNewline",
                                  [] { return std::make_unique<TerminatorFraming>("\n", true); },
                                  B("hello\nworld\n\npartial"),
                                  {"hello", "world", ""}},
                      ReceiveCase{"TerminatorTwoBytes",
                                  [] { return std::make_unique<TerminatorFraming>("\r\n", false); },
                                  B("a\rb\r\nc\n\r\n\r\r\n"),
                                  {"a\rb", "c\n", "\r"}},
                      ReceiveCase{"FixedLengthOne",
                                  [] { return std::make_unique<FixedLengthFraming>(1); },
                                  B("10x"),
                                  {"1", "0", "x"}},
                      ReceiveCase{"FixedLengthThree",
                                  [] { return std::make_unique<FixedLengthFraming>(3); },
                                  B("SE\x05SD\x07zz"),
                                  {"SE\x05", "SD\x07"}},
                      ReceiveCase{"Length",
                                  [] { return std::make_unique<LengthFraming>(); },
                                  LengthStream({"E\x02", "", "hello"}),
                                  {"E\x02", "", "hello"}},
                      ReceiveCase{"LengthSkipsNoiseBetweenFrames",
                                  [] { return std::make_unique<LengthFraming>(); },
                                  [] {
                                      // The stray bytes stand ahead of the first frame, and
                                      // neither is 0x02, the byte a frame starts with, so both are
                                      // skipped without becoming part of a message.
                                      Bytes s = B("xy");
                                      Bytes f = LengthStream({"ab", "cd"});
                                      s.insert(s.end(), f.begin(), f.end());
                                      return s;
                                  }(),
                                  {"ab", "cd"}},
                      ReceiveCase{"PassThroughJoinsNothing",
                                  [] { return std::make_unique<PassThroughFraming>(); },
                                  B("a"),
                                  {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Kept out of the table because the messages here follow the chunks. An empty chunk still counts
// as a message.
TEST(Framing, PassThroughKeepsEachChunkAsOneMessage) {
    PassThroughFraming f;
    EXPECT_EQ(Feed(f, {B("ab"), B("c"), B("")}), (std::vector<std::string>{"ab", "c", ""}));
}

// The message is a std::string so that it can carry a zero byte; the wire bytes are compared
// exactly.
struct SendCase {
    const char* name;
    std::function<std::unique_ptr<StreamFramer>()> make;
    std::string message;
    Bytes wire;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class FramingSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(FramingSend, FormatsOutgoingBytes) {
    const SendCase& c = GetParam();
    EXPECT_EQ(c.make()->FormatOutgoing(B(c.message)), c.wire);
}

// The length frame reads 0x02, then the payload length 2 as 0x00 0x02 with the high byte first,
// then 'E' 0x03, then the closing 0x03. The payload's own 0x03 is not escaped, since the length
// already tells where the payload ends. An empty message with a terminator still sends the
// terminator.
INSTANTIATE_TEST_SUITE_P(
    Table, FramingSend,
    ::testing::Values(
        SendCase{"TerminatorAppended",
                 [] { return std::make_unique<TerminatorFraming>("\n", true); }, "Hi", B("Hi\n")},
        SendCase{"TerminatorNotAppended",
                 [] { return std::make_unique<TerminatorFraming>("\n", false); }, "Hi", B("Hi")},
        SendCase{"EmptyMessageWithTerminator",
                 [] { return std::make_unique<TerminatorFraming>("\r\n", true); }, "", B("\r\n")},
        SendCase{"FixedLengthUnchanged", [] { return std::make_unique<FixedLengthFraming>(1); },
                 "10", B("10")},
        SendCase{"LengthPrefixed", [] { return std::make_unique<LengthFraming>(); }, "E\x03",
                 Bytes{0x02, 0x00, 0x02, 'E', 0x03, 0x03}},
        SendCase{"PassThroughUnchanged", [] { return std::make_unique<PassThroughFraming>(); },
                 std::string("\x00U", 2), Bytes{0x00, 'U'}}),
    [](const auto& info) { return std::string(info.param.name); });

// The constructors refuse bad settings, so a framer that exists has a non-empty terminator or a
// length from 1 to the limit. Fixed-length messages share the length framing's limit.
TEST(Framing, InvalidSettingsAreRefused) {
    EXPECT_THROW(TerminatorFraming("", true), BluetoothError);
    EXPECT_THROW(FixedLengthFraming(0), BluetoothError);
    EXPECT_THROW(FixedLengthFraming(LengthFraming::kMaxMessage + 1), BluetoothError);
}

// The limit itself is allowed; one byte more throws instead of being cut short.
TEST(LengthFramingLimits, OversizedOutgoingMessageIsRefused) {
    LengthFraming f;
    EXPECT_NO_THROW(f.FormatOutgoing(Bytes(LengthFraming::kMaxMessage, 'a')));
    EXPECT_THROW(f.FormatOutgoing(Bytes(LengthFraming::kMaxMessage + 1, 'a')), BluetoothError);
}

TEST(LengthFramingLimits, OversizedFrameIsDroppedWithAWarningAndTheStreamResyncs) {
    LogCapture log;
    LengthFraming f;
    // The header claims 0xFFFF = 65535 bytes, the figure the warning quotes. The framer must not
    // wait for that many: it gives up on the header, passes over "junk", which has no 0x02, and
    // picks up at the next frame's start.
    Bytes stream = {0x02, 0xFF, 0xFF, 'j', 'u', 'n', 'k'};
    Bytes good = LengthFraming::Encode(B("ok"));
    stream.insert(stream.end(), good.begin(), good.end());
    EXPECT_EQ(Feed(f, {stream}), std::vector<std::string>{"ok"});
    EXPECT_TRUE(
        log.Contains(LogLevel::Warning, "Bluetooth: dropped an oversized frame (65535 bytes)"));
}

TEST(LengthFramingLimits, TruncatedFrameIsDroppedAndTheNextOneStillArrives) {
    LogCapture log;
    LengthFraming f;
    // A frame that claims 5 bytes but was cut after 2, followed by a whole frame.
    Bytes stream = {0x02, 0x00, 0x05, 'a', 'b'};
    // The five claimed bytes are filled by 'a', 'b' and the next frame's 0x02 0x00 0x04, which
    // leaves 'n' where the closing 0x03 belongs. To still deliver "next", the framer has to search
    // for a new start inside the bytes it had already counted as payload.
    Bytes good = LengthFraming::Encode(B("next"));
    stream.insert(stream.end(), good.begin(), good.end());
    EXPECT_EQ(Feed(f, {stream}), std::vector<std::string>{"next"});
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Bluetooth: dropped a truncated frame"));
}

TEST(LengthFramingLimits, PartialFrameAtTheEndOfTheStreamIsDroppedOnReset) {
    LogCapture log;
    LengthFraming f;
    EXPECT_TRUE(Feed(f, {Bytes{0x02, 0x00, 0x04, 'a'}}).empty());
    // Nothing has been reported so far, since the missing bytes could still arrive. Reset ends the
    // stream and turns the waiting bytes into a warning.
    f.Reset();
    EXPECT_TRUE(
        log.Contains(LogLevel::Warning,
                     "Bluetooth: dropped a truncated frame (4 bytes) at the end of the stream"));
    // The framer is usable again after Reset. Had the old bytes stayed, this frame's first bytes
    // would have been taken as the rest of the broken one.
    EXPECT_EQ(Feed(f, {LengthFraming::Encode(B("x"))}), std::vector<std::string>{"x"});
}

TEST(TerminatorFramingLimits, OverlongMessageIsDroppedUpToItsTerminator) {
    LogCapture log;
    TerminatorFraming f("\n", true);
    // The limit is passed before any terminator has arrived. The framer then has to remember that
    // it is discarding, so that "tail" in the next chunk goes with the overlong message and is not
    // delivered as one of its own.
    Bytes huge(TerminatorFraming::kMaxMessage + 10, 'a');
    std::vector<std::string> got = Feed(f, {huge, B("tail\nnext\n")});
    EXPECT_EQ(got, std::vector<std::string>{"next"});
    EXPECT_EQ(log.Lines().size(), 1u) << "one warning for the whole overlong message";
}

// The limit is exact whatever the terminator's length: one byte over it was once still delivered,
// because the buffer also counted a whole terminator's worth of tail.
TEST(TerminatorFramingLimits, LongestMessageArrivesAndOneByteMoreIsDropped) {
    // Terminators of one to four bytes run through the same stream: a message at the limit, one a
    // byte longer, and "next". Two messages and one warning must come out each time.
    for (std::string terminator : {"\n", "\r\n", "END", "\x01\x02\x03\x04"}) {
        SCOPED_TRACE(terminator.size());
        LogCapture log;
        TerminatorFraming f(terminator, true);
        const std::string longest(TerminatorFraming::kMaxMessage, 'a');
        Bytes stream = B(longest + terminator + longest + "a" + terminator + "next" + terminator);
        std::vector<std::string> got = Feed(f, {stream});
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], longest);
        EXPECT_EQ(got[1], "next");
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

}  // namespace
}  // namespace Tarnivo
