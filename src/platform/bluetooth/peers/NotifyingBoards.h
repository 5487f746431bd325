// Two small Low-Energy peers that notify on their own: the "raspberrypi" board (service "FFA0",
// "FFA1" notifying the text "pi N" every second, writes kept) and the phone "HUAWEI Y7 Prime
// 2018" offering the Heart Rate service "180D" ("2A37" notifying measurements, "2A38" the sensor
// location, "2A39" the control point). Radio independent; the host serialises calls.
#pragma once

#include <cstdint>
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

    // Beats per minute at game time t: a slow swing between 64 and 80.
    static int BeatsAt(double t);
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
};

}  // namespace Tarnivo
