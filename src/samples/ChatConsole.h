// ChatConsole: the scan-and-chat console that ScanAndConnect and Demo share step for step. The
// user scans for Low-Energy devices, picks one from a grid of buttons, and then exchanges
// newline-terminated lines with it in the immediate-mode GUI; a text area keeps the exchange.
// Depends on the Bluetooth package and the engine. The link's handlers may run on the radio's
// thread, so they never touch the console's fields: they hand updates to the GUI pass through a
// guarded inbox. Lets no error of the package escape.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

// What one link event means for the console, made on the thread that raised it.
struct ChatUpdate {
    enum class Kind { Connected, ConnectionFailed, ScanEnded, DataReceived };
    Kind kind;
    std::vector<NearbyDevice> devices;  // ScanEnded: the scan's list
    std::string text;                   // DataReceived: the message read
};

// The console's event handlers and the updates they made, waiting for the next GUI pass. The
// link's handler list shares it, so a handler already running on the radio's thread when the
// console is destroyed still finds it alive. Thread-safe.
class ChatInbox {
  public:
    // Starts listening on the link.
    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);
    void OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices);
    // Reads the next received text from the link.
    void OnDataReceived(BluetoothLink& link);

    // The updates since the last call, in the order the events were raised.
    std::vector<ChatUpdate> Take();

  private:
    void Post(ChatUpdate update);

    std::mutex mutex_;
    std::vector<ChatUpdate> pending_;
};

class ChatConsole : public Behaviour, public TracedSample {
  public:
    // Device buttons of the grid: three columns, nine rows.
    static constexpr int kGridColumns = 3;
    static constexpr int kGridRows = 9;

    void Awake() override;
    void OnGUI() override;
    void OnDestroy() override;

    // The exchange log.
    const std::string* TraceConsole() const override { return &data; }

  protected:
    ChatConsole() = default;
    ChatConsole(const ChatConsole& other) : Behaviour(other), TracedSample(other) {}

    // The package's process-wide settings this console makes at creation, before it takes the
    // link.
    virtual void ApplyPackageSettings() = 0;
    // Undoes, when the console goes, what of those settings must not outlive its scene.
    virtual void RestorePackageSettings() {}
    // The line logged when a scan ends; empty: nothing is logged.
    virtual std::string ScanEndedLine() const = 0;

  private:
    void Apply(ChatUpdate& update);
    // Makes `helper` a Low-Energy link (set) if the shared link is idle enough to become one.
    void TakeLowEnergyLink();
    // The device grid of the last scan, at most kGridColumns * kGridRows buttons.
    void draw();
    void RemoveHandlers();

    BluetoothLink* helper = nullptr;
    bool isScanning = false;
    bool isConnecting = false;
    // Only grows: "\n<" + each line received, "\n>" + each line sent.
    std::string data;
    std::string tmp;
    std::vector<NearbyDevice> devices;

    std::shared_ptr<ChatInbox> inbox_ = std::make_shared<ChatInbox>();
    LinkHandlerId handlers_[4] = {};
};

}  // namespace Tarnivo
