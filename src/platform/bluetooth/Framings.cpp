/*
 * Cuts a received byte stream into messages and formats outgoing ones, one strategy per class.
 * Received chunks may split or join messages anywhere, so the terminator, fixed-length and
 * length-prefixed framers hold unfinished bytes in buffer_ between HandleReceived calls and pass
 * each complete message to RaiseDataReceived; pass-through holds nothing. Reset discards what is
 * buffered, so the next bytes are read as the start of a message. FormatOutgoing returns the bytes
 * to send and touches no receive state.
 */
#include "platform/bluetooth/Framings.h"

#include <algorithm>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/log/Log.h"

namespace Tarnivo {

void PassThroughFraming::HandleReceived(std::span<const std::uint8_t> bytes) {
    RaiseDataReceived({bytes.begin(), bytes.end()});
}

std::vector<std::uint8_t> PassThroughFraming::FormatOutgoing(
    std::span<const std::uint8_t> message) {
    return {message.begin(), message.end()};
}

TerminatorFraming::TerminatorFraming(std::string terminator, bool appendOnSend)
    : terminator_(std::move(terminator)), append_(appendOnSend) {
    if (terminator_.empty()) throw BluetoothError("The terminator of a framing cannot be empty");
}

// Compares the buffer's tail with the terminator after every byte, so one split over two chunks is
// still found: with "\r\n", the chunks "AB\r" and "\nC" raise "AB" and leave "C" buffered.
void TerminatorFraming::HandleReceived(std::span<const std::uint8_t> bytes) {
    const std::size_t n = terminator_.size();
    for (std::uint8_t b : bytes) {
        buffer_.push_back(b);
        if (buffer_.size() >= n &&
            std::equal(terminator_.begin(), terminator_.end(), buffer_.end() - n,
                       [](char t, std::uint8_t c) { return static_cast<std::uint8_t>(t) == c; })) {
            buffer_.resize(buffer_.size() - n);
            // This terminator ends an overlong message. The buffer holds only its remainder, so
            // nothing is raised, and the next message is collected normally.
            if (overflowed_) {
                overflowed_ = false;
            } else {
                RaiseDataReceived(std::move(buffer_));
            }
            // A moved-from vector has an unspecified content; clearing makes it empty for certain.
            buffer_.clear();
            continue;
        }
        // The terminator can start no earlier than n - 1 bytes from the end, so beyond
        // kMaxMessage + n - 1 bytes the message is too long. Keep the tail that may be the start
        // of a terminator, so a split terminator is found.
        if (buffer_.size() > kMaxMessage + n - 1) {
            // The buffer can fill up again within the same message, so the flag also limits the
            // warning to one per message.
            if (!overflowed_) {
                Log::Warning("Bluetooth: dropped a message longer than " +
                             std::to_string(kMaxMessage) + " bytes without its terminator");
            }
            overflowed_ = true;
            buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(n - 1));
        }
    }
}

std::vector<std::uint8_t> TerminatorFraming::FormatOutgoing(std::span<const std::uint8_t> message) {
    std::vector<std::uint8_t> out(message.begin(), message.end());
    if (append_) out.insert(out.end(), terminator_.begin(), terminator_.end());
    return out;
}

void TerminatorFraming::Reset() {
    buffer_.clear();
    overflowed_ = false;
}

FixedLengthFraming::FixedLengthFraming(std::size_t length) : length_(length) {
    if (length == 0 || length > LengthFraming::kMaxMessage) {
        throw BluetoothError("A fixed-length framing needs 1 to " +
                             std::to_string(LengthFraming::kMaxMessage) + " bytes, not " +
                             std::to_string(length));
    }
}

// With length 4, chunks of 3 and 6 bytes raise two messages and leave one byte waiting.
void FixedLengthFraming::HandleReceived(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        buffer_.push_back(b);
        if (buffer_.size() == length_) {
            RaiseDataReceived(std::move(buffer_));
            buffer_.clear();
        }
    }
}

std::vector<std::uint8_t> FixedLengthFraming::FormatOutgoing(
    std::span<const std::uint8_t> message) {
    return {message.begin(), message.end()};
}

void FixedLengthFraming::Reset() {
    buffer_.clear();
}

std::vector<std::uint8_t> LengthFraming::Encode(std::span<const std::uint8_t> message) {
    if (message.size() > kMaxMessage) {
        throw BluetoothError("Message of " + std::to_string(message.size()) +
                             " bytes is longer than the framing's limit of " +
                             std::to_string(kMaxMessage));
    }
    std::vector<std::uint8_t> out;
    out.reserve(message.size() + 4);
    out.push_back(kStart);
    // kMaxMessage fits in two bytes, so no high bits are lost: 300 bytes gives 0x01, 0x2C.
    out.push_back(static_cast<std::uint8_t>(message.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(message.size() & 0xFF));
    out.insert(out.end(), message.begin(), message.end());
    out.push_back(kEnd);
    return out;
}

std::vector<std::uint8_t> LengthFraming::FormatOutgoing(std::span<const std::uint8_t> message) {
    return Encode(message);
}

void LengthFraming::HandleReceived(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    Drain();
}

// Walks pos over the buffer and erases the consumed part once at the end. Both breaks leave pos on
// the start byte of an incomplete frame, so that frame stays buffered and is parsed again from its
// start when more bytes come.
void LengthFraming::Drain() {
    std::size_t pos = 0;
    auto warnSkipped = [this] {
        if (skipped_ > 0) {
            Log::Warning("Bluetooth: skipped " + std::to_string(skipped_) +
                         " bytes outside any frame");
            skipped_ = 0;
        }
    };
    while (pos < buffer_.size()) {
        if (buffer_[pos] != kStart) {
            ++skipped_;
            ++pos;
            continue;
        }
        // The length can be read only once the start byte and both length bytes are there.
        if (buffer_.size() - pos < 3) break;
        const std::size_t length = (std::size_t{buffer_[pos + 1]} << 8) | buffer_[pos + 2];
        // Checked before waiting for the payload; otherwise a corrupt length could hold up the
        // stream for as many as 65535 bytes.
        if (length > kMaxMessage) {
            warnSkipped();
            Log::Warning("Bluetooth: dropped an oversized frame (" + std::to_string(length) +
                         " bytes)");
            ++pos;  // resynchronise on the next start byte
            continue;
        }
        // Four bytes surround the payload, so a length of 5 needs 9 bytes, with the end byte at
        // pos + 8.
        if (buffer_.size() - pos < length + 4) break;
        if (buffer_[pos + 3 + length] != kEnd) {
            warnSkipped();
            Log::Warning("Bluetooth: dropped a truncated frame");
            // Steps over the start byte alone, because a real frame may begin inside the bytes
            // this one claimed.
            ++pos;
            continue;
        }
        warnSkipped();
        auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos + 3);
        RaiseDataReceived({begin, begin + static_cast<std::ptrdiff_t>(length)});
        pos += length + 4;
    }
    warnSkipped();
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
}

void LengthFraming::Reset() {
    // After Drain, anything left in the buffer is the beginning of an unfinished frame.
    if (!buffer_.empty()) {
        Log::Warning("Bluetooth: dropped a truncated frame (" + std::to_string(buffer_.size()) +
                     " bytes) at the end of the stream");
    }
    buffer_.clear();
    skipped_ = 0;
}

}  // namespace Tarnivo
