// The package's own framings of serial links: pass-through (each chunk is a message), terminator,
// fixed length and length-prefixed (wire form in docs/framing.md). Every buffer is bounded; a
// message that overflows or arrives broken is dropped with a warning and the stream resyncs.
// Depends on StreamFramer and the log only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bluetooth/StreamFramer.h"

namespace Tarnivo {

// Every received chunk is one message; outgoing bytes go unchanged. The default of a link.
class PassThroughFraming : public StreamFramer {
  public:
    void HandleReceived(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> FormatOutgoing(std::span<const std::uint8_t> message) override;
};

// Messages end with a terminator text (one or more bytes), which is not part of the message.
class TerminatorFraming : public StreamFramer {
  public:
    // Longest message buffered; a longer one is dropped up to its terminator.
    static constexpr std::size_t kMaxMessage = 64 * 1024;

    // appendOnSend: the terminator is added to every outgoing message. Throws BluetoothError on
    // an empty terminator.
    TerminatorFraming(std::string terminator, bool appendOnSend);

    void HandleReceived(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> FormatOutgoing(std::span<const std::uint8_t> message) override;
    void Reset() override;

  private:
    std::string terminator_;
    bool append_;
    std::vector<std::uint8_t> buffer_;
    bool overflowed_ = false;
};

// Every `length` received bytes are one message; outgoing bytes go unchanged.
class FixedLengthFraming : public StreamFramer {
  public:
    // Throws BluetoothError unless 1 <= length <= LengthFraming::kMaxMessage.
    explicit FixedLengthFraming(std::size_t length);

    void HandleReceived(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> FormatOutgoing(std::span<const std::uint8_t> message) override;
    void Reset() override;

  private:
    std::size_t length_;
    std::vector<std::uint8_t> buffer_;
};

// STX (0x02), the payload length as two bytes big-endian, the payload, ETX (0x03).
class LengthFraming : public StreamFramer {
  public:
    static constexpr std::uint8_t kStart = 0x02;
    static constexpr std::uint8_t kEnd = 0x03;
    // Largest payload; longer outgoing messages are refused, longer incoming ones dropped.
    static constexpr std::size_t kMaxMessage = 4096;

    // The wire bytes of one message; throws BluetoothError when it exceeds kMaxMessage.
    static std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> message);

    void HandleReceived(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> FormatOutgoing(std::span<const std::uint8_t> message) override;
    void Reset() override;

  private:
    // Cuts whole frames off the front of buffer_; stops when it needs more bytes.
    void Drain();

    std::vector<std::uint8_t> buffer_;
    std::size_t skipped_ = 0;
};

}  // namespace Tarnivo
