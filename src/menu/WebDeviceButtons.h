// WebDeviceButtons: the main menu's buttons that open the browser's Bluetooth chooser, for pages
// on the web radio only. A page may reach a device only after the rider picked it in that chooser,
// and the browser opens it only during a press: "Connect trainer" (the menu's Connect button,
// until a trainer is chosen) asks for the box "Elliptical" or a fitness machine, "Connect heart-
// rate strap" beside it for a strap. The press opens the chooser itself, with no prompt of ours
// before it; what the rider picked is connected as on the desktop (the trainer at once, the strap
// by its next search), and what went wrong (no Web Bluetooth, the chooser closed, permission
// refused) is said in the menu's status line. Depends on the trainer's link services and the web
// radio.
#pragma once

#include <memory>
#include <string>

#include "platform/bluetooth/webradio/WebRadio.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class BikeManager;

class WebDeviceButtons : public Cloneable<WebDeviceButtons, Behaviour> {
  public:
    static constexpr const char* kConnectTrainerText = "Connect trainer";
    static constexpr const char* kConnectStrapText = "Connect heart-rate strap";
    // The menu's status while no trainer has been chosen yet.
    static constexpr const char* kChooseText = "Press Connect trainer to pick your trainer";

    // What each chooser admits.
    static WebDeviceRequest TrainerRequest();
    static WebDeviceRequest StrapRequest();
    // The web radio the trainer link runs on, or null (any other radio: the buttons do nothing).
    static WebRadio* Radio();
    // The devices chosen in this process (empty before); kept over scene loads.
    static const std::string& ChosenTrainer();
    static const std::string& ChosenStrap();
    // Forgets both (tests).
    static void ResetForTesting();

    // Scene references.
    GameObject* connectButton = nullptr;  // the menu's Connect button
    Text* menuText = nullptr;             // the trainer's status line
    BikeManager* bridge = nullptr;

    // The presses: open the chooser (the trainer's only while none is chosen; after that
    // Connect connects the chosen one again).
    void TrainerPressed();
    void StrapPressed();

    void Start() override;
    void Update() override;

  private:
    void ShowCaption();

    // The last chooser's failure, shown until a trainer is chosen.
    std::string status_;
    // A chooser's answer may come after this behaviour is gone (the scene was left meanwhile).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Tarnivo
