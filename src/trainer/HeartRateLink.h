// HeartRateLink: the heart-rate strap beside the trainer, on a Low-Energy link of its own (never
// the trainer's shared link). It scans until a device named in the strap list is found, connects
// to it by name, subscribes to its Heart Rate Measurement and keeps the last reading; a lost strap
// is searched for and connected again. The current rate is the last reading while it is fresh
// (kFreshSeconds of game time) and says the sensor touches the skin (or cannot tell); otherwise
// there is none. A process-wide singleton on an object that survives scene loads, like the
// trainer's link service. Depends on the Bluetooth package, the fitness decoders and the engine;
// knows nothing of the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/scene/Engine.h"
#include "trainer/FitnessData.h"

namespace Tarnivo {

class HeartRateLink : public Cloneable<HeartRateLink, Behaviour> {
  public:
    // A reading older than this (seconds of game time) no longer counts.
    static constexpr double kFreshSeconds = 5.0;
    // A search that could not start (adapter off, scans refused) is tried again this often.
    static constexpr double kRetrySeconds = 1.0;
    // The strap names the link connects to unless told otherwise.
    static const std::vector<std::string>& DefaultStrapNames();

    // The names of the devices taken for straps, in order of preference; empty restores the
    // defaults. Read at each scan's end.
    static void SetStrapNames(std::vector<std::string> names);
    static const std::vector<std::string>& StrapNames();

    // The registered link, created on an object named "HeartRateLink" on first use. Needs a
    // running engine.
    static HeartRateLink& Instance();
    // The registered one, or null; never creates (the trace, the readout, tests).
    static HeartRateLink* Registered() { return instance; }

    // The rate a reading `ageSeconds` old stands for: its bpm, or none when there is no reading,
    // its sensor contact bits say "not detected", or it is older than kFreshSeconds.
    static std::optional<int> CurrentBpm(const std::optional<HeartRateMeasurement>& reading,
                                         double ageSeconds);
    // The current heart rate in beats a minute (CurrentBpm of the last reading); none without a
    // connected strap.
    std::optional<int> Bpm() const;
    // The last reading decoded, fresh or not.
    const std::optional<HeartRateMeasurement>& LastReading() const { return last_; }
    // The strap connected now, or "" when none is.
    std::string StrapName() const;
    bool Connected() const { return connected_; }
    BluetoothLink* link() const { return link_; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    // Obtains the link and starts the search; false when the radio is off.
    bool Open();
    void Search();
    void OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices);
    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);
    void OnCharacteristicChanged(BluetoothLink& link, const std::vector<std::uint8_t>& value,
                                 const GattCharacteristicRef& characteristic);
    void RemoveHandlers();
    double Now() const;

    static inline HeartRateLink* instance = nullptr;

    BluetoothLink* link_ = nullptr;
    LinkHandlerId handlers_[4] = {};
    UuidKey measurementKey_;
    bool connected_ = false;
    bool scanning_ = false;
    double lastAttempt_ = -1e9;  // game time the link was last opened or a scan last tried
    std::optional<HeartRateMeasurement> last_;
    double lastReadingAt_ = 0;
};

}  // namespace Tarnivo
