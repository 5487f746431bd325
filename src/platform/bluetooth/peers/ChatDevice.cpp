/*
 * Simulates Low-Energy peers that talk in text lines. Bytes from the serial stream and writes to
 * the serial characteristic meet in OnSerial, which gathers them into lines; OnLine picks the
 * answer and SendLine sends it both ways. OnConnected resets the partial line and skips stale
 * scheduled values, and Advance then sends what falls due. SerialModule adds a periodic counter
 * line and two more services, handing the rest to its base.
 */
#include "platform/bluetooth/peers/ChatDevice.h"

#include "platform/bluetooth/AsciiText.h"

namespace Tarnivo {

namespace {
constexpr std::size_t kMaxReceivedLines = 256;

// The tables' UUIDs as values, for matching without text.
constexpr Uuid kSerialServiceId = Uuid::Parse(ChatDevice::kSerialService).value();
// Parsed at compile time, so a malformed UUID constant stops the build instead of failing in a
// run.
constexpr Uuid kSerialCharacteristicId = Uuid::Parse(ChatDevice::kSerialCharacteristic).value();
constexpr Uuid kLedCharacteristicId = Uuid::Parse(SerialModule::kLedCharacteristic).value();
constexpr Uuid kModelCharacteristicId = Uuid::Parse(SerialModule::kModelCharacteristic).value();
}  // namespace

ChatDevice::ChatDevice(std::string name, std::string address, int rssi)
    : VirtualPeer(std::move(name), std::move(address), PeerKind::LowEnergy, rssi) {
    AddService(kSerialService, {{kSerialCharacteristic, true, true, true}});
}

// Entries must be in time order, since both loops over them stop at the first one not yet due.
// Replacing the schedule starts again from its first entry.
void ChatDevice::ScheduleNotifies(std::vector<ScheduledNotify> notifies) {
    notifies_ = std::move(notifies);
    nextNotify_ = 0;
}

void ChatDevice::OnConnected(double t, PeerOutput&) {
    // Half a line from an earlier connection must not join the first line of this one. The
    // received lines and replies are kept.
    line_.clear();
    overlong_ = false;
    // What fell due while nobody listened is gone; what falls due now goes out with Advance.
    while (nextNotify_ < notifies_.size() && notifies_[nextNotify_].first < t - kTimeSlack) {
        ++nextNotify_;
    }
}

void ChatDevice::Advance(double t, PeerOutput& out) {
    // A late call catches up by sending every entry now due, in order; the index moves on, so none
    // is sent twice.
    for (; nextNotify_ < notifies_.size() && notifies_[nextNotify_].first <= t + kTimeSlack;
         ++nextNotify_) {
        out.Notify(kSerialServiceId, kSerialCharacteristicId, notifies_[nextNotify_].second);
    }
}

void ChatDevice::SendLine(const std::string& line, PeerOutput& out) {
    std::vector<std::uint8_t> bytes = AsciiBytes(line);
    bytes.push_back('\n');
    // The notification must come first, because the next call moves the bytes away.
    out.Notify(kSerialServiceId, kSerialCharacteristicId, bytes);
    out.SendSerial(std::move(bytes));
}

void ChatDevice::OnLine(double, const std::string& line, PeerOutput& out) {
    if (received_.size() >= kMaxReceivedLines) received_.erase(received_.begin());
    received_.push_back(line);
    // The match is exact, case and spaces included; an unlisted line, even an empty one, is
    // echoed.
    auto it = replies_.find(line);
    SendLine(it != replies_.end() ? it->second : line, out);
}

void ChatDevice::OnSerial(double t, std::span<const std::uint8_t> bytes, PeerOutput& out) {
    for (std::uint8_t b : bytes) {
        if (b == '\n') {
            if (!overlong_) {
                // Accepts "\r\n" too. If "hi\r" and then "\nyo" arrive, OnLine gets "hi", and "yo"
                // waits for its newline.
                if (!line_.empty() && line_.back() == '\r') line_.pop_back();
                OnLine(t, line_, out);
            }
            line_.clear();
            overlong_ = false;
        } else if (line_.size() >= kMaxLine) {
            // The start of the line stays buffered until the newline, which then discards it
            // without an answer. A line of exactly kMaxLine bytes still passes, a trailing "\r"
            // counted.
            overlong_ = true;
        } else {
            line_.push_back(static_cast<char>(b));
        }
    }
}

void ChatDevice::OnWrite(double t, const PeerService&, const PeerCharacteristic& ch,
                         std::span<const std::uint8_t> bytes, PeerOutput& out) {
    // Writing the serial characteristic is the same as sending on the serial stream.
    if (ch.key == kSerialCharacteristicId) OnSerial(t, bytes, out);
}

SerialModule::SerialModule() : ChatDevice(kName, "A4:C1:38:0E:5D:21", -52) {
    AddService(kLedService, {{kLedCharacteristic, true, true, false}});
    AddService(kInfoService, {{kModelCharacteristic, true, false, false}});
}

void SerialModule::OnConnected(double t, PeerOutput& out) {
    ChatDevice::OnConnected(t, out);
    // Ticks count from this connection, but counter_ is not reset, so the numbering carries on
    // after a reconnect.
    ticker_.Restart(t);
}

void SerialModule::OnWrite(double t, const PeerService& service, const PeerCharacteristic& ch,
                           std::span<const std::uint8_t> bytes, PeerOutput& out) {
    if (ch.key == kLedCharacteristicId) {
        ledText_ = AsciiText(bytes);
        // Returns before the base class, so LED text is stored and never treated as chat input.
        return;
    }
    ChatDevice::OnWrite(t, service, ch, bytes, out);
}

std::optional<std::vector<std::uint8_t>> SerialModule::OnRead(double, const PeerService&,
                                                              const PeerCharacteristic& ch) {
    if (ch.key == kModelCharacteristicId) return AsciiBytes(kName);
    if (ch.key == kLedCharacteristicId) return AsciiBytes(ledText_);
    // Other characteristics, the serial one included, give no value to read.
    return std::nullopt;
}

void SerialModule::Advance(double t, PeerOutput& out) {
    ChatDevice::Advance(t, out);
    // Sends one line per due tick, so a long step yields several. Scheduled values go out before
    // them.
    for (std::size_t i = ticker_.Due(t).size(); i > 0; --i) {
        SendLine(std::string(kName) + " " + std::to_string(++counter_), out);
    }
}

}  // namespace Tarnivo
