// The virtual "Elliptical" sensor box of the elliptical trainer: one GATT service with speed
// (notified as a signed 32-bit little-endian value, notify_hz times a second), friction and
// vibration/mode (written as ASCII text, recorded with their game time) and battery (read and
// notified, the level in the last byte). Hosted by a radio; knows nothing of the game.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/peers/VirtualPeer.h"
#include "platform/bluetooth/peers/WriteRecord.h"

namespace Tarnivo {

class TrainerBox : public VirtualPeer {
  public:
    static constexpr const char* kName = "Elliptical";
    static constexpr const char* kService = "4FAFC201-1FB5-459E-8FCC-C5C9C331914B";
    static constexpr const char* kSpeed = "BEB5483E-36E1-4688-B7F5-EA07361C9EED";
    static constexpr const char* kFriction = "0ED5180C-FF47-4F82-BA62-D9CEA2C8CB12";
    static constexpr const char* kVibration = "541D88BF-11B8-43CC-9FB5-842067B2AD59";
    static constexpr const char* kBattery = "4A6EBD19-0072-4051-8E19-D20DDC73DECC";

    // One command that reached the box: the characteristic (kFriction or kVibration) and its text.
    struct Write {
        double time = 0;  // game time, seconds
        std::string characteristic;
        std::string text;
        bool operator==(const Write&) const = default;
    };

    TrainerBox();

    // Ride-script settings: raw speed values and battery levels (0 to 255) by game time, whether
    // the speed is notified (off: the box stays connected and goes silent, its ticks passing
    // unsent), and the speed notification rate (per second, > 0).
    Timeline<std::int32_t>& Speed() { return speed_; }
    Timeline<int>& Battery() { return battery_; }
    Timeline<bool>& Notifying() { return notifying_; }
    void SetNotifyHz(double hz);
    double NotifyHz() const { return ticker_.Period() > 0 ? 1.0 / ticker_.Period() : 0; }

    // A speed that overrides the timeline while set (the keyboard-pedalled trainer). Any thread.
    void SetPedalledSpeed(std::optional<std::int32_t> speed);

    // The writes so far, oldest first; the oldest are dropped beyond WriteRecord's bounds.
    const std::vector<Write>& Writes() const { return writes_.Entries(); }
    // The friction level last written (0 until then; unparsable texts leave it unchanged).
    int FrictionLevel() const { return friction_; }
    // Whether the vibration motor runs: any vibration/mode text but "0" switches it on.
    bool VibrationOn() const { return vibration_; }
    // The last text written to the vibration/mode characteristic.
    const std::string& ModeText() const { return mode_; }

    // The speed the box reports at game time t.
    std::int32_t SpeedAt(double t) const;

    void OnConnected(double t, PeerOutput& out) override;
    void OnWrite(double t, const PeerService& service, const PeerCharacteristic& ch,
                 std::span<const std::uint8_t> bytes, PeerOutput& out) override;
    std::optional<std::vector<std::uint8_t>> OnRead(double t, const PeerService& service,
                                                    const PeerCharacteristic& ch) override;
    void Advance(double t, PeerOutput& out) override;

  private:
    Timeline<std::int32_t> speed_{0};
    Timeline<int> battery_{100};
    Timeline<bool> notifying_{true};
    PeriodicTicker ticker_{0.1};
    std::atomic<bool> pedalled_{false};
    std::atomic<std::int32_t> pedalledSpeed_{0};
    WriteRecord<Write> writes_;
    int friction_ = 0;
    bool vibration_ = false;
    std::string mode_;
    int lastBatteryNotified_ = -1;
};

}  // namespace Tarnivo
