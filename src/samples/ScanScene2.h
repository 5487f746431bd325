// ScanScene2: two Low-Energy links at once. Link 1 (the package's shared link) scans for and
// connects to the "HC-08" serial module and shows its "\n"-terminated messages on a label; only
// once it is connected does link 2 (a link of its own) scan for and connect to the phone peer
// "HUAWEI Y7 Prime 2018", whose Heart Rate notifications are logged. One status sphere serves
// both links (green connected, red failed, blue link 1 disconnected by the user, yellow Bluetooth
// off at creation); the GUI follows link 1. Depends on the Bluetooth package, the engine and the
// retained toolkit's Text; lets no error of the package past its creation escape.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RetriedScan.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class Text;

class ScanScene2 : public Cloneable<ScanScene2, Behaviour>, public TracedSample {
  public:
    static constexpr const char* kModuleName = "HC-08";
    static constexpr const char* kPhoneName = "HUAWEI Y7 Prime 2018";
    // The standard Heart Rate service and its measurement, sensor location and control point.
    static constexpr const char* kHeartRateService = "180D";
    static constexpr const char* kMeasurement = "2A37";
    static constexpr const char* kSensorLocation = "2A38";
    static constexpr const char* kControlPoint = "2A39";
    // What "Send text" sends on link 1; the link's framing adds its terminator.
    static constexpr const char* kGreeting = "Hi From kelmo";
    // How long blinkSphere shows cyan, in seconds of game time.
    static constexpr float kBlinkSeconds = 0.5f;

    // Shows the scan's progress and link 1's last message, or what went wrong at creation.
    Text* text = nullptr;
    // Its renderer's material colour shows the links' state.
    GameObject* sphere = nullptr;

    // Takes both links, subscribes link 2 to the Heart Rate service and starts link 1's scan.
    void Awake() override;
    // Asks the package to switch Bluetooth on, every frame it is off.
    void Update() override;
    void OnGUI() override;
    void OnDestroy() override;

    // Either link.
    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);
    // Link 1.
    void OnMessageReceived(BluetoothLink& link);
    void OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices);
    // Link 2.
    void OnScanEnded2(BluetoothLink& link, const std::vector<NearbyDevice>& devices);
    void OnCharacteristicChanged(BluetoothLink& link, const std::vector<std::uint8_t>& value,
                                 const GattCharacteristicRef& characteristic);
    // Cyan for kBlinkSeconds, then green. Nothing of the sample starts it.
    Routine blinkSphere();

    // How a notified value is logged: a Heart Rate Measurement as its beats per minute in
    // decimal (flags byte, then an 8-bit or, with flag bit 0, a 16-bit little-endian value);
    // anything else, a measurement too short for its flags included, as ASCII text.
    static std::string ValueText(const GattCharacteristicRef& characteristic,
                                 std::span<const std::uint8_t> value);

    // The links, or null when Bluetooth was off at creation.
    BluetoothLink* link1() const { return bluetoothLink; }
    BluetoothLink* link2() const { return bluetoothLink2; }

    void TraceColors(std::vector<std::pair<std::string, Color>>& out) const override;
    void TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const override;

  private:
    void SetSphereColor(const Color& color);
    void ShowText(const std::string& shown);

    BluetoothLink* bluetoothLink = nullptr;
    BluetoothLink* bluetoothLink2 = nullptr;
    std::string received_message;
    LinkHandlerId handlers1_[4] = {};
    LinkHandlerId handlers2_[4] = {};
    // Their scans, so that leaving stops those under way (link 1 is the process's).
    RetriedScan scan1_;
    RetriedScan scan2_;
};

}  // namespace Tarnivo
