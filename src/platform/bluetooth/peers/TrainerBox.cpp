/*
 * Plays the trainer's sensor box in game time: scripted timelines, or a pedalled speed set from
 * elsewhere, feed both reads and notifications, while client writes change the friction and mode
 * state and are recorded. Connecting starts the tick schedule and takes the current battery level
 * as the baseline; Advance then sends speed on each due tick and battery on change. Only the
 * pedalled speed is atomic, so the other state relies on the host serialising its calls.
 */
#include "platform/bluetooth/peers/TrainerBox.h"

#include <array>
#include <charconv>

#include "platform/bluetooth/AsciiText.h"

namespace Tarnivo {

namespace {

// The table's UUIDs as values, for matching without text.
constexpr Uuid kServiceId = Uuid::Parse(TrainerBox::kService).value();
constexpr Uuid kSpeedId = Uuid::Parse(TrainerBox::kSpeed).value();
constexpr Uuid kFrictionId = Uuid::Parse(TrainerBox::kFriction).value();
constexpr Uuid kVibrationId = Uuid::Parse(TrainerBox::kVibration).value();
constexpr Uuid kBatteryId = Uuid::Parse(TrainerBox::kBattery).value();

}  // namespace

TrainerBox::TrainerBox() : VirtualPeer(kName, "24:6F:28:1A:7C:E2", PeerKind::LowEnergy, -58) {
    AddService(kService, {
                             {kSpeed, true, false, true},
                             {kFriction, true, true, false},
                             {kVibration, true, true, false},
                             {kBattery, true, false, true},
                         });
}

void TrainerBox::SetNotifyHz(double hz) {
    // A rate of 4 gives a period of 0.25 s. Zero or less gives period 0, for which the ticker
    // yields no ticks, so speed notifications stop while battery changes still go out.
    ticker_.SetPeriod(hz > 0 ? 1.0 / hz : 0);
}

void TrainerBox::SetPedalledSpeed(std::optional<std::int32_t> speed) {
    // Value before flag: a thread that sees the override switch on must not pick up an older
    // speed.
    pedalledSpeed_.store(speed.value_or(0));
    pedalled_.store(speed.has_value());
}

std::int32_t TrainerBox::SpeedAt(double t) const {
    return pedalled_.load() ? pedalledSpeed_.load() : speed_.At(t);
}

namespace {

// Shifting the unsigned form gives the two's complement bytes, lowest first: 300 becomes 2C 01 00
// 00 and -2 becomes FE FF FF FF.
std::array<std::uint8_t, 4> LittleEndian(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

std::uint8_t BatteryByte(int level) {
    // Clamped because a bare cast would wrap: 256 would be sent as 0 instead of 255.
    return static_cast<std::uint8_t>(std::clamp(level, 0, 255));
}

}  // namespace

void TrainerBox::OnConnected(double t, PeerOutput&) {
    ticker_.Restart(t);
    // A client gets no battery notification for the level at connect time, only for later changes;
    // it can read the initial one.
    lastBatteryNotified_ = battery_.At(t);
}

void TrainerBox::OnWrite(double t, const PeerService&, const PeerCharacteristic& ch,
                         std::span<const std::uint8_t> bytes, PeerOutput&) {
    std::string text = AsciiText(bytes);
    if (ch.key == kFrictionId) {
        int level = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
        // The number must fill the whole text: "12" sets 12, while "12a" keeps the old level.
        // Either way the write is recorded below.
        if (ec == std::errc() && p == text.data() + text.size()) friction_ = level;
    } else if (ch.key == kVibrationId) {
        vibration_ = text != "0";
        mode_ = text;
    } else {
        return;
    }
    // Taken before the move, since the text's size is unspecified afterwards.
    const std::size_t size = text.size();
    writes_.Add({t, ch.uuid, std::move(text)}, size);
}

std::optional<std::vector<std::uint8_t>> TrainerBox::OnRead(double t, const PeerService&,
                                                            const PeerCharacteristic& ch) {
    if (ch.key == kBatteryId) return std::vector<std::uint8_t>{BatteryByte(battery_.At(t))};
    if (ch.key == kSpeedId) {
        const auto bytes = LittleEndian(SpeedAt(t));
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    if (ch.key == kFrictionId) return AsciiBytes(std::to_string(friction_));
    if (ch.key == kVibrationId) return AsciiBytes(mode_);
    return std::nullopt;
}

void TrainerBox::Advance(double t, PeerOutput& out) {
    // Each notification carries the speed of its own tick time, so a frame that spans several
    // ticks reports what the trainer did in between.
    for (double tick : ticker_.Due(t)) {
        // Due has already consumed the tick, so one that falls in a silent stretch is lost, not
        // sent later.
        if (notifying_.At(tick)) out.Notify(kServiceId, kSpeedId, LittleEndian(SpeedAt(tick)));
    }
    const int level = battery_.At(t);
    if (level != lastBatteryNotified_) {
        lastBatteryNotified_ = level;
        out.Notify(kServiceId, kBatteryId, {BatteryByte(level)});
    }
}

}  // namespace Tarnivo
