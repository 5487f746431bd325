// The virtual "HR Strap": a chest strap offering the Heart Rate service "180D" whose measurement
// "2A37" is notified once a second, an 8-bit rate with the sensor contact bits set (supported and
// detected). Out of range unless the ride script names it. Radio independent; the host serialises
// calls.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/bluetooth/peers/VirtualPeer.h"

namespace Tarnivo {

class HeartRateStrap : public VirtualPeer {
  public:
    static constexpr const char* kName = "HR Strap";
    static constexpr const char* kService = "0000180D-0000-1000-8000-00805F9B34FB";
    static constexpr const char* kMeasurement = "00002A37-0000-1000-8000-00805F9B34FB";
    static constexpr int kDefaultBpm = 70;

    HeartRateStrap();

    // The ride script's rate by game time, 0 to 255 bpm.
    Timeline<int>& Bpm() { return bpm_; }
    // The measurement at game time t: flags 0x06 (contact supported and detected), the rate.
    std::array<std::uint8_t, 2> MeasurementAt(double t) const;

    void OnConnected(double t, PeerOutput& out) override;
    void Advance(double t, PeerOutput& out) override;

  private:
    Timeline<int> bpm_{kDefaultBpm};
    PeriodicTicker ticker_{1.0};
};

}  // namespace Tarnivo
