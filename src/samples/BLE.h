// BLE: a reader for the "raspberrypi" board's custom service "FFA0". It scans until the board
// shows as paired, connects, logs the board's GATT table, subscribes to "FFA1" and logs every
// value notified on it; a failed connection scans again, and a scan that cannot start (Bluetooth
// off, scans refused) is tried again each second, said once. Its output is the log; a label shows
// the last line logged. Depends on the Bluetooth package, the engine's permission service and the
// retained toolkit's Text; it never throws into the engine and never reads the board by itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RetriedScan.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class Text;

class BLE : public Cloneable<BLE, Behaviour>, public TracedSample {
  public:
    static constexpr const char* kDeviceName = "raspberrypi";
    // Asked for once at creation; the answer is not waited for.
    static constexpr const char* kLocationPermission = "android.permission.ACCESS_COARSE_LOCATION";
    // The label while a scan runs, and the warning when one cannot start.
    static constexpr const char* kScanningText = "Scanning for raspberrypi";
    static constexpr const char* kNoScanText =
        "Cannot scan for raspberrypi (Bluetooth off or scans refused), trying again each second";

    // The shared link for kDeviceName; null when the package could not give one.
    BluetoothLink* helper = nullptr;
    // The subscription's and Write's target: characteristicUUID of serviceUUID.
    GattCharacteristicRef bluetoothLinkCharacteristic;
    // Shows the last line logged (optional).
    Text* status = nullptr;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    void OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices);
    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);
    void OnCharacteristicChanged(BluetoothLink& link, const std::vector<std::uint8_t>& value,
                                 const GattCharacteristicRef& characteristic);
    void OnServiceNotFound(BluetoothLink& link, const std::string& service);
    void OnCharacteristicNotFound(BluetoothLink& link, const std::string& service,
                                  const std::string& characteristic);

    // Writes the text to bluetoothLinkCharacteristic as its ASCII bytes.
    void Write(std::string_view text);

    void TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const override;

  private:
    static inline const std::string serviceUUID = "FFA0";
    static inline const std::string characteristicUUID = "FFA1";

    void Say(const std::string& line);
    // Obtains the shared link and starts scanning; false (said once) while Bluetooth is off.
    bool Open();
    void Scan();

    LinkHandlerId handlers_[6] = {};
    RetriedScan scan_;
    // Game time of the last try to obtain the link, and whether its failure was said.
    double openTriedAt_ = 0;
    bool openFailureSaid_ = false;
};

}  // namespace Tarnivo
