// BLEServicesManager: the "HC-08" Low-Energy serial module, reached once the three Bluetooth
// runtime permissions are granted. It scans, connects to "HC-08" after every scan that found
// anything, logs the module's GATT table, subscribes to its data characteristic "ffe1" and, while
// connected, writes "1234" to the LED characteristic every 5 seconds of frame time. A set-up or a
// scan that cannot go on (Bluetooth off, scans refused) is tried again each second, said once.
// Its output is the log; a label shows the last line logged. Depends on the Bluetooth package, the
// engine's permission service and the retained toolkit's Text; it never throws into the engine, and
// no handler of it outlives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RetriedScan.h"
#include "platform/perms/Permissions.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class Text;

class BLEServicesManager : public Cloneable<BLEServicesManager, Behaviour>, public TracedSample {
  public:
    static constexpr const char* kScanPermission = "android.permission.BLUETOOTH_SCAN";
    static constexpr const char* kAdvertisePermission = "android.permission.BLUETOOTH_ADVERTISE";
    static constexpr const char* kConnectPermission = "android.permission.BLUETOOTH_CONNECT";
    static constexpr const char* kDeviceName = "HC-08";
    static constexpr const char* kDataService = "ffe0";
    static constexpr const char* kDataCharacteristic = "ffe1";
    static constexpr const char* kLedService = "19B10000-E8F2-537E-4F6C-D104768A1214";
    static constexpr const char* kLedCharacteristic = "19B10001-E8F2-537E-4F6C-D104768A1214";
    static constexpr const char* kLedText = "1234";
    static constexpr const char* kInfoService = "180A";
    static constexpr const char* kInfoCharacteristic = "2A24";
    // Seconds of frame time while connected between two LED writes.
    static constexpr float kWritePeriod = 5.0f;
    // Warned when a scan cannot start; said when one starts again after that.
    static constexpr const char* kNoScanText =
        "Cannot scan (Bluetooth off or scans refused), trying again each second";
    static constexpr const char* kScanningText = "Scanning";

    // The shared link; set by setupBluetooth, and once set the set-up is done.
    BluetoothLink* bluetoothLink = nullptr;
    // Frame time accumulated while connected since the last LED write, seconds. Kept while the
    // link is down, so a reconnection finishes the period under way.
    float timer = 0;
    // Shows the last line logged (optional).
    Text* status = nullptr;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    void TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const override;

  private:
    void PermissionCallbacks_PermissionGranted(const std::string& permissionName);
    void PermissionCallbacks_PermissionDenied(const std::string& permissionName);
    void PermissionCallbacks_PermissionDeniedAndDontAskAgain(const std::string& permissionName);
    void setupBluetooth();
    // Scans for the module, or has a retry due when the scan cannot start.
    void Search();
    void OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices);
    void sendData();
    void read();

    void OnConnected(BluetoothLink& link);
    void OnCharacteristicChanged(const std::vector<std::uint8_t>& value,
                                 const GattCharacteristicRef& characteristic);
    void Say(const std::string& line);
    void SayError(const std::string& line);
    void SayWarning(const std::string& line);

    // Cleared when this behaviour goes, so an answer to its permission request that arrives
    // later finds nobody to call.
    std::shared_ptr<BLEServicesManager*> alive_;
    LinkHandlerId handlers_[6] = {};
    RetriedScan scan_;
    // A granted permission asked for the set-up; one that failed is tried again each second.
    bool setupWanted_ = false;
    double setupTriedAt_ = 0;
    bool setupFailureSaid_ = false;
};

}  // namespace Tarnivo
