// The peer protocol between the TCP radio and the peer server: message types, limits, and the
// codec (a writer that frames one message, a bounds-checked reader, and an assembler that cuts a
// byte stream into messages). Written down in docs/peer-protocol.md. No sockets, no threads; a
// reader never trusts a length from the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bluetooth/GattTypes.h"

namespace Tarnivo {

struct PeerProtocol {
    // The version this side speaks; the hello carries it. A server also serves clients of every
    // version from kOldestVersion on, each in its own version (the welcome names it).
    static constexpr std::uint16_t kVersion = 2;
    static constexpr std::uint16_t kOldestVersion = 1;
    // The first four bytes of every hello.
    static constexpr std::string_view kMagic = "TRNP";
    // The port of a server address written without one.
    static constexpr std::uint16_t kDefaultPort = 47800;
    // Largest payload of one message (the length prefix not counted), both directions.
    static constexpr std::size_t kMaxMessage = 64 * 1024;
    // Serial bytes carried by one message; longer streams go in several.
    static constexpr std::size_t kMaxSerialChunk = 60000;
};

enum class PeerMessageType : std::uint8_t {
    // Client to server.
    Hello = 0x01,
    Scan = 0x02,
    Connect = 0x03,
    Disconnect = 0x04,
    Serial = 0x05,
    Subscribe = 0x06,
    SubscribeService = 0x07,
    Write = 0x08,
    Read = 0x09,
    KeepAlive = 0x0A,  // version 2
    // Server to client.
    Welcome = 0x81,
    ScanEnded = 0x82,
    Connected = 0x83,
    ConnectionFailed = 0x84,
    SerialData = 0x85,
    Changed = 0x86,
    ServiceNotFound = 0x87,
    CharacteristicNotFound = 0x88,
    PeerWrite = 0x89,
    Paired = 0x8A,
    Alive = 0x8B,  // version 2: the answer to a keep-alive
    Error = 0x8F,
};

// The message's name in docs and log lines ("connect", "changed"); empty for an unknown type.
std::string_view PeerMessageName(std::uint8_t type);
// "unknown message type 0x42": how both ends name a type byte they do not know.
std::string UnknownPeerMessageText(std::uint8_t type);
// Whether a client may send this type (false for server messages and unknown types).
bool IsClientMessage(std::uint8_t type);
bool IsServerMessage(std::uint8_t type);

// A message that breaks the protocol; what() fits a log line ("truncated connect").
class PeerProtocolError : public std::runtime_error {
  public:
    explicit PeerProtocolError(const std::string& what) : std::runtime_error(what) {}
};

// Builds one framed message: the u32 length prefix, the type byte and the fields, little-endian.
class PeerMessageWriter {
  public:
    explicit PeerMessageWriter(PeerMessageType type);
    PeerMessageWriter& U8(std::uint8_t v);
    PeerMessageWriter& U16(std::uint16_t v);
    PeerMessageWriter& U32(std::uint32_t v);
    PeerMessageWriter& I32(std::int32_t v);
    // u16 length, then the bytes. Throws PeerProtocolError beyond 65535 bytes.
    PeerMessageWriter& Text(std::string_view v);
    // u32 length, then the bytes.
    PeerMessageWriter& Bytes(std::span<const std::uint8_t> v);
    // u16 count, then name, address (texts) and rssi (i32) of each.
    PeerMessageWriter& Devices(const std::vector<NearbyDevice>& devices);
    // The advertised services of the same devices, in the same order: u16 count (the devices'),
    // then per device u16 count and that many service UUID texts. Optional at the end of a
    // scan-ended message: a reader of a message without it takes no services.
    PeerMessageWriter& DeviceServices(const std::vector<NearbyDevice>& devices);
    // The payload size so far (type byte and fields).
    std::size_t PayloadSize() const { return buffer_.size() - 4; }
    // The framed message. Throws PeerProtocolError when the payload is over kMaxMessage.
    std::vector<std::uint8_t> Finish() &&;
    // Appends the framed message to out (same checks as Finish).
    void AppendTo(std::vector<std::uint8_t>& out) const;

  private:
    void CheckSize() const;
    std::vector<std::uint8_t> buffer_;
};

// Reads the fields of one payload (the type byte first). Every read checks the bounds and throws
// PeerProtocolError("truncated NAME") past the end; Finish throws on bytes left over.
class PeerMessageReader {
  public:
    explicit PeerMessageReader(std::span<const std::uint8_t> payload);
    std::uint8_t Type() const { return type_; }
    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::int32_t I32();
    std::string Text();
    std::vector<std::uint8_t> Bytes();
    std::vector<NearbyDevice> Devices();
    // Reads what DeviceServices wrote into these devices when the payload goes on; nothing when
    // it has ended. Throws PeerProtocolError when its count is not the devices'.
    void OptionalDeviceServices(std::vector<NearbyDevice>& devices);
    void Finish() const;

  private:
    std::span<const std::uint8_t> Take(std::size_t n);
    [[noreturn]] void Truncated() const;

    std::span<const std::uint8_t> payload_;
    std::size_t pos_ = 1;
    std::uint8_t type_ = 0;
};

// Cuts a received byte stream into payloads. Holds at most one message plus its prefix; a prefix
// announcing an empty or oversized message throws PeerProtocolError before any of it is buffered.
class PeerFrameAssembler {
  public:
    explicit PeerFrameAssembler(std::size_t maxMessage = PeerProtocol::kMaxMessage)
        : max_(maxMessage) {}
    // Takes received bytes; returns how many it took (it stops at a full message, so the caller
    // feeds the rest after taking that message with Next).
    std::size_t Feed(std::span<const std::uint8_t> bytes);
    // The next complete payload, or nullopt until more bytes come.
    std::optional<std::vector<std::uint8_t>> Next();
    // Bytes of an unfinished message held.
    std::size_t Pending() const { return header_.size() + body_.size(); }

  private:
    std::size_t max_;
    std::vector<std::uint8_t> header_;
    std::vector<std::uint8_t> body_;
    std::size_t expected_ = 0;  // body length once the header is complete
    bool ready_ = false;
};

}  // namespace Tarnivo
