/*
 * Turns button presses into link calls and the board's one-byte answers into the LED's colour.
 * Start must have taken the link before a press can do more than log an error or swap buttons. A
 * sent command does not touch the colour: OnDataReceived changes it once the board answers. Which
 * of the two connection buttons shows follows the link's events, except that Disconnect switches
 * them at once.
 */
#include "samples/LedOnOffManager.h"

#include <exception>

#include "platform/log/Log.h"
#include "platform/media/Renderer.h"

namespace Tarnivo {

void LedOnOffManager::Start() {
    BluetoothLink::SetLowEnergyMode(false);
    try {
        link = &BluetoothLink::Shared();
    } catch (const std::exception& e) {
        Log::Error(e.what());
        return;
    }
    connectedHandler_ = link->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
    failedHandler_ =
        link->ConnectionFailed.Add([this](BluetoothLink& l) { OnConnectionFailed(l); });
    dataHandler_ = link->DataReceived.Add([this](BluetoothLink& l) { OnDataReceived(l); });
    // The board answers with single bytes: each one is a message.
    link->SetFixedLengthFraming(1);
    // Connect relies on the name set here, since Shared was called without one.
    link->SetDeviceName(kDeviceName);
}

void LedOnOffManager::OnDestroy() {
    // The shared link outlives the scene: its events must not reach this behaviour once gone.
    if (!link) return;
    link->Connected.Remove(connectedHandler_);
    link->ConnectionFailed.Remove(failedHandler_);
    link->DataReceived.Remove(dataHandler_);
}

void LedOnOffManager::Connect() {
    if (!link) {
        Log::Error("Cannot connect: no Bluetooth link");
        return;
    }
    try {
        link->Connect();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void LedOnOffManager::Disconnect() {
    if (link) link->Disconnect();
    // Runs without a link too, and waits for no event from it.
    ShowConnectButton(true);
}

void LedOnOffManager::sendData(const std::string& text) {
    if (!link) {
        Log::Error("Cannot send: no Bluetooth link");
        return;
    }
    try {
        link->SendText(text);
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void LedOnOffManager::OnConnected(BluetoothLink& l) {
    try {
        l.StartListening();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
    // Also reached when listening failed with an exception, so the user can still press
    // Disconnect.
    ShowConnectButton(false);
}

void LedOnOffManager::OnConnectionFailed(BluetoothLink&) {
    Log::Warning("Failed to connect");
    ShowConnectButton(true);
}

void LedOnOffManager::OnDataReceived(BluetoothLink& l) {
    const std::string message = l.ReadText();
    // With one-byte framing, "1\n" arrives as two messages: "1" colours the LED, then the newline
    // only logs a warning.
    if (message == "1") {
        SetLedColor(kOnColor);
    } else if (message == "0") {
        SetLedColor(kOffColor);
    } else {
        Log::Warning("Received unknown message [" + message + "]");
    }
}

void LedOnOffManager::ShowConnectButton(bool show) {
    // Either button may be unset; those present get opposite states.
    if (connectBtn) connectBtn->SetActive(show);
    if (disconnectBtn) disconnectBtn->SetActive(!show);
}

void LedOnOffManager::SetLedColor(const Color& color) {
    if (!led) return;
    if (auto* r = led->GetComponent<MeshRenderer>()) r->material.color = color;
}

void LedOnOffManager::TraceColors(std::vector<std::pair<std::string, Color>>& out) const {
    if (!led) return;
    if (auto* r = led->GetComponent<MeshRenderer>()) out.emplace_back(led->name, r->material.color);
}

}  // namespace Tarnivo
