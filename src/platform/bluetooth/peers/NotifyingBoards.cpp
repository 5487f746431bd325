/*
 * Runs two Low-Energy peers on one pattern: the constructor registers the service, connecting
 * restarts a one-second ticker, and Advance turns each tick that has come due into one
 * notification. Reads answer from current state and change nothing. Writes send nothing back: one
 * peer stores them as text, the other checks them for a single command.
 */
#include "platform/bluetooth/peers/NotifyingBoards.h"

#include <algorithm>
#include <cmath>

#include "platform/bluetooth/AsciiText.h"

namespace Tarnivo {

namespace {

// The tables' UUIDs as values, for matching without text.
constexpr Uuid kPiServiceId = Uuid::Parse(PiBoard::kService).value();
constexpr Uuid kPiCharacteristicId = Uuid::Parse(PiBoard::kCharacteristic).value();
constexpr Uuid kHeartRateId = Uuid::Parse(HeartRatePhone::kService).value();
constexpr Uuid kMeasurementId = Uuid::Parse(HeartRatePhone::kMeasurement).value();
constexpr Uuid kSensorLocationId = Uuid::Parse(HeartRatePhone::kSensorLocation).value();
constexpr Uuid kControlPointId = Uuid::Parse(HeartRatePhone::kControlPoint).value();

}  // namespace

PiBoard::PiBoard() : VirtualPeer(kName, "DC:A6:32:4B:90:07", PeerKind::LowEnergy, -70) {
    AddService(kService, {{kCharacteristic, true, true, true}});
}

void PiBoard::OnConnected(double t, PeerOutput&) {
    // Only the ticker restarts; counter_ runs on, so a second connection continues the numbering.
    ticker_.Restart(t);
}

void PiBoard::OnWrite(double, const PeerService&, const PeerCharacteristic&,
                      std::span<const std::uint8_t> bytes, PeerOutput&) {
    // Dropping the oldest text before appending keeps the list at 256 entries at most.
    if (written_.size() >= 256) written_.erase(written_.begin());
    written_.push_back(AsciiText(bytes));
}

std::optional<std::vector<std::uint8_t>> PiBoard::OnRead(double, const PeerService&,
                                                         const PeerCharacteristic&) {
    return AsciiBytes("pi " + std::to_string(counter_));
}

void PiBoard::Advance(double t, PeerOutput& out) {
    // Only the number of due ticks matters: with counter_ at 4 and three ticks due, this sends "pi
    // 5", "pi 6" and "pi 7", and a read then gives "pi 7".
    for (std::size_t i = ticker_.Due(t).size(); i > 0; --i) {
        out.Notify(kPiServiceId, kPiCharacteristicId,
                   AsciiBytes("pi " + std::to_string(++counter_)));
    }
}

HeartRatePhone::HeartRatePhone()
    : VirtualPeer(kName, "5C:E8:83:3D:A1:6F", PeerKind::LowEnergy, -76) {
    AddService(kService, {
                             {kMeasurement, false, false, true},
                             {kSensorLocation, true, false, false},
                             {kControlPoint, false, true, false},
                         });
}

int HeartRatePhone::BeatsAt(double t) {
    // One swing takes 20π, about 63 seconds: 72 at t = 0, 79 at t = 10 (8 · sin 1 = 6.7, rounded
    // to 7).
    return 72 + static_cast<int>(std::lround(8.0 * std::sin(t / 10.0)));
}

int HeartRatePhone::RateAt(double t) const {
    return heartRate_.At(t).value_or(BeatsAt(t));
}

std::vector<std::uint8_t> HeartRatePhone::Measurement(int beatsPerMinute) {
    const auto bpm = static_cast<unsigned>(std::clamp(beatsPerMinute, 0, kMaxBeats));
    // Clamping first keeps a negative rate from wrapping. 72 becomes 00 48; 300 (0x12C) needs the
    // wide form 01 2C 01.
    if (bpm <= 0xFF) return {0x00, static_cast<std::uint8_t>(bpm)};
    return {0x01, static_cast<std::uint8_t>(bpm & 0xFF), static_cast<std::uint8_t>(bpm >> 8)};
}

void HeartRatePhone::OnConnected(double t, PeerOutput&) {
    ticker_.Restart(t);
}

void HeartRatePhone::OnWrite(double, const PeerService&, const PeerCharacteristic& ch,
                             std::span<const std::uint8_t> bytes, PeerOutput&) {
    if (ch.key == kControlPointId && bytes.size() == 1 && bytes[0] == 0x01) ++resets_;
}

std::optional<std::vector<std::uint8_t>> HeartRatePhone::OnRead(double, const PeerService&,
                                                                const PeerCharacteristic& ch) {
    // Body sensor location 0x02: wrist.
    if (ch.key == kSensorLocationId) return std::vector<std::uint8_t>{0x02};
    return std::nullopt;
}

void HeartRatePhone::Advance(double t, PeerOutput& out) {
    for (double tick : ticker_.Due(t))
        out.Notify(kHeartRateId, kMeasurementId, Measurement(RateAt(tick)));
}

}  // namespace Tarnivo
