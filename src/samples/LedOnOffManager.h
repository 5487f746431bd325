// LedOnOffManager: switches the "HC-05" board's LED from retained-toolkit buttons over the
// package's shared classic link, one byte per message, and shows the state the board reports on
// the LED object's material. The scene binds Connect, Disconnect and sendData to its buttons; the
// sample never connects by itself. Depends on the Bluetooth package and the engine; reports
// failures to the log only.
#pragma once

#include <string>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/math/Color.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class LedOnOffManager : public Cloneable<LedOnOffManager, Behaviour>, public TracedSample {
  public:
    static constexpr const char* kDeviceName = "HC-05";
    // The LED's colours for the board's "1" (on) and "0" (off).
    static constexpr Color kOnColor{1, 0, 0, 1};
    static constexpr Color kOffColor{0.5f, 0.5f, 0.5f, 1};

    // Scene references.
    GameObject* connectBtn = nullptr;
    GameObject* disconnectBtn = nullptr;
    GameObject* led = nullptr;  // its MeshRenderer's material shows the LED

    // Bound to the scene's buttons.
    void Connect();
    // Closes the link and offers Connect again.
    void Disconnect();
    void sendData(const std::string& text);

    void Start() override;
    void OnDestroy() override;

    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);
    void OnDataReceived(BluetoothLink& link);

    void TraceColors(std::vector<std::pair<std::string, Color>>& out) const override;

  private:
    void ShowConnectButton(bool show);
    void SetLedColor(const Color& color);

    BluetoothLink* link = nullptr;
    LinkHandlerId connectedHandler_ = 0;
    LinkHandlerId failedHandler_ = 0;
    LinkHandlerId dataHandler_ = 0;
};

}  // namespace Tarnivo
