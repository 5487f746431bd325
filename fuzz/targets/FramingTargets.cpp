// The serial framings as a link receives them: a byte stream from a device, in chunks the radio
// chose. Every target feeds the same stream to a fresh framer whole, cut at the input's points and
// byte by byte, and checks that the messages are the same; that a framer reset after the stream
// takes the stream again like a new one; that the messages keep the framing's own limits; and
// that what the framer formats for sending comes back as the message.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/Framings.h"

namespace Tarnivo {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<Bytes>;

// Byte by byte costs a call per byte; beyond this the cut feedings still run.
constexpr std::size_t kByteByByteLimit = 1 << 16;

Messages Feed(StreamFramer& f, const std::vector<std::span<const std::uint8_t>>& chunks) {
    Messages out;
    f.SetMessageSink([&](Bytes m) { out.push_back(std::move(m)); });
    for (auto chunk : chunks) f.HandleReceived(chunk);
    f.SetMessageSink(nullptr);
    return out;
}

Messages FeedWhole(StreamFramer& f, std::span<const std::uint8_t> stream) {
    return Feed(f, {stream});
}

// The messages of the stream, checked to be the same for every feeding; make() gives a fresh
// framer of the one configuration.
template <typename Make>
Messages SameWhateverTheCut(Make make, std::span<const std::uint8_t> stream,
                            const FuzzChunking& chunking) {
    auto framer = make();
    const Messages whole = FeedWhole(*framer, stream);

    FuzzCheck(Feed(*make(), chunking.Cut(stream)) == whole,
              "the same messages when the stream is cut at other points");
    if (stream.size() <= kByteByByteLimit) {
        std::vector<std::span<const std::uint8_t>> bytes;
        for (std::size_t i = 0; i < stream.size(); ++i) bytes.push_back(stream.subspan(i, 1));
        FuzzCheck(Feed(*make(), bytes) == whole, "the same messages when fed byte by byte");
    }

    // Reset forgets the partial message: afterwards the framer is as good as new.
    framer->Reset();
    FuzzCheck(FeedWhole(*framer, stream) == whole, "a reset framer frames like a new one");
    return whole;
}

bool Contains(std::span<const std::uint8_t> haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); }) !=
           haystack.end();
}

// A framer written against StreamFramer alone, as an application would write one: messages end
// with END; END and ESC inside a message are sent as ESC ESC_END and ESC ESC_ESC. Empty messages
// are not sent; a message over kMaxMessage, or with ESC before any other byte, is dropped whole.
class StuffedFraming final : public StreamFramer {
  public:
    static constexpr std::uint8_t kEnd = 0xC0, kEsc = 0xDB, kEscEnd = 0xDC, kEscEsc = 0xDD;
    static constexpr std::size_t kMaxMessage = 4096;

    void HandleReceived(std::span<const std::uint8_t> bytes) override {
        for (std::uint8_t b : bytes) {
            if (b == kEnd) {
                if (!broken_ && !escaped_ && !buffer_.empty()) RaiseDataReceived(buffer_);
                Reset();
                continue;
            }
            if (escaped_) {
                escaped_ = false;
                if (b == kEscEnd || b == kEscEsc) {
                    Append(b == kEscEnd ? kEnd : kEsc);
                } else {
                    broken_ = true;
                }
            } else if (b == kEsc) {
                escaped_ = true;
            } else {
                Append(b);
            }
        }
    }

    std::vector<std::uint8_t> FormatOutgoing(std::span<const std::uint8_t> message) override {
        std::vector<std::uint8_t> out;
        for (std::uint8_t b : message) {
            if (b == kEnd || b == kEsc) {
                out.push_back(kEsc);
                out.push_back(b == kEnd ? kEscEnd : kEscEsc);
            } else {
                out.push_back(b);
            }
        }
        out.push_back(kEnd);
        return out;
    }

    void Reset() override {
        buffer_.clear();
        escaped_ = false;
        broken_ = false;
    }

  private:
    void Append(std::uint8_t b) {
        if (broken_) return;
        if (buffer_.size() == kMaxMessage) {
            broken_ = true;
            buffer_.clear();
            return;
        }
        buffer_.push_back(b);
    }

    std::vector<std::uint8_t> buffer_;
    bool escaped_ = false;
    bool broken_ = false;
};

}  // namespace

// Settings: terminator length 1 to 4 (a byte mod 4, plus 1), its bytes, the append flag.
int FuzzTerminatorFraming(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in({data, size});
    const FuzzChunking chunking = FuzzChunking::Read(in);
    const std::size_t n = 1 + in.U8() % 4;
    std::string terminator;
    for (std::uint8_t b : in.Take(n)) terminator.push_back(static_cast<char>(b));
    terminator.resize(n, '\n');
    const bool append = in.U8() & 1;
    const std::span<const std::uint8_t> stream = in.Rest();

    auto make = [&] { return std::make_unique<TerminatorFraming>(terminator, append); };
    for (const Bytes& m : SameWhateverTheCut(make, stream, chunking)) {
        FuzzCheck(m.size() <= TerminatorFraming::kMaxMessage,
                  "no message is longer than the framing's limit");
        FuzzCheck(!Contains(m, terminator), "no message holds the terminator");
    }

    // A message sent with the terminator appended comes back as it was, unless the terminator
    // shows up earlier in what was sent.
    const std::span<const std::uint8_t> message =
        stream.first(std::min(stream.size(), TerminatorFraming::kMaxMessage));
    Bytes wire = make()->FormatOutgoing(message);
    if (!append) {
        FuzzCheck(std::equal(wire.begin(), wire.end(), message.begin(), message.end()),
                  "without appending, outgoing bytes go unchanged");
        wire.insert(wire.end(), terminator.begin(), terminator.end());
    }
    auto first =
        std::search(wire.begin(), wire.end(), terminator.begin(), terminator.end(),
                    [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
    if (first - wire.begin() == static_cast<std::ptrdiff_t>(message.size())) {
        const Messages back = FeedWhole(*make(), wire);
        FuzzCheck(back.size() == 1 &&
                      std::equal(back[0].begin(), back[0].end(), message.begin(), message.end()),
                  "a terminated message comes back as it was sent");
    }
    return 0;
}

// Settings: the length, 1 to 4096 (a u16 mod 4096, plus 1).
int FuzzFixedLengthFraming(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in({data, size});
    const FuzzChunking chunking = FuzzChunking::Read(in);
    const std::size_t length = 1 + in.U16() % LengthFraming::kMaxMessage;
    const std::span<const std::uint8_t> stream = in.Rest();

    auto make = [&] { return std::make_unique<FixedLengthFraming>(length); };
    const Messages messages = SameWhateverTheCut(make, stream, chunking);
    FuzzCheck(messages.size() == stream.size() / length, "one message per whole length");
    for (std::size_t i = 0; i < messages.size(); ++i) {
        FuzzCheck(messages[i].size() == length &&
                      std::equal(messages[i].begin(), messages[i].end(),
                                 stream.begin() + static_cast<std::ptrdiff_t>(i * length)),
                  "the messages are the stream in order, cut every length bytes");
    }
    const Bytes wire = make()->FormatOutgoing(stream);
    FuzzCheck(std::equal(wire.begin(), wire.end(), stream.begin(), stream.end()),
              "outgoing bytes go unchanged");
    return 0;
}

// No settings after the chunking header.
int FuzzLengthFraming(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in({data, size});
    const FuzzChunking chunking = FuzzChunking::Read(in);
    const std::span<const std::uint8_t> stream = in.Rest();

    auto make = [] { return std::make_unique<LengthFraming>(); };
    auto from = stream.begin();
    for (const Bytes& m : SameWhateverTheCut(make, stream, chunking)) {
        FuzzCheck(m.size() <= LengthFraming::kMaxMessage,
                  "no message is longer than the framing's limit");
        // Each message is a whole frame of the stream, after the frame of the one before.
        const Bytes frame = LengthFraming::Encode(m);
        from = std::search(from, stream.end(), frame.begin(), frame.end());
        FuzzCheck(from != stream.end(), "every message is a frame of the stream, in order");
        from += static_cast<std::ptrdiff_t>(frame.size());
    }

    // Encode, then receive: the payload comes back, whatever it holds (start and end bytes too).
    const std::span<const std::uint8_t> message =
        stream.first(std::min(stream.size(), LengthFraming::kMaxMessage));
    const Bytes wire = LengthFraming::Encode(message);
    FuzzCheck(wire.size() == message.size() + 4, "a frame is the payload and four bytes");
    const Messages back = FeedWhole(*make(), wire);
    FuzzCheck(back.size() == 1 &&
                  std::equal(back[0].begin(), back[0].end(), message.begin(), message.end()),
              "an encoded message comes back as it was");
    if (stream.size() > LengthFraming::kMaxMessage) {
        bool refused = false;
        try {
            (void)LengthFraming::Encode(stream);
        } catch (const BluetoothError&) {
            refused = true;
        }
        FuzzCheck(refused, "a message over the limit is refused for sending");
    }
    return 0;
}

// No settings after the chunking header.
int FuzzCustomFramer(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in({data, size});
    const FuzzChunking chunking = FuzzChunking::Read(in);
    const std::span<const std::uint8_t> stream = in.Rest();

    auto make = [] { return std::make_unique<StuffedFraming>(); };
    for (const Bytes& m : SameWhateverTheCut(make, stream, chunking)) {
        FuzzCheck(!m.empty() && m.size() <= StuffedFraming::kMaxMessage,
                  "messages are within the framer's limits");
    }
    const std::span<const std::uint8_t> message =
        stream.first(std::min(stream.size(), StuffedFraming::kMaxMessage));
    if (!message.empty()) {
        const Messages back = FeedWhole(*make(), make()->FormatOutgoing(message));
        FuzzCheck(back.size() == 1 &&
                      std::equal(back[0].begin(), back[0].end(), message.begin(), message.end()),
                  "a stuffed message comes back as it was");
    }

    // The pass-through framing makes every chunk a message, empty ones included.
    const auto chunks = chunking.Cut(stream);
    PassThroughFraming pass;
    const Messages passed = Feed(pass, chunks);
    FuzzCheck(passed.size() == chunks.size(), "pass-through: one message per chunk");
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        FuzzCheck(
            std::equal(passed[i].begin(), passed[i].end(), chunks[i].begin(), chunks[i].end()),
            "pass-through: each message is its chunk");
    }
    const Bytes wire = pass.FormatOutgoing(stream);
    FuzzCheck(std::equal(wire.begin(), wire.end(), stream.begin(), stream.end()),
              "pass-through: outgoing bytes go unchanged");
    return 0;
}

}  // namespace Tarnivo
