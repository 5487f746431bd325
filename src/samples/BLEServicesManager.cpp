#include "samples/BLEServicesManager.h"

#include <exception>

#include "platform/log/Log.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

void BLEServicesManager::Awake() {
    // The token holds a pointer to this object, and the permission callbacks keep only weak
    // references to it. A late answer therefore finds either an expired token or a null pointer.
    alive_ = std::make_shared<BLEServicesManager*>(this);
    // Each handler goes through the token: the request may be answered after this behaviour is
    // gone.
    auto through =
        [token = std::weak_ptr(alive_)](void (BLEServicesManager::*handler)(const std::string&)) {
            // Wraps a member function as a plain callback. Locking keeps the token alive during
            // the call, not the behaviour itself, which is why the pointer inside is tested as
            // well.
            return [token, handler](const std::string& name) {
                if (auto self = token.lock(); self && *self) ((*self)->*handler)(name);
            };
        };
    PermissionCallbacks callbacks;
    callbacks.PermissionDenied = through(&BLEServicesManager::PermissionCallbacks_PermissionDenied);
    callbacks.PermissionGranted =
        through(&BLEServicesManager::PermissionCallbacks_PermissionGranted);
    callbacks.PermissionDeniedAndDontAskAgain =
        through(&BLEServicesManager::PermissionCallbacks_PermissionDeniedAndDontAskAgain);

    Permissions& permissions = engine().permissions();
    // All three must be held already to skip the request; if one is missing, all three are asked
    // for together.
    const bool allGranted = permissions.HasUserAuthorizedPermission(kScanPermission) &&
                            permissions.HasUserAuthorizedPermission(kAdvertisePermission) &&
                            permissions.HasUserAuthorizedPermission(kConnectPermission);
    timer = 0;
    if (allGranted) {
        // Nothing to ask, so no granted answer will come to set the link up.
        setupBluetooth();
        return;
    }
    permissions.RequestUserPermissions({kScanPermission, kAdvertisePermission, kConnectPermission},
                                       std::move(callbacks));
    if (status) status->text = "Waiting for the Bluetooth permissions";
}

void BLEServicesManager::PermissionCallbacks_PermissionGranted(const std::string& permissionName) {
    Say(permissionName + " PermissionCallbacks_PermissionGranted");
    setupBluetooth();
}

void BLEServicesManager::PermissionCallbacks_PermissionDenied(const std::string& permissionName) {
    Say(permissionName + " PermissionCallbacks_PermissionDenied");
}

void BLEServicesManager::PermissionCallbacks_PermissionDeniedAndDontAskAgain(
    const std::string& permissionName) {
    Say(permissionName + " PermissionDeniedAndDontAskAgain");
}

void BLEServicesManager::setupBluetooth() {
    if (bluetoothLink) return;
    const bool firstTry = !setupWanted_;
    setupWanted_ = true;
    setupTriedAt_ = engine().time().time();
    try {
        if (firstTry) Say("HI");
        BluetoothLink::SetLowEnergyMode(true);
        bluetoothLink = &BluetoothLink::Shared();
        handlers_[0] = bluetoothLink->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
        handlers_[1] = bluetoothLink->ConnectionFailed.Add(
            [this](BluetoothLink&) { Say("Connection failed"); });
        handlers_[2] = bluetoothLink->ScanEnded.Add(
            [this](BluetoothLink& l, const std::vector<NearbyDevice>& d) { OnScanEnded(l, d); });
        handlers_[3] = bluetoothLink->ServiceNotFound.Add(
            [this](BluetoothLink&, const std::string& service) { Say(service); });
        handlers_[4] = bluetoothLink->CharacteristicNotFound.Add(
            [this](BluetoothLink&, const std::string&, const std::string& characteristic) {
                Say(characteristic);
            });
        handlers_[5] = bluetoothLink->CharacteristicChanged.Add(
            [this](BluetoothLink&, const std::vector<std::uint8_t>& v,
                   const GattCharacteristicRef& c) { OnCharacteristicChanged(v, c); });
        Search();
    } catch (const std::exception& e) {
        // Without the link (Bluetooth off) nothing would ever scan: Update tries again.
        if (!setupFailureSaid_) SayError(e.what());
        setupFailureSaid_ = true;
    }
}

void BLEServicesManager::Search() {
    const bool wasRefused = scan_.Refused();
    switch (scan_.Start(*bluetoothLink, engine().time().time())) {
        case RetriedScan::Outcome::Started:
            if (wasRefused || setupFailureSaid_) Say(kScanningText);
            setupFailureSaid_ = false;
            break;
        case RetriedScan::Outcome::Refused:
            SayWarning(kNoScanText);
            break;
        case RetriedScan::Outcome::StillRefused:
            break;
    }
}

void BLEServicesManager::OnScanEnded(BluetoothLink&, const std::vector<NearbyDevice>& devices) {
    scan_.Ended();
    Say("FOund " + std::to_string(devices.size()));
    if (devices.empty()) {
        Search();
        return;
    }
    for (const NearbyDevice& device : devices) Say(device.name);
    // Connects by name whatever the scan saw: the module may answer without advertising.
    try {
        bluetoothLink->SetDeviceName(kDeviceName);
        bluetoothLink->Connect();
        Say("Connecting");
    } catch (const std::exception& e) {
        Search();
        SayError(e.what());
    }
}

void BLEServicesManager::OnConnected(BluetoothLink& link) {
    for (const GattServiceRef& service : link.Services()) {
        Say("Service : " + service.uuid);
        for (const GattCharacteristicRef& characteristic : service.characteristics) {
            Say(characteristic.uuid);
        }
    }
    Say("Connected");
    // Subscribes without looking for the pair in the table just logged; if it is absent, the
    // not-found handlers log the missing id.
    link.Subscribe(GattCharacteristicRef(kDataCharacteristic, kDataService));
}

void BLEServicesManager::OnCharacteristicChanged(const std::vector<std::uint8_t>& value,
                                                 const GattCharacteristicRef& characteristic) {
    // Shows the characteristic and then just the first byte as a decimal number: the bytes 0x41
    // 0x42 give "65". The conversion to unsigned makes the choice of number type explicit.
    Say(characteristic.uuid);
    // An empty notification has no first byte to show.
    Say(value.empty() ? std::string("empty") : std::to_string(unsigned{value.front()}));
}

void BLEServicesManager::Update() {
    const double now = engine().time().time();
    if (!bluetoothLink) {
        if (setupWanted_ && now - setupTriedAt_ >= RetriedScan::kRetrySeconds) setupBluetooth();
        return;
    }
    if (scan_.Due(now) && !bluetoothLink->IsConnected() && !bluetoothLink->IsConnecting()) {
        Search();
    }
    if (!bluetoothLink->IsConnected()) return;
    timer += engine().time().deltaTime();
    if (timer >= kWritePeriod) {
        timer = 0;
        sendData();
    }
}

void BLEServicesManager::sendData() {
    Say("Sending");
    // Uses the link without a null test; Update has already checked that it exists and is
    // connected.
    bluetoothLink->WriteText(GattCharacteristicRef(kLedCharacteristic, kLedService), kLedText);
}

void BLEServicesManager::read() {
    bluetoothLink->ReadCharacteristic(GattCharacteristicRef(kInfoCharacteristic, kInfoService));
}

void BLEServicesManager::OnDestroy() {
    if (alive_) *alive_ = nullptr;
    if (!bluetoothLink) return;
    // The link is the process's and outlives this scene: a handler left on it would run on a
    // behaviour that is gone.
    bluetoothLink->Connected.Remove(handlers_[0]);
    bluetoothLink->ConnectionFailed.Remove(handlers_[1]);
    bluetoothLink->ScanEnded.Remove(handlers_[2]);
    bluetoothLink->ServiceNotFound.Remove(handlers_[3]);
    bluetoothLink->CharacteristicNotFound.Remove(handlers_[4]);
    bluetoothLink->CharacteristicChanged.Remove(handlers_[5]);
    scan_.Stop(*bluetoothLink);
    bluetoothLink->Disconnect();
}

void BLEServicesManager::Say(const std::string& line) {
    Log::Info(line);
    if (status) status->text = line;
}

void BLEServicesManager::SayError(const std::string& line) {
    Log::Error(line);
    // The label does not distinguish errors from ordinary lines; only the log level does.
    if (status) status->text = line;
}

void BLEServicesManager::SayWarning(const std::string& line) {
    Log::Warning(line);
    if (status) status->text = line;
}

void BLEServicesManager::TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const {
    // Reports the label under its object's name; without a label the list is left as it was.
    if (status) out.emplace_back(status->gameObject().name, status->text);
}

}  // namespace Tarnivo
