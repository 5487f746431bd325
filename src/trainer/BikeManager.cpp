#include "trainer/BikeManager.h"

#include <cmath>
#include <cstdlib>

#include "platform/log/Log.h"

namespace Tarnivo {

void BikeManager::Awake() { device = &BLEServices::Instance(); }

void BikeManager::Show(Text* label, const char* text) {
    if (label) label->text = text;
}

void BikeManager::OnEnable() {
    if (playButton) playButton->SetActive(false);
    OkFirst = false;
    Show(menuText, "Waiting for Connection");
    batteryListener_ = device->OnGetBatteryLevel.Add([this](std::int32_t l) { OnGetBatteryLevel(l); });
    failedListener_ = device->OnLinkFailed.Add([this] { OnConnectionFailedDisplay(); });
    closedListener_ = device->OnLinkClosed.Add([this] { OnDisconnectedDisplay(); });
}

void BikeManager::Start() {
    Show(menuText, "Waitting for Connection");
    if (device->connectedOn) {
        device->ReadBattery();
        OnConnected();
    } else {
        Connect();
    }
}

void BikeManager::Update() {
    if (!device->connectedOn) return;
    if (!OkFirst) {
        device->ReadBattery();
        OnConnected();
    }
    Log::Warning("speed from bkm " + (speedText ? speedText->text : std::string()));
    deviceSpeed = static_cast<std::int32_t>(std::trunc(device->SmoothSpeed()));
    if (deviceSpeed != 0) UpSpeed();
}

void BikeManager::OnDisable() {
    device->OnGetBatteryLevel.Remove(batteryListener_);
    device->OnLinkFailed.Remove(failedListener_);
    device->OnLinkClosed.Remove(closedListener_);
    device->DisConnect();
}

void BikeManager::OnApplicationQuit() { QuitRide(); }

void BikeManager::UpSpeed() {
    // A change of up to smIntervaSpeed passes; a larger one is taken in steps of 6, frame by frame.
    if (std::abs(deviceSpeed - smOldSpeed) > smIntervaSpeed) {
        deviceSpeed = deviceSpeed > smOldSpeed ? smOldSpeed + kLimitStep : smOldSpeed - kLimitStep;
    }
    smOldSpeed = deviceSpeed;
}

void BikeManager::OnConnected() {
    Show(menuText, "Connected");
    if (ConnectButtonObject) ConnectButtonObject->SetActive(false);
    if (playButton) playButton->SetActive(true);
    // Once per connection: the battery is read once, not every frame.
    OkFirst = true;
}

void BikeManager::OnConnectionFailedDisplay() {
    Show(menuText, "Connection Failed");
    if (ConnectButtonObject) ConnectButtonObject->SetActive(true);
    if (playButton) playButton->SetActive(false);
    OkFirst = false;
}

void BikeManager::OnDisconnectedDisplay() {
    Show(menuText, "Disconnected");
    OkFirst = false;
}

void BikeManager::OnGetBatteryLevel(std::int32_t level) {
    if (level <= 1) Show(menuText, "Battery low plese charge battery");
}

void BikeManager::Connect() {
    device->Connect();
    if (device->connectedOn) device->ReadBattery();
}

void BikeManager::Disconnect() { device->DisConnect(); }

void BikeManager::VBon() {
    BridgPlay(true);
    device->sendVBon();
}

void BikeManager::VBoff() {
    BridgPlay(false);
    device->sendVBoff();
}

void BikeManager::SetFriction(std::int32_t level) {
    device->frictionNO = level;
    device->sendFriction();
}

void BikeManager::SendFtype(const std::string& ftype) { device->sendFtype(ftype); }

void BikeManager::BridgPlay(bool onof) {
    if (PlayBridge) PlayBridge->SetActive(onof);
    if (playGameA) playGameA->SetActive(!onof);
}

void BikeManager::QuitRide() {
    device->frictionNO = 0;
    device->sendFriction();
    if (device->vibrationOn) device->sendVBoff();
    device->Quit();
    engine().Quit();
}

}  // namespace Tarnivo
