// manager: the "HC-05" board behind a status sphere and a text label. The sphere's colour tells
// the link's state (yellow: set-up error, red: connection failed, magenta: not paired, blue:
// disconnected, green: connected, a cyan blink: a message came in); the label shows the last
// message or the set-up error. GUI buttons connect, disconnect and send five fixed bytes. Depends
// on the Bluetooth package, the engine and the retained toolkit's Text; draws only through the
// immediate-mode GUI and the scene's objects, and lets no error of the package escape.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class Text;

class manager : public Cloneable<manager, Behaviour>, public TracedSample {
  public:
    // What "Send text" sends (0x55 is "U").
    static constexpr std::array<std::uint8_t, 5> kSendBytes{0x00, 0x00, 0x55, 0x00, 0x55};
    // How long blinkSphere shows cyan, in seconds of game time.
    static constexpr float kBlinkSeconds = 0.5f;

    std::string deviceName = "HC-05";
    // The last message received.
    std::string received_message;
    // Shows the last message, or what went wrong while setting up.
    Text* text = nullptr;
    // Its renderer's material colour shows the link's state.
    GameObject* sphere = nullptr;

    void Start() override;
    void OnGUI() override;
    void OnDestroy() override;

    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);
    void OnDataReceived(BluetoothLink& link);
    // Cyan for kBlinkSeconds, then green. Started by every message received, so a connected
    // sphere flashes once per message; a new message, a failure or a disconnect ends a blink
    // under way, so it never paints green over a link that went down.
    Routine blinkSphere();

    // The link, or null when it could not be obtained.
    BluetoothLink* link() const { return bluetoothHelper; }

    void TraceColors(std::vector<std::pair<std::string, Color>>& out) const override;
    void TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const override;

  private:
    void SetSphereColor(const Color& color);
    void RemoveHandlers();

    BluetoothLink* bluetoothHelper = nullptr;
    LinkHandlerId handlers_[3] = {};
};

}  // namespace Tarnivo
