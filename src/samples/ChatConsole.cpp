#include "samples/ChatConsole.h"

#include <exception>
#include <utility>

#include "platform/gui/Gui.h"
#include "platform/log/Log.h"

namespace Tarnivo {

void ChatInbox::OnConnected(BluetoothLink& link) {
    Post({ChatUpdate::Kind::Connected, {}, {}});
    try {
        link.StartListening();
    } catch (const std::exception& e) {
        // The link dropped again before it could listen; its connection failed follows.
        Log::Error(e.what());
    }
}

void ChatInbox::OnConnectionFailed(BluetoothLink&) {
    Post({ChatUpdate::Kind::ConnectionFailed, {}, {}});
}

void ChatInbox::OnScanEnded(BluetoothLink&, const std::vector<NearbyDevice>& devices) {
    Post({ChatUpdate::Kind::ScanEnded, devices, {}});
}

void ChatInbox::OnDataReceived(BluetoothLink& link) {
    Post({ChatUpdate::Kind::DataReceived, {}, link.ReadText()});
}

void ChatInbox::Post(ChatUpdate update) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(update));
}

std::vector<ChatUpdate> ChatInbox::Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

void ChatConsole::Awake() {
    data = "";
    tmp = "";
    try {
        ApplyPackageSettings();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
    try {
        helper = &BluetoothLink::Shared();
        TakeLowEnergyLink();
        // The handlers hold the inbox, not the console: with asynchronous delivery one may still
        // be running on the radio's thread while the console goes away.
        std::shared_ptr<ChatInbox> inbox = inbox_;
        handlers_[0] = helper->Connected.Add([inbox](BluetoothLink& l) { inbox->OnConnected(l); });
        handlers_[1] = helper->ConnectionFailed.Add(
            [inbox](BluetoothLink& l) { inbox->OnConnectionFailed(l); });
        handlers_[2] = helper->ScanEnded.Add(
            [inbox](BluetoothLink& l, const std::vector<NearbyDevice>& found) {
                inbox->OnScanEnded(l, found);
            });
        handlers_[3] =
            helper->DataReceived.Add([inbox](BluetoothLink& l) { inbox->OnDataReceived(l); });
        helper->SetTerminatorFraming("\n");
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void ChatConsole::TakeLowEnergyLink() {
    // The shared link keeps the mode of a connection or scan it is busy with, such as a classic
    // board an earlier scene left connected: this console scans and chats in Low-Energy mode only,
    // so it ends that connection and takes the link again. A classic scan still running ends on
    // its own; the next "Start Scanning" takes the link then.
    if (helper->IsLowEnergy()) return;
    helper->Disconnect();
    helper = &BluetoothLink::Shared();
}

void ChatConsole::Apply(ChatUpdate& update) {
    switch (update.kind) {
        case ChatUpdate::Kind::Connected:
            isConnecting = false;
            break;
        case ChatUpdate::Kind::ConnectionFailed:
            isConnecting = false;
            Log::Info("Connection lost");
            break;
        case ChatUpdate::Kind::ScanEnded:
            devices = std::move(update.devices);
            isScanning = false;
            if (const std::string line = ScanEndedLine(); !line.empty()) Log::Info(line);
            break;
        case ChatUpdate::Kind::DataReceived:
            data += "\n<" + update.text;
            break;
    }
}

void ChatConsole::OnGUI() {
    // Every field changes here, on the main thread, so the pass and the trace see whole updates;
    // and a flag this pass sets (scanning, connecting) is cleared only by an event that arrives
    // after it, however soon the radio's thread raises it.
    for (ChatUpdate& update : inbox_->Take()) Apply(update);
    if (!helper) return;
    Gui& gui = engine().gui();
    const int w = gui.width(), h = gui.height();
    try {
        if (!helper->IsConnected() && !isScanning && !isConnecting) {
            if (gui.Button(Rect{float(w / 2 - w / 10), float(h / 10), float(w / 5), float(h / 10)},
                           "Start Scanning")) {
                TakeLowEnergyLink();
                isScanning = helper->Scan();
            }
            if (!devices.empty()) draw();
        } else if (!helper->IsConnected() && isScanning) {
            gui.TextArea(Rect{float(w / 2 - w / 10), float(h / 10), float(w / 5), float(h / 10)},
                         "Scanning...");
        } else if (helper->IsConnected()) {
            gui.TextArea(Rect{float(w / 4), float(h / 5), float(w / 2), float(7 * h / 10)}, data);
            tmp = gui.TextField(Rect{float(w / 4), float(h / 10), float(w / 2), float(h / 10 - 10)},
                                tmp);
            if (gui.Button(Rect{float(3 * w / 4 + 10), float(h / 10), float(w / 5), float(h / 10)},
                           "Send")) {
                // A line the link refused stays in the field and out of the log.
                helper->SendText(tmp);
                data += "\n>" + tmp;
                tmp = "";
            }
            if (gui.Button(
                    Rect{float(3 * w / 4 + 10), float(8 * h / 10), float(w / 5), float(h / 10)},
                    "Disconnect")) {
                helper->Disconnect();
            }
        }
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void ChatConsole::draw() {
    Gui& gui = engine().gui();
    const int w = gui.width(), h = gui.height();
    std::size_t next = 0;
    for (int r = 0; r < kGridRows; ++r) {
        for (int c = 1; c <= kGridColumns; ++c) {
            if (next == devices.size()) return;
            const NearbyDevice& device = devices[next++];
            const Rect rect{float(c * w / 5 + 5), float((r + 2) * h / 10 + 5), float(w / 5 - 10),
                            float(h / 10 - 10)};
            if (!gui.Button(rect, device.name + " - " + std::to_string(device.rssi))) continue;
            try {
                helper->SetDeviceName(device.name);
                helper->Connect();
                isConnecting = true;
            } catch (const std::exception&) {
                isConnecting = false;
            }
        }
    }
}

void ChatConsole::OnDestroy() {
    RemoveHandlers();
    try {
        // A scan this console started must not end in the scene that comes next on the link.
        if (helper && isScanning) helper->StopScan();
        if (helper) helper->Disconnect();
        RestorePackageSettings();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void ChatConsole::RemoveHandlers() {
    // The shared link outlives the scene. A handler left on it would go on reading the messages
    // meant for the next console on the same link and hand them to one that is gone.
    if (!helper) return;
    helper->Connected.Remove(handlers_[0]);
    helper->ConnectionFailed.Remove(handlers_[1]);
    helper->ScanEnded.Remove(handlers_[2]);
    helper->DataReceived.Remove(handlers_[3]);
}

}  // namespace Tarnivo
