// BikeManager: the ride bridge between the trainer link and the game. It shows the connection
// state (with "no control" for a cross trainer whose console does not answer its control point)
// and the low-battery warning on the menu, turns the smoothed speed into the integer ride
// speed the game reads every frame (limiting sudden jumps), switches the objects that show
// vibration, forwards the game's friction, vibration and mode requests, and leaves the trainer at
// rest when the application quits. Depends on BLEServices and the retained UI toolkit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "trainer/BLEServices.h"

namespace Tarnivo {

class BikeManager : public Cloneable<BikeManager, Behaviour> {
  public:
    // Scene references.
    GameObject* ConnectButtonObject = nullptr;
    // The menu's disconnect button, in the connect button's place: shown only while connected.
    GameObject* DisconnectButtonObject = nullptr;
    GameObject* playButton = nullptr;
    GameObject* PlayBridge = nullptr;
    GameObject* playGameA = nullptr;
    Text* menuText = nullptr;
    Text* speedText = nullptr;

    // The ride speed, read by the game once per run frame.
    std::int32_t deviceSpeed = 0;

    void Connect();
    void Disconnect();
    void VBon();
    void VBoff();
    void SetFriction(std::int32_t level);
    void SendFtype(const std::string& ftype);
    void BridgPlay(bool onof);
    // The application-quit procedure: friction 0, vibration off if on, link closed, quit.
    void QuitRide();

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnApplicationQuit() override;

    // Read-only views of private state, for the trace and tests.
    bool okFirst() const { return OkFirst; }
    std::int32_t oldSpeed() const { return smOldSpeed; }
    BLEServices* link() const { return device; }

    // Test hook: the speed after the previous limiting step.
    void SetOldSpeedForTesting(std::int32_t v) { smOldSpeed = v; }

    static constexpr std::int32_t kLimitStep = 6;
    // The menu text while a cross trainer rides on without answers to its control point.
    static constexpr const char* kNoControlText = "Connected (no control)";

    // The trainer's raw speed reading and the friction level it was last sent (a ride's record
    // keeps both).
    std::int32_t trainerRawSpeed();
    std::int32_t frictionLevel();

  private:
    void OnGetBatteryLevel(std::int32_t level);
    void OnConnected();
    void OnConnectionFailedDisplay();
    void OnDisconnectedDisplay();
    // The menu of a trainer not connected: the state, Connect shown, Play hidden.
    void ShowUnconnected(const char* state);
    void UpSpeed();
    BLEServices& Device();
    void Show(Text* label, const char* text);

    BLEServices* device = nullptr;
    bool OkFirst = false;
    // kNoControlText shown for this connection.
    bool noControlShown_ = false;
    std::int32_t smOldSpeed = 0;
    std::int32_t smIntervaSpeed = 30;
    int batteryListener_ = 0, failedListener_ = 0, closedListener_ = 0;
};

}  // namespace Tarnivo
