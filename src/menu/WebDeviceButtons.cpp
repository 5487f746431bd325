#include "menu/WebDeviceButtons.h"

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/log/Log.h"
#include "trainer/BLEServices.h"
#include "trainer/BikeManager.h"
#include "trainer/FitnessData.h"
#include "trainer/HeartRateLink.h"

namespace Tarnivo {

namespace {

// The standard battery and device information services: a page may read them only when the
// chooser listed them.
constexpr const char* kBatteryService = "180F";
constexpr const char* kDeviceInformation = "180A";

std::string& TrainerSlot() {
    static std::string name;
    return name;
}

std::string& StrapSlot() {
    static std::string name;
    return name;
}

}  // namespace

WebDeviceRequest WebDeviceButtons::TrainerRequest() {
    return WebDeviceRequest{
        .names = {BLEServices::kDeviceName},
        .services = {FitnessUuids::kFitnessMachine},
        .optionalServices = {BLEServices::kServiceUuid, kBatteryService, kDeviceInformation}};
}

WebDeviceRequest WebDeviceButtons::StrapRequest() {
    return WebDeviceRequest{.names = {},
                            .services = {FitnessUuids::kHeartRate},
                            .optionalServices = {kBatteryService, kDeviceInformation}};
}

WebRadio* WebDeviceButtons::Radio() {
    return dynamic_cast<WebRadio*>(&BluetoothLink::LocalRadio());
}

const std::string& WebDeviceButtons::ChosenTrainer() {
    return TrainerSlot();
}

const std::string& WebDeviceButtons::ChosenStrap() {
    return StrapSlot();
}

void WebDeviceButtons::ResetForTesting() {
    TrainerSlot().clear();
    StrapSlot().clear();
}

void WebDeviceButtons::Start() {
    WebRadio* radio = Radio();
    if (radio && !radio->Enabled()) status_ = ChooserErrorText("NoWebBluetooth", "");
    ShowCaption();
}

void WebDeviceButtons::ShowCaption() {
    if (!connectButton) return;
    if (Text* caption = connectButton->GetComponent<Text>()) {
        caption->text = TrainerSlot().empty() ? kConnectTrainerText : "Connect";
    }
}

void WebDeviceButtons::Update() {
    // Until a trainer is chosen the link's own states (a connect to a device not chosen fails)
    // say nothing useful: the menu says what to do, or why the chooser gave nothing.
    if (!TrainerSlot().empty() || !menuText) return;
    menuText->text = status_.empty() ? kChooseText : status_;
}

void WebDeviceButtons::TrainerPressed() {
    WebRadio* radio = Radio();
    if (!radio || !TrainerSlot().empty()) return;
    radio->Choose(TrainerRequest(),
                  [this, alive = std::weak_ptr<bool>(alive_)](const WebChooseResult& result) {
                      if (alive.expired()) return;
                      if (!result.chosen) {
                          status_ = result.error;
                          return;
                      }
                      TrainerSlot() = result.deviceName;
                      status_.clear();
                      // A fitness machine is taken by the name it was chosen by; the box by its
                      // own.
                      if (result.deviceName != BLEServices::kDeviceName) {
                          BLEServices::SetTrainerName(result.deviceName);
                      }
                      Log::Info("web radio: trainer chosen: " + result.deviceName);
                      ShowCaption();
                      if (bridge) bridge->Connect();
                  });
}

void WebDeviceButtons::StrapPressed() {
    WebRadio* radio = Radio();
    if (!radio) return;
    radio->Choose(StrapRequest(),
                  [this, alive = std::weak_ptr<bool>(alive_)](const WebChooseResult& result) {
                      if (alive.expired()) return;
                      if (!result.chosen) {
                          if (menuText) menuText->text = result.error;
                          if (TrainerSlot().empty()) status_ = result.error;
                          return;
                      }
                      StrapSlot() = result.deviceName;
                      // The strap link's next search connects the strap picked, before any other it
                      // knows.
                      std::vector<std::string> names{result.deviceName};
                      for (const std::string& n : HeartRateLink::StrapNames()) {
                          if (n != result.deviceName) names.push_back(n);
                      }
                      HeartRateLink::SetStrapNames(std::move(names));
                      Log::Info("web radio: heart-rate strap chosen: " + result.deviceName);
                      if (menuText && !TrainerSlot().empty()) {
                          menuText->text = "Heart-rate strap " + result.deviceName + " chosen";
                      }
                  });
}

}  // namespace Tarnivo
