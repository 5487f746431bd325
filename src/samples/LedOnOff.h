// LedOnOff: a console for the "HC-05" LED board over classic serial. It scans at start and connects
// once the board shows as paired, or at once when no scan can start; GUI buttons connect,
// disconnect and send "O" (LED on) and "F" (LED off), and every reply, step and failure is written
// to an editable console. Depends on the Bluetooth package and the engine; draws only through the
// immediate-mode GUI, and lets no error of the package escape.
#pragma once

#include <string>
#include <string_view>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RetriedScan.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class LedOnOff : public Cloneable<LedOnOff, Behaviour>, public TracedSample {
  public:
    // What the Connect button writes when the board is not in the paired list.
    static constexpr const char* kNotPairedHint =
        "Cannot connect, device is not found, for bluetooth classic, pair the device\n\tFor BLE "
        "scan for nearby devices";
    // Written when the scan after an unfinished one cannot start (Bluetooth off, scans refused).
    static constexpr const char* kNoScanText = "Cannot scan for nearby devices";

    std::string deviceName = "HC-05";
    // The last message received.
    std::string received_message;
    // The console as the text field shows it; the user may edit it.
    std::string console;

    void Start() override;
    void OnGUI() override;
    void OnDestroy() override;

    // Appends ">" + message + "\n" to the console.
    void write(std::string_view message);

    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);
    void OnDataReceived(BluetoothLink& link);
    void OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices);

    // The link, or null when it could not be obtained.
    BluetoothLink* link() const { return bluetoothHelper; }

    const std::string* TraceConsole() const override { return &console; }

  private:
    // Logs a failure and writes it to the console.
    void Report(const std::exception& e);
    void RemoveHandlers();

    BluetoothLink* bluetoothHelper = nullptr;
    LinkHandlerId handlers_[4] = {};
    // Its scans, so that leaving stops the one under way (the link is the process's).
    RetriedScan scan_;
};

}  // namespace Tarnivo
