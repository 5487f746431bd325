// The virtual "FTMS Cross Trainer": a console of the standard Fitness Machine Service "1826" that
// notifies Cross Trainer Data ("2ACE": speed, total distance, step rate, resistance, power and
// heart rate)
// four times a second, and answers its control point ("2AD9": Request Control, Start or Resume,
// Set Target Resistance Level) by indication, or stays silent as many consoles do. Out of range
// unless the ride script names it. Radio independent; the host serialises calls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bluetooth/peers/VirtualPeer.h"
#include "platform/bluetooth/peers/WriteRecord.h"

namespace Tarnivo {

class FtmsCrossTrainer : public VirtualPeer {
  public:
    static constexpr const char* kName = "FTMS Cross Trainer";
    static constexpr const char* kService = "00001826-0000-1000-8000-00805F9B34FB";
    static constexpr const char* kData = "00002ACE-0000-1000-8000-00805F9B34FB";
    static constexpr const char* kControlPoint = "00002AD9-0000-1000-8000-00805F9B34FB";
    static constexpr double kNotifyHz = 4;
    static constexpr double kMaxSpeedKmh = 655.35;  // the 16-bit field in 0.01 km/h
    static constexpr int kMaxStepRate = 65535;      // steps a minute, a 16-bit field

    // One control point write that reached the console.
    struct Write {
        double time = 0;  // game time, seconds
        std::vector<std::uint8_t> bytes;
        bool operator==(const Write&) const = default;
    };

    FtmsCrossTrainer();

    // Ride-script settings by game time: speed (km/h, 0 to kMaxSpeedKmh), heart rate (bpm, 0 to
    // 255; 0 is no reading), step rate (steps a minute, 0 to kMaxStepRate), the resistance
    // reported while no target was set (tenths of a level), and whether control point requests
    // are answered.
    Timeline<double>& SpeedKmh() { return speedKmh_; }
    Timeline<int>& StepRate() { return stepRate_; }
    Timeline<int>& HeartRate() { return heartRate_; }
    Timeline<int>& Resistance() { return resistance_; }
    Timeline<bool>& AnswersControl() { return answersControl_; }

    // Control point writes so far, oldest first; the oldest are dropped beyond WriteRecord's
    // bounds.
    const std::vector<Write>& Writes() const { return writes_.Entries(); }
    // The target set through the control point (tenths), kept until the console is disconnected.
    std::optional<int> TargetResistance() const { return target_; }
    bool Started() const { return started_; }
    // Metres ridden while a client was connected.
    double DistanceM() const { return distance_; }

    // The Cross Trainer Data value at game time t: flags 0x00098C, then speed, distance, step
    // rate and average step rate, resistance, power and heart rate.
    std::vector<std::uint8_t> DataAt(double t) const;

    void OnConnected(double t, PeerOutput& out) override;
    void OnDisconnected(double t) override;
    void OnWrite(double t, const PeerService& service, const PeerCharacteristic& ch,
                 std::span<const std::uint8_t> bytes, PeerOutput& out) override;
    void Advance(double t, PeerOutput& out) override;

  private:
    std::uint8_t Answer(std::span<const std::uint8_t> request);

    Timeline<double> speedKmh_{0};
    Timeline<int> heartRate_{0};
    Timeline<int> stepRate_{0};
    Timeline<int> resistance_{0};
    Timeline<bool> answersControl_{true};
    PeriodicTicker ticker_{1.0 / kNotifyHz};
    WriteRecord<Write> writes_;
    std::optional<int> target_;
    bool controlled_ = false;
    bool started_ = false;
    double distance_ = 0;
    double lastTick_ = 0;
};

}  // namespace Tarnivo
