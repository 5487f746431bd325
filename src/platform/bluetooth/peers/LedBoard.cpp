/*
 * Simulates a Classic board driven by bytes on a serial stream. OnSerial buffers input and sorts
 * it into length-framed pin commands, single-byte LED commands and text lines, which it echoes;
 * HandleFrame carries out the framed ones. OnConnected clears partial input and skips stale
 * scheduled sends, while pin and LED states survive a reconnect. Advance sends the scheduled bytes
 * in time order.
 */
#include "platform/bluetooth/peers/LedBoard.h"

#include "platform/bluetooth/Framings.h"

namespace Tarnivo {

LedBoard::LedBoard() : VirtualPeer(kName, "98:D3:31:F5:2B:10", PeerKind::Classic, -64) {
    Paired().SetConstant(true);
}

bool LedBoard::PinOn(int pin) const {
    // The range test comes first, so an unknown pin gives false without indexing the array.
    return pin >= 2 && pin <= 7 && pins_[static_cast<std::size_t>(pin)];
}

void LedBoard::ScheduleSends(std::vector<ScheduledSend> sends) {
    // Must be sorted by time, because sending and skipping both stop at the first entry still
    // ahead.
    sends_ = std::move(sends);
    nextSend_ = 0;
}

void LedBoard::OnConnected(double t, PeerOutput&) {
    pending_.clear();
    line_.clear();
    overlong_ = false;
    // What fell due while nobody listened is gone; what falls due now goes out with Advance.
    while (nextSend_ < sends_.size() && sends_[nextSend_].first < t - kTimeSlack) ++nextSend_;
}

void LedBoard::Advance(double t, PeerOutput& out) {
    for (; nextSend_ < sends_.size() && sends_[nextSend_].first <= t + kTimeSlack; ++nextSend_) {
        out.SendSerial(sends_[nextSend_].second);
    }
}

void LedBoard::HandleFrame(std::span<const std::uint8_t> payload, PeerOutput& out) {
    // A payload of 'E' and 5 switches pin 5 on and answers 'S', 'E', 5; 'D' switches it off. Other
    // payloads get no answer.
    if (payload.size() != 2 || (payload[0] != 'E' && payload[0] != 'D')) return;
    const std::uint8_t pin = payload[1];
    const bool on = payload[0] == 'E';
    if (pin >= 2 && pin <= 7) pins_[pin] = on;
    // The echo goes back whatever the pin, as the board's firmware does; the sample filters.
    const std::uint8_t echo[] = {'S', payload[0], pin};
    out.SendSerial(LengthFraming::Encode(echo));
}

void LedBoard::OnSerial(double, std::span<const std::uint8_t> bytes, PeerOutput& out) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        const std::uint8_t b = pending_[pos];
        // Counts as a frame start only at the beginning of a line; inside text the same byte is
        // plain data.
        if (b == LengthFraming::kStart && line_.empty()) {
            // A length-framed command: wait for the whole frame, or drop a broken one.
            if (pending_.size() - pos < 3) break;
            // High byte first: 0x00 0x02 means 2 payload bytes, so the whole frame takes 6 with
            // its start, length and end bytes.
            const std::size_t length = (std::size_t{pending_[pos + 1]} << 8) | pending_[pos + 2];
            if (length > LengthFraming::kMaxMessage) {
                // Drops only the start byte, so what follows is read again and may hold a valid
                // command.
                ++pos;
                continue;
            }
            // Leaves the partial frame in pending_ for the next call to complete.
            if (pending_.size() - pos < length + 4) break;
            if (pending_[pos + 3 + length] == LengthFraming::kEnd) {
                HandleFrame({pending_.data() + pos + 3, length}, out);
                pos += length + 4;
            } else {
                ++pos;
            }
            continue;
        }
        ++pos;
        // Acts at once, without a newline, but only at the start of a line: "10" is two commands,
        // while "a1" is text.
        if (line_.empty() && (b == '1' || b == '0')) {
            led_ = b == '1';
            out.SendSerial({b});
            continue;
        }
        if (line_.empty() && (b == 'O' || b == 'F')) {
            led_ = b == 'O';
            out.SendSerial({static_cast<std::uint8_t>(led_ ? '1' : '0'), '\n'});
            continue;
        }
        if (b == '\n' || b == '\r') {
            // An empty line gets no echo, so "\r\n" answers once, not twice.
            if (!line_.empty() && !overlong_) {
                std::vector<std::uint8_t> echo(line_.begin(), line_.end());
                echo.push_back('\n');
                out.SendSerial(std::move(echo));
            }
            line_.clear();
            overlong_ = false;
            continue;
        }
        if (line_.size() >= kMaxLine) {
            // line_ stays full until the line ends, so bytes in the dropped remainder cannot be
            // taken for commands.
            overlong_ = true;
            continue;
        }
        line_.push_back(static_cast<char>(b));
    }
    // Removes only what was used, and after the loop, since HandleFrame reads its payload straight
    // from this buffer.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace Tarnivo
