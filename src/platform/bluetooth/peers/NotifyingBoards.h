// Two small Low-Energy peers that notify on their own: the "raspberrypi" board (service "FFA0",
// "FFA1" notifying the text "pi N" every second, writes kept) and the phone "HUAWEI Y7 Prime
// 2018" offering the Heart Rate service "180D" ("2A37" notifying measurements, "2A38" the sensor
// location, "2A39" the control point; the rate follows the ride script's "heart_rate" when given).
// Radio independent; the host serialises calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/peers/VirtualPeer.h"

namespace Tarnivo {

class PiBoard : public VirtualPeer {
  public:
    static constexpr const char* kName = "raspberrypi";
    static constexpr const char* kService = "FFA0";
    static constexpr const char* kCharacteristic = "FFA1";

    PiBoard();

    // Texts written to "FFA1", oldest first (the last 256).
    const std::vector<std::string>& Written() const { return written_; }

    void OnConnected(double t, PeerOutput& out) override;
    void OnWrite(double t, const PeerService& service, const PeerCharacteristic& ch,
                 std::span<const std::uint8_t> bytes, PeerOutput& out) override;
    std::optional<std::vector<std::uint8_t>> OnRead(double t, const PeerService& service,
                                                    const PeerCharacteristic& ch) override;
    void Advance(double t, PeerOutput& out) override;

  private:
    PeriodicTicker ticker_{1.0};
    int counter_ = 0;
    std::vector<std::string> written_;
};

class HeartRatePhone : public VirtualPeer {
  public:
    static constexpr const char* kName = "HUAWEI Y7 Prime 2018";
    static constexpr const char* kService = "180D";
    static constexpr const char* kMeasurement = "2A37";
    static constexpr const char* kSensorLocation = "2A38";
    static constexpr const char* kControlPoint = "2A39";

    HeartRatePhone();

    // Beats per minute at game time t when nothing is scripted: a slow swing between 64 and 80.
    static int BeatsAt(double t);
    // The highest rate a measurement can carry (16-bit value).
    static constexpr int kMaxBeats = 65535;
    // The scripted rate by game time (0 to kMaxBeats); nullopt: the swing of BeatsAt.
    Timeline<std::optional<int>>& HeartRate() { return heartRate_; }
    // The rate notified at game time t.
    int RateAt(double t) const;
    // A Heart Rate Measurement value: flags, then the rate, 8-bit (flag bit 0 clear) when it
    // fits, else 16-bit little-endian (bit 0 set); no contact, energy or RR fields.
    static std::vector<std::uint8_t> Measurement(int beatsPerMinute);
    // Times the energy-expended reset (control point value 0x01) was written.
    int ResetCount() const { return resets_; }

    void OnConnected(double t, PeerOutput& out) override;
    void OnWrite(double t, const PeerService& service, const PeerCharacteristic& ch,
                 std::span<const std::uint8_t> bytes, PeerOutput& out) override;
    std::optional<std::vector<std::uint8_t>> OnRead(double t, const PeerService& service,
                                                    const PeerCharacteristic& ch) override;
    void Advance(double t, PeerOutput& out) override;

  private:
    PeriodicTicker ticker_{1.0};
    int resets_ = 0;
    Timeline<std::optional<int>> heartRate_{std::nullopt};
};

}  // namespace Tarnivo
