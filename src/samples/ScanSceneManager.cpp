#include "samples/ScanSceneManager.h"

#include <ctime>
#include <exception>

#include "platform/gui/Gui.h"
#include "platform/log/Log.h"
#include "platform/media/Renderer.h"
#include "platform/ui/Widgets.h"
#include "samples/SampleSettings.h"

namespace Tarnivo {

namespace {

// The seconds field (0 to 59) of the local wall-clock time, as a decimal number.
std::string LocalSecond() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_sec);
}

}  // namespace

void ScanSceneManager::Awake() {
    BluetoothLink::SetLowEnergyClientRole(true);
    // No address of our own: without one the package stays on the radio it has.
    if (!SampleSettings::leServer.empty()) {
        BluetoothLink::SetLowEnergyServerAddress(SampleSettings::leServer);
    }
    BluetoothLink::SetLowEnergyMode(true);
    try {
        bluetoothLink = &BluetoothLink::Shared();
        handlers_[0] = bluetoothLink->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
        handlers_[1] = bluetoothLink->ConnectionFailed.Add(
            [this](BluetoothLink& l) { OnConnectionFailed(l); });
        handlers_[2] =
            bluetoothLink->DataReceived.Add([this](BluetoothLink& l) { OnMessageReceived(l); });
        handlers_[3] = bluetoothLink->ScanEnded.Add(
            [this](BluetoothLink& l, const std::vector<NearbyDevice>& d) { OnScanEnded(l, d); });
        bluetoothLink->SetTerminatorFraming("\n");
        if (scan_.Start(*bluetoothLink, engine().time().time()) == RetriedScan::Outcome::Started) {
            ShowText("start scan");
        } else {
            SetSphereColor(Color::black());
            bluetoothLink->SetDeviceName(deviceName);
            bluetoothLink->Connect();
        }
    } catch (const BluetoothNotEnabled& e) {
        SetSphereColor(Color::yellow());
        Log::Error(std::string("BluetoothNotEnabled: ") + e.what());
        ShowText(e.what());
    }
}

void ScanSceneManager::Update() {
    // The package's switch is process-wide: it is asked even when creation found Bluetooth off
    // and no link was made.
    if (!BluetoothLink::IsBluetoothEnabled()) BluetoothLink::EnableBluetooth();
}

void ScanSceneManager::OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices) {
    scan_.Ended();
    ShowText("Found " + std::to_string(devices.size()) + " devices");
    try {
        if (devices.empty()) {
            scan_.Start(link, engine().time().time());
            return;
        }
        for (const NearbyDevice& device : devices) {
            if (device.name == deviceName) Log::Info("FOUND!!");
        }
        // Tried whether or not the module answered the scan: it may only have been out of range.
        ShowText(deviceName);
        link.SetDeviceName(deviceName);
        link.Connect();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void ScanSceneManager::OnConnected(BluetoothLink& link) {
    SetSphereColor(Color::green());
    try {
        for (const GattServiceRef& service : link.Services()) {
            Log::Info("Service : " + service.uuid);
            for (const GattCharacteristicRef& characteristic : service.characteristics) {
                Log::Info(characteristic.uuid);
            }
        }
        link.StartListening();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void ScanSceneManager::OnConnectionFailed(BluetoothLink&) {
    SetSphereColor(Color::red());
    Log::Warning("Connection Failed");
}

void ScanSceneManager::OnMessageReceived(BluetoothLink& link) {
    received_message = link.ReadText();
    ShowText(received_message);
    Log::Info(LocalSecond());
}

Routine ScanSceneManager::blinkSphere() {
    SetSphereColor(Color::cyan());
    co_await WaitForSeconds{kBlinkSeconds};
    SetSphereColor(Color::green());
}

void ScanSceneManager::OnGUI() {
    if (!bluetoothLink) return;
    Gui& gui = engine().gui();
    const int w = gui.width(), h = gui.height();
    try {
        bluetoothLink->OnGUI();
        if (bluetoothLink->IsConnected() &&
            gui.Button(Rect{float(w / 2 - w / 10), float(h - h / 5), float(w / 5), float(h / 10)},
                       "Disconnect")) {
            bluetoothLink->Disconnect();
            SetSphereColor(Color::blue());
        }
        // Asked again: a press of Disconnect above takes Send text away in the same pass.
        if (bluetoothLink->IsConnected() &&
            gui.Button(Rect{float(w / 2 - w / 10), float(h / 10), float(w / 5), float(h / 10)},
                       "Send text")) {
            bluetoothLink->SendBytes(kSendBytes);
        }
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void ScanSceneManager::OnDestroy() {
    if (!bluetoothLink) return;
    // The shared link outlives the scene: handlers left on it would call a destroyed behaviour
    // when a scan or connection of its ends later.
    bluetoothLink->Connected.Remove(handlers_[0]);
    bluetoothLink->ConnectionFailed.Remove(handlers_[1]);
    bluetoothLink->DataReceived.Remove(handlers_[2]);
    bluetoothLink->ScanEnded.Remove(handlers_[3]);
    scan_.Stop(*bluetoothLink);
    bluetoothLink->Disconnect();
}

void ScanSceneManager::SetSphereColor(const Color& color) {
    if (!sphere) return;
    if (auto* renderer = sphere->GetComponent<MeshRenderer>()) renderer->material.color = color;
}

void ScanSceneManager::ShowText(const std::string& shown) {
    if (text) text->text = shown;
}

void ScanSceneManager::TraceColors(std::vector<std::pair<std::string, Color>>& out) const {
    if (!sphere) return;
    if (const auto* renderer = sphere->GetComponent<MeshRenderer>()) {
        out.emplace_back(sphere->name, renderer->material.color);
    }
}

void ScanSceneManager::TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const {
    if (text) out.emplace_back(text->gameObject().name, text->text);
}

}  // namespace Tarnivo
