#include "trainer/BikeManager.h"

#include <cmath>
#include <cstdlib>

#include "platform/log/Log.h"

namespace Tarnivo {

void BikeManager::Awake() {
    device = &BLEServices::Instance();
}

BLEServices& BikeManager::Device() {
    // The link service outlives scenes, but if it was destroyed anyway the next use makes a new
    // one rather than reaching into the old one.
    if (device != BLEServices::Registered()) device = &BLEServices::Instance();
    return *device;
}

void BikeManager::Show(Text* label, const char* text) {
    if (label) label->text = text;
}

void BikeManager::OnEnable() {
    if (playButton) playButton->SetActive(false);
    OkFirst = false;
    Show(menuText, "Waiting for Connection");
    batteryListener_ =
        Device().OnGetBatteryLevel.Add([this](std::int32_t l) { OnGetBatteryLevel(l); });
    failedListener_ = Device().OnLinkFailed.Add([this] { OnConnectionFailedDisplay(); });
    closedListener_ = Device().OnLinkClosed.Add([this] { OnDisconnectedDisplay(); });
}

void BikeManager::Start() {
    Show(menuText, "Waitting for Connection");
    // The link service outlives scenes, so it may already be connected here; OnConnected then sets
    // OkFirst, which spares Update a second battery read.
    if (Device().connectedOn) {
        Device().ReadBattery();
        OnConnected();
    } else {
        Connect();
    }
}

void BikeManager::Update() {
    if (!Device().connectedOn) return;
    if (!OkFirst) {
        Device().ReadBattery();
        OnConnected();
    }
    if (!noControlShown_ && Device().ControlState() == FtmsControl::State::NoControl) {
        // Once: the ride goes on, the resistance requests go out unanswered.
        Show(menuText, kNoControlText);
        noControlShown_ = true;
    }
    Log::Warning("speed from bkm " + (speedText ? speedText->text : std::string()));
    deviceSpeed = static_cast<std::int32_t>(std::trunc(Device().SmoothSpeed()));
    if (deviceSpeed != 0) UpSpeed();
}

void BikeManager::OnDisable() {
    // The trainer link may have gone first (a game left for the scene picker ends it): nothing to
    // unhook then, and no new one is made only to be closed.
    BLEServices* services = BLEServices::Registered();
    if (!services || services != device) return;
    services->OnGetBatteryLevel.Remove(batteryListener_);
    services->OnLinkFailed.Remove(failedListener_);
    services->OnLinkClosed.Remove(closedListener_);
    services->DisConnect();
}

void BikeManager::OnApplicationQuit() {
    QuitRide();
}

void BikeManager::UpSpeed() {
    // A change of up to smIntervaSpeed passes; a larger one is taken in steps of 6, frame by frame.
    if (std::abs(deviceSpeed - smOldSpeed) > smIntervaSpeed) {
        // From 0 toward a steady 50 the frames give 6, 12, 18, 24, then 50, since the last gap of
        // 26 is within the limit.
        deviceSpeed = deviceSpeed > smOldSpeed ? smOldSpeed + kLimitStep : smOldSpeed - kLimitStep;
    }
    smOldSpeed = deviceSpeed;
}

void BikeManager::OnConnected() {
    Show(menuText, "Connected");
    if (ConnectButtonObject) ConnectButtonObject->SetActive(false);
    if (DisconnectButtonObject) DisconnectButtonObject->SetActive(true);
    if (playButton) playButton->SetActive(true);
    // Once per connection: the battery is read once, not every frame.
    OkFirst = true;
    noControlShown_ = false;
}

void BikeManager::OnConnectionFailedDisplay() {
    ShowUnconnected("Connection Failed");
}

void BikeManager::OnDisconnectedDisplay() {
    // The player closed the link: Connect brings it back.
    ShowUnconnected("Disconnected");
}

void BikeManager::ShowUnconnected(const char* state) {
    Show(menuText, state);
    if (ConnectButtonObject) ConnectButtonObject->SetActive(true);
    if (DisconnectButtonObject) DisconnectButtonObject->SetActive(false);
    if (playButton) playButton->SetActive(false);
    OkFirst = false;
}

void BikeManager::OnGetBatteryLevel(std::int32_t level) {
    // BLEServices answers a level of 0 by asking again, without raising the event, so its warning
    // comes at 1.
    if (level <= 1) Show(menuText, "Battery low plese charge battery");
}

void BikeManager::Connect() {
    Device().Connect();
    if (Device().connectedOn) Device().ReadBattery();
}

void BikeManager::Disconnect() {
    Device().DisConnect();
}

void BikeManager::VBon() {
    BridgPlay(true);
    Device().sendVBon();
}

void BikeManager::VBoff() {
    BridgPlay(false);
    Device().sendVBoff();
}

std::int32_t BikeManager::trainerRawSpeed() {
    return Device().speedGetValue();
}

std::int32_t BikeManager::frictionLevel() {
    return Device().frictionNO;
}

void BikeManager::SetFriction(std::int32_t level) {
    Device().frictionNO = level;
    Device().sendFriction();
}

void BikeManager::SendFtype(const std::string& ftype) {
    Device().sendFtype(ftype);
}

void BikeManager::BridgPlay(bool onof) {
    if (PlayBridge) PlayBridge->SetActive(onof);
    if (playGameA) playGameA->SetActive(!onof);
}

void BikeManager::QuitRide() {
    Device().frictionNO = 0;
    Device().sendFriction();
    if (Device().vibrationOn) Device().sendVBoff();
    Device().Quit();  // which quits, or leaves a game opened from the scene picker
    if (Device().leaveTo.empty()) engine().Quit();
}

}  // namespace Tarnivo
