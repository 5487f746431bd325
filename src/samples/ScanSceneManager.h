// ScanSceneManager: scans for Low-Energy devices, then connects by name to the "HC-08" serial
// module, logs its GATT table and shows every "\n"-terminated message on a label. A status sphere
// tells the link's state (green connected, red failed, blue disconnected by the user, yellow
// Bluetooth off at creation, black: the scan did not start, so it connected straight away); GUI
// buttons disconnect and send five fixed bytes. Depends on the Bluetooth package, the engine and
// the retained toolkit's Text; draws only through the immediate-mode GUI and the scene's objects,
// and lets no error of the package past its creation escape.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RetriedScan.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class Text;

class ScanSceneManager : public Cloneable<ScanSceneManager, Behaviour>, public TracedSample {
  public:
    // What "Send text" sends; the link's framing adds its terminator.
    static constexpr std::array<std::uint8_t, 5> kSendBytes{0x00, 0x01, 0x02, 0x03, 0x04};
    // How long blinkSphere shows cyan, in seconds of game time.
    static constexpr float kBlinkSeconds = 0.5f;

    // Shows the scan's progress and the last message, or what went wrong at creation.
    Text* text = nullptr;
    // Its renderer's material colour shows the link's state.
    GameObject* sphere = nullptr;

    // Takes the package's shared link and scans, or connects at once when no scan starts.
    void Awake() override;
    // Asks the package to switch Bluetooth on, every frame it is off.
    void Update() override;
    void OnGUI() override;
    void OnDestroy() override;

    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);
    void OnMessageReceived(BluetoothLink& link);
    void OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices);
    // Cyan for kBlinkSeconds, then green. Nothing of the sample starts it.
    Routine blinkSphere();

    // The link, or null when Bluetooth was off at creation.
    BluetoothLink* link() const { return bluetoothLink; }
    // The last message read.
    const std::string& receivedMessage() const { return received_message; }

    void TraceColors(std::vector<std::pair<std::string, Color>>& out) const override;
    void TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const override;

  private:
    void SetSphereColor(const Color& color);
    void ShowText(const std::string& shown);

    BluetoothLink* bluetoothLink = nullptr;
    std::string deviceName = "HC-08";
    std::string received_message;
    LinkHandlerId handlers_[4] = {};
    // Its scans, so that leaving stops the one under way (the link is the process's).
    RetriedScan scan_;
};

}  // namespace Tarnivo
