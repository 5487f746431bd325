/*
 * Encodes and decodes the messages that a client and the peer server exchange over a byte stream.
 * A writer leaves room for the length prefix, collects the type byte and fields, and fills in or
 * emits the prefix once the size is known. On the receiving side an assembler strips the prefix
 * and hands out whole payloads, which a reader walks field by field in the order they were
 * written. Broken input and oversized output both surface as PeerProtocolError, and numbers travel
 * with their low byte first.
 */
#include "platform/bluetooth/tcp/PeerProtocol.h"

#include <algorithm>

namespace Tarnivo {

// The enum has a fixed underlying type, so casting an arbitrary byte to it is well defined; a byte
// that matches no case simply falls out of the switch.
std::string_view PeerMessageName(std::uint8_t type) {
    switch (static_cast<PeerMessageType>(type)) {
        case PeerMessageType::Hello:
            return "hello";
        case PeerMessageType::Scan:
            return "scan";
        case PeerMessageType::Connect:
            return "connect";
        case PeerMessageType::Disconnect:
            return "disconnect";
        case PeerMessageType::Serial:
            return "serial";
        case PeerMessageType::Subscribe:
            return "subscribe";
        case PeerMessageType::SubscribeService:
            return "subscribe-service";
        case PeerMessageType::Write:
            return "write";
        case PeerMessageType::Read:
            return "read";
        case PeerMessageType::KeepAlive:
            return "keep-alive";
        case PeerMessageType::Welcome:
            return "welcome";
        case PeerMessageType::ScanEnded:
            return "scan-ended";
        case PeerMessageType::Connected:
            return "connected";
        case PeerMessageType::ConnectionFailed:
            return "connection-failed";
        case PeerMessageType::SerialData:
            return "serial-data";
        case PeerMessageType::Changed:
            return "changed";
        case PeerMessageType::ServiceNotFound:
            return "service-not-found";
        case PeerMessageType::CharacteristicNotFound:
            return "characteristic-not-found";
        case PeerMessageType::PeerWrite:
            return "peer-write";
        case PeerMessageType::Paired:
            return "paired";
        case PeerMessageType::Alive:
            return "alive";
        case PeerMessageType::Error:
            return "error";
    }
    // The empty name is the signal for an unknown type: IsServerMessage tests for it, and the
    // reader's errors fall back to the word "message".
    return {};
}

std::string UnknownPeerMessageText(std::uint8_t type) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // High nibble first, then low, so there are two digits even for small values: 0x42 gives "42"
    // and 5 gives "05".
    return std::string("unknown message type 0x") + kDigits[type >> 4] + kDigits[type & 15];
}

// Relies on the client types being numbered without gaps from 0x01 to 0x0A. A client type added
// outside that range would be taken for a server message by IsServerMessage.
bool IsClientMessage(std::uint8_t type) {
    return type >= 0x01 && type <= 0x0A;
}

bool IsServerMessage(std::uint8_t type) {
    return !PeerMessageName(type).empty() && !IsClientMessage(type);
}

// ---- Writer ----

PeerMessageWriter::PeerMessageWriter(PeerMessageType type) {
    buffer_.reserve(64);
    // Four placeholder bytes for the length prefix. The type byte lands at index 4, so PayloadSize
    // starts at 1.
    buffer_.resize(4);
    buffer_.push_back(static_cast<std::uint8_t>(type));
}

PeerMessageWriter& PeerMessageWriter::U8(std::uint8_t v) {
    buffer_.push_back(v);
    return *this;
}

// Low byte first: 0x1234 is stored as 34 12.
PeerMessageWriter& PeerMessageWriter::U16(std::uint16_t v) {
    buffer_.push_back(static_cast<std::uint8_t>(v));
    buffer_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

PeerMessageWriter& PeerMessageWriter::U32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        buffer_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

// Sends the two's complement bits unchanged: -60 becomes 0xFFFFFFC4 and is stored as C4 FF FF FF.
PeerMessageWriter& PeerMessageWriter::I32(std::int32_t v) {
    return U32(static_cast<std::uint32_t>(v));
}

// The size is checked before anything is appended, because a length above 65535 would be cut by
// the cast to u16 and no longer match the bytes that follow.
PeerMessageWriter& PeerMessageWriter::Text(std::string_view v) {
    if (v.size() > 0xFFFF)
        throw PeerProtocolError("text of " + std::to_string(v.size()) + " bytes");
    U16(static_cast<std::uint16_t>(v.size()));
    buffer_.insert(buffer_.end(), v.begin(), v.end());
    return *this;
}

PeerMessageWriter& PeerMessageWriter::Bytes(std::span<const std::uint8_t> v) {
    // Anything this long cannot fit a message; refuse before copying it.
    if (v.size() > PeerProtocol::kMaxMessage) {
        throw PeerProtocolError("message over " + std::to_string(PeerProtocol::kMaxMessage) +
                                " bytes");
    }
    U32(static_cast<std::uint32_t>(v.size()));
    buffer_.insert(buffer_.end(), v.begin(), v.end());
    return *this;
}

// An entry with empty texts takes 2 + 2 + 4 = 8 bytes, the minimum that PeerMessageReader::Devices
// counts on when it reserves.
PeerMessageWriter& PeerMessageWriter::Devices(const std::vector<NearbyDevice>& devices) {
    if (devices.size() > 0xFFFF) throw PeerProtocolError("too many devices");
    U16(static_cast<std::uint16_t>(devices.size()));
    for (const NearbyDevice& d : devices) {
        Text(d.name);
        Text(d.address);
        I32(d.rssi);
    }
    return *this;
}

PeerMessageWriter& PeerMessageWriter::DeviceServices(const std::vector<NearbyDevice>& devices) {
    if (devices.size() > 0xFFFF) throw PeerProtocolError("too many devices");
    U16(static_cast<std::uint16_t>(devices.size()));
    for (const NearbyDevice& d : devices) {
        if (d.services.size() > 0xFFFF) throw PeerProtocolError("too many services");
        U16(static_cast<std::uint16_t>(d.services.size()));
        for (const std::string& uuid : d.services) Text(uuid);
    }
    return *this;
}

// The limit is inclusive: a payload of 65536 bytes passes and one of 65537 throws. Both ways of
// finishing a message call this before they produce output.
void PeerMessageWriter::CheckSize() const {
    if (PayloadSize() > PeerProtocol::kMaxMessage) {
        throw PeerProtocolError("message over " + std::to_string(PeerProtocol::kMaxMessage) +
                                " bytes");
    }
}

// Callable on an rvalue only, because it moves the buffer out and leaves the writer spent; a named
// writer needs std::move first.
std::vector<std::uint8_t> PeerMessageWriter::Finish() && {
    CheckSize();
    const auto n = static_cast<std::uint32_t>(PayloadSize());
    // Overwrites the placeholder with the payload size, low byte first: 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) buffer_[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return std::move(buffer_);
}

// Writes a fresh prefix straight into out and skips the four placeholder bytes, so the writer
// stays unchanged and can be appended again. The size check comes first, so an oversized message
// leaves out as it was.
void PeerMessageWriter::AppendTo(std::vector<std::uint8_t>& out) const {
    CheckSize();
    const auto n = static_cast<std::uint32_t>(PayloadSize());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), buffer_.begin() + 4, buffer_.end());
}

// ---- Reader ----

PeerMessageReader::PeerMessageReader(std::span<const std::uint8_t> payload) : payload_(payload) {
    // The type byte must be there, since pos_ starts behind it. This also keeps payload_.size() -
    // pos_ from wrapping below zero in the later reads.
    if (payload_.empty()) throw PeerProtocolError("empty message");
    type_ = payload_[0];
}

void PeerMessageReader::Truncated() const {
    std::string_view name = PeerMessageName(type_);
    throw PeerProtocolError("truncated " +
                            (name.empty() ? std::string("message") : std::string(name)));
}

// All field reads go through here. Comparing n with what is left, rather than adding it to pos_,
// cannot overflow for a huge n. The returned span points into the caller's payload, which must
// outlive the reader.
std::span<const std::uint8_t> PeerMessageReader::Take(std::size_t n) {
    if (n > payload_.size() - pos_) Truncated();
    auto out = payload_.subspan(pos_, n);
    pos_ += n;
    return out;
}

std::uint8_t PeerMessageReader::U8() {
    return Take(1)[0];
}

std::uint16_t PeerMessageReader::U16() {
    auto b = Take(2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// The bytes are widened to 32 bits before shifting, so a high top byte is not shifted into the
// sign of an int.
std::uint32_t PeerMessageReader::U32() {
    auto b = Take(4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::int32_t PeerMessageReader::I32() {
    return static_cast<std::int32_t>(U32());
}

// The length is read first and moves pos_ past itself, then Take consumes that many bytes. A
// length of 0 gives an empty string.
std::string PeerMessageReader::Text() {
    auto b = Take(U16());
    return std::string(b.begin(), b.end());
}

std::vector<std::uint8_t> PeerMessageReader::Bytes() {
    // Take checks the length against what is really there, so a lying prefix allocates nothing.
    auto b = Take(U32());
    return {b.begin(), b.end()};
}

std::vector<NearbyDevice> PeerMessageReader::Devices() {
    // The count is only a claim. If it says 65535 and 80 bytes are left, room is reserved for 10
    // entries and the loop throws once the bytes run out.
    const std::uint16_t n = U16();
    std::vector<NearbyDevice> out;
    // Each entry takes at least 8 bytes; a count beyond that is a lie caught by the reads below.
    out.reserve(std::min<std::size_t>(n, (payload_.size() - pos_) / 8));
    for (std::uint16_t i = 0; i < n; ++i) {
        NearbyDevice d;
        d.name = Text();
        d.address = Text();
        d.rssi = I32();
        out.push_back(std::move(d));
    }
    return out;
}

void PeerMessageReader::OptionalDeviceServices(std::vector<NearbyDevice>& devices) {
    // A message that ends here came without services; the devices keep what they had.
    if (pos_ == payload_.size()) return;
    const std::uint16_t n = U16();
    // Services are matched to devices by position alone, so a differing count would leave no way
    // to tell whose they are.
    if (n != devices.size()) {
        throw PeerProtocolError("services of " + std::to_string(n) + " devices after a list of " +
                                std::to_string(devices.size()));
    }
    for (NearbyDevice& d : devices) {
        const std::uint16_t count = U16();
        d.services.clear();
        // Each UUID text takes at least its 2-byte length; a count beyond that is a lie caught
        // by the reads below.
        d.services.reserve(std::min<std::size_t>(count, (payload_.size() - pos_) / 2));
        for (std::uint16_t i = 0; i < count; ++i) d.services.push_back(Text());
    }
}

// To be called after the last field. It rejects a message longer than its type calls for, which
// the single reads cannot notice.
void PeerMessageReader::Finish() const {
    if (pos_ != payload_.size()) {
        std::string_view name = PeerMessageName(type_);
        throw PeerProtocolError(std::to_string(payload_.size() - pos_) + " stray bytes after " +
                                (name.empty() ? std::string("message") : std::string(name)));
    }
}

// ---- Assembler ----

std::size_t PeerFrameAssembler::Feed(std::span<const std::uint8_t> bytes) {
    std::size_t used = 0;
    // Stops as soon as one message is complete. Given 10 bytes that start with a prefix of 3, it
    // takes 4 + 3 and returns 7; the other 3 wait until Next has been called.
    while (used < bytes.size() && !ready_) {
        // The prefix is gathered byte by byte, as a read from the stream may end in the middle of
        // it.
        if (header_.size() < 4) {
            header_.push_back(bytes[used++]);
            if (header_.size() < 4) continue;
            expected_ = static_cast<std::size_t>(header_[0]) |
                        (static_cast<std::size_t>(header_[1]) << 8) |
                        (static_cast<std::size_t>(header_[2]) << 16) |
                        (static_cast<std::size_t>(header_[3]) << 24);
            if (expected_ == 0) throw PeerProtocolError("empty message");
            if (expected_ > max_) {
                throw PeerProtocolError("oversized message (" + std::to_string(expected_) +
                                        " bytes)");
            }
            body_.clear();
            body_.reserve(expected_);
            continue;
        }
        // Takes the smaller of what the message still needs and what has arrived, so bytes of the
        // following message never enter this body.
        const std::size_t n = std::min(expected_ - body_.size(), bytes.size() - used);
        body_.insert(body_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(used),
                     bytes.begin() + static_cast<std::ptrdiff_t>(used + n));
        used += n;
        if (body_.size() == expected_) ready_ = true;
    }
    return used;
}

// Clearing the header makes Feed expect a new prefix. The moved-from body is empty, so Pending
// drops to 0 once a message is taken.
std::optional<std::vector<std::uint8_t>> PeerFrameAssembler::Next() {
    if (!ready_) return std::nullopt;
    ready_ = false;
    header_.clear();
    expected_ = 0;
    return std::move(body_);
}

}  // namespace Tarnivo
