// BTManager: six LEDs on pins 2 to 7 of the "HC-05" board. While the link is up it switches them
// on one after the other and then off, in 2-byte length-framed commands, and each 3-byte echo of
// the board recolours one of six spheres. Depends on the Bluetooth package and the engine; draws
// only through the immediate-mode GUI, and lets no error of the package escape.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/media/Renderer.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class BTManager : public Cloneable<BTManager, Behaviour>, public TracedSample {
  public:
    static constexpr const char* kDeviceName = "HC-05";
    // The pause after each command of blinkLED, in seconds of game time.
    static constexpr float kCommandGap = 0.3f;

    // Element k shows pin k + 2 through its renderer's material.
    std::vector<GameObject*> spheres;
    // Element 0 for a pin that is off, element 1 for one that is on.
    std::vector<Material> materials;

    void Start() override;
    void OnGUI() override;
    void OnDestroy() override;

    void OnConnected(BluetoothLink& link);
    void OnDataReceived(BluetoothLink& link);
    // Each cycle sends turn_on for pins 2 to 7, then turn_off for them, one every kCommandGap;
    // the link is tested only before a cycle, so a cycle under way always runs to its end.
    Routine blinkLED();

    // The link, or null when it could not be obtained.
    BluetoothLink* link() const { return bluetoothHelper; }

    void TraceColors(std::vector<std::pair<std::string, Color>>& out) const override;

  private:
    void SendCommand(const std::array<std::uint8_t, 2>& command);
    void RemoveHandlers();

    BluetoothLink* bluetoothHelper = nullptr;
    LinkHandlerId connectedHandler_ = 0;
    LinkHandlerId dataHandler_ = 0;
    std::array<std::uint8_t, 2> turn_on{0x45, 0};   // "E", pin
    std::array<std::uint8_t, 2> turn_off{0x44, 0};  // "D", pin
};

}  // namespace Tarnivo
