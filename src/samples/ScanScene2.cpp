/*
 * Runs two links as one chain of events: Awake hooks the handlers and starts link 1's scan, a scan
 * that found something leads to Connect, and OnConnected on link 1 starts link 2's scan, which
 * goes the same way. Text from link 1 ends on the label, while values from link 2 go to the log.
 * Both links share OnConnected, OnConnectionFailed and the sphere, so its colour tells the latest
 * event of either. Handlers stay registered until OnDestroy, which takes them off before it stops
 * the scans and disconnects.
 */
#include "samples/ScanScene2.h"

#include <ctime>
#include <exception>

#include "platform/bluetooth/AsciiText.h"
#include "platform/gui/Gui.h"
#include "platform/log/Log.h"
#include "platform/media/Renderer.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

namespace {

// Parsed at compile time, so a malformed kMeasurement stops the build instead of failing at run
// time.
constexpr Uuid kMeasurementId = Uuid::Parse(ScanScene2::kMeasurement).value();

// The seconds field (0 to 59) of the local wall-clock time, as a decimal number.
std::string LocalSecond() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct, unlike localtime, whose static result other calls may
    // overwrite.
    localtime_r(&now, &local);
    return std::to_string(local.tm_sec);
}

}  // namespace

// Low-Energy mode is chosen before either link is obtained, and the handlers are added before the
// scan starts so that its end cannot be missed. Only BluetoothNotEnabled is caught here; any other
// exception leaves Awake. If Shared throws, both pointers stay null, which OnGUI and OnDestroy
// check for.
void ScanScene2::Awake() {
    BluetoothLink::SetLowEnergyMode(true);
    try {
        bluetoothLink = &BluetoothLink::Shared();
        handlers1_[0] = bluetoothLink->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
        handlers1_[1] = bluetoothLink->ConnectionFailed.Add(
            [this](BluetoothLink& l) { OnConnectionFailed(l); });
        handlers1_[2] =
            bluetoothLink->DataReceived.Add([this](BluetoothLink& l) { OnMessageReceived(l); });
        handlers1_[3] = bluetoothLink->ScanEnded.Add(
            [this](BluetoothLink& l, const std::vector<NearbyDevice>& d) { OnScanEnded(l, d); });
        bluetoothLink->SetTerminatorFraming("\n");

        // Link 2 gets no DataReceived handler and no framing: its values arrive through
        // CharacteristicChanged.
        bluetoothLink2 = &BluetoothLink::Create();
        handlers2_[0] = bluetoothLink2->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
        handlers2_[1] = bluetoothLink2->ConnectionFailed.Add(
            [this](BluetoothLink& l) { OnConnectionFailed(l); });
        handlers2_[2] = bluetoothLink2->ScanEnded.Add(
            [this](BluetoothLink& l, const std::vector<NearbyDevice>& d) { OnScanEnded2(l, d); });
        handlers2_[3] = bluetoothLink2->CharacteristicChanged.Add(
            [this](BluetoothLink& l, const std::vector<std::uint8_t>& v,
                   const GattCharacteristicRef& c) { OnCharacteristicChanged(l, v, c); });

        // Made before link 2 connects; the package carries it out once it has.
        GattServiceRef heartRate(kHeartRateService);
        heartRate.AddCharacteristic(kMeasurement)
            .AddCharacteristic(kSensorLocation)
            .AddCharacteristic(kControlPoint);
        bluetoothLink2->Subscribe(heartRate);

        scan1_.Start(*bluetoothLink, engine().time().time());
        ShowText("start scan");
    } catch (const BluetoothNotEnabled& e) {
        SetSphereColor(Color::yellow());
        Log::Error(std::string("BluetoothNotEnabled: ") + e.what());
        ShowText(e.what());
    }
}

void ScanScene2::Update() {
    // The package's switch is process-wide: it is asked even when creation found Bluetooth off
    // and no link was made.
    if (!BluetoothLink::IsBluetoothEnabled()) BluetoothLink::EnableBluetooth();
}

// An empty result starts another scan and returns, so link 1 keeps searching until a scan reports
// at least one device. Ended comes first because Start may be called again on the same scan object
// below.
void ScanScene2::OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices) {
    scan1_.Ended();
    Log::Info("1 ended");
    try {
        if (devices.empty()) {
            scan1_.Start(link, engine().time().time());
            return;
        }
        // The match only adds a log line; it does not decide whether to connect.
        for (const NearbyDevice& device : devices) {
            if (device.name == kModuleName) Log::Info("FOUND!!");
        }
        // Tried whether or not the module answered the scan: it may only have been out of range.
        ShowText(kModuleName);
        // Connect takes no argument, so the name has to be set on the link beforehand.
        link.SetDeviceName(kModuleName);
        link.Connect();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

// Works as OnScanEnded does, but on scan2_ and with the phone's name, and leaves the label to link
// 1. Any device in the result, not just the phone, ends the rescanning and leads to a connection
// attempt by name.
void ScanScene2::OnScanEnded2(BluetoothLink& link, const std::vector<NearbyDevice>& devices) {
    scan2_.Ended();
    Log::Info("2 ended " + std::to_string(devices.size()));
    try {
        if (devices.empty()) {
            scan2_.Start(link, engine().time().time());
            return;
        }
        for (const NearbyDevice& device : devices) {
            Log::Info(device.name);
            if (device.name == kPhoneName) Log::Info("FOUND!!");
        }
        link.SetDeviceName(kPhoneName);
        link.Connect();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void ScanScene2::OnConnected(BluetoothLink& link) {
    SetSphereColor(Color::green());
    try {
        // Runs for both links. If it throws on link 1, the catch below skips the phone search as
        // well.
        link.StartListening();
        // Only link 1's connection starts the search for the phone.
        if (bluetoothLink && bluetoothLink2 && link.Id() == bluetoothLink->Id()) {
            scan2_.Start(*bluetoothLink2, engine().time().time());
        }
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void ScanScene2::OnConnectionFailed(BluetoothLink&) {
    SetSphereColor(Color::red());
    Log::Warning("Connection Failed");
}

// The text is kept in received_message and replaces whatever the label showed; the logged second
// tells when it came.
void ScanScene2::OnMessageReceived(BluetoothLink& link) {
    received_message = link.ReadText();
    ShowText(received_message);
    Log::Info(LocalSecond());
}

void ScanScene2::OnCharacteristicChanged(BluetoothLink&, const std::vector<std::uint8_t>& value,
                                         const GattCharacteristicRef& characteristic) {
    Log::Info(characteristic.uuid);
    Log::Info(ValueText(characteristic, value));
}

std::string ScanScene2::ValueText(const GattCharacteristicRef& characteristic,
                                  std::span<const std::uint8_t> value) {
    // Parsed ids are compared rather than their text, and an id that does not parse equals no
    // measurement. The empty check guards the read of value[0].
    if (Uuid::Parse(characteristic.uuid) == kMeasurementId && !value.empty()) {
        const bool wide = (value[0] & 0x01) != 0;
        if (!wide && value.size() >= 2) return std::to_string(value[1]);
        // The low byte comes first: 01 2C 01 gives 0x2C + 0x01 * 256 = 300, where the 8-bit form
        // 00 48 gives 72. With only 01 2C neither size check passes and the bytes are returned as
        // text.
        if (wide && value.size() >= 3) return std::to_string(value[1] | (value[2] << 8));
    }
    return AsciiText(value);
}

Routine ScanScene2::blinkSphere() {
    SetSphereColor(Color::cyan());
    co_await WaitForSeconds{kBlinkSeconds};
    // Green is fixed, not the colour found before the blink, so a red or blue sphere would end
    // green too.
    SetSphereColor(Color::green());
}

void ScanScene2::OnGUI() {
    if (!bluetoothLink) return;
    Gui& gui = engine().gui();
    const int w = gui.width(), h = gui.height();
    try {
        bluetoothLink->OnGUI();
        // The connection test comes first, so the button is neither drawn nor pressed while link 1
        // is down. In a 1000 by 500 view its rectangle starts at x 400, y 400 and measures 200 by
        // 50, which centres it horizontally; Send text has the same size and x, at y 50.
        if (bluetoothLink->IsConnected() &&
            gui.Button(Rect{float(w / 2 - w / 10), float(h - h / 5), float(w / 5), float(h / 10)},
                       "Disconnect")) {
            bluetoothLink->Disconnect();
            // Set after Disconnect returns, so a call that throws leaves the sphere as it was.
            SetSphereColor(Color::blue());
        }
        // Asked again: a press of Disconnect above takes Send text away in the same pass.
        if (bluetoothLink->IsConnected() &&
            gui.Button(Rect{float(w / 2 - w / 10), float(h / 10), float(w / 5), float(h / 10)},
                       "Send text")) {
            bluetoothLink->SendText(kGreeting);
        }
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void ScanScene2::OnDestroy() {
    // The shared link outlives the scene, and so does link 2: handlers left on them would call a
    // destroyed behaviour when a scan or connection of theirs ends later.
    if (bluetoothLink) {
        // Each index must match the event it was filled from in Awake; the two arrays differ in
        // order, as ScanEnded is 3 here and 2 for link 2.
        bluetoothLink->Connected.Remove(handlers1_[0]);
        bluetoothLink->ConnectionFailed.Remove(handlers1_[1]);
        bluetoothLink->DataReceived.Remove(handlers1_[2]);
        bluetoothLink->ScanEnded.Remove(handlers1_[3]);
    }
    if (bluetoothLink2) {
        bluetoothLink2->Connected.Remove(handlers2_[0]);
        bluetoothLink2->ConnectionFailed.Remove(handlers2_[1]);
        bluetoothLink2->ScanEnded.Remove(handlers2_[2]);
        bluetoothLink2->CharacteristicChanged.Remove(handlers2_[3]);
    }
    // Done once no handler is left, so nothing raised by stopping or disconnecting comes back to
    // this object. The links are not deleted, since the sample does not own them.
    if (bluetoothLink) {
        scan1_.Stop(*bluetoothLink);
        bluetoothLink->Disconnect();
    }
    if (bluetoothLink2) {
        scan2_.Stop(*bluetoothLink2);
        bluetoothLink2->Disconnect();
    }
}

// A scene without a sphere, or a sphere without a MeshRenderer, simply shows no state.
void ScanScene2::SetSphereColor(const Color& color) {
    if (!sphere) return;
    if (auto* renderer = sphere->GetComponent<MeshRenderer>()) renderer->material.color = color;
}

void ScanScene2::ShowText(const std::string& shown) {
    if (text) text->text = shown;
}

// Reads the colour from the material itself, so the trace has what is displayed; without a sphere
// or renderer it adds no entry.
void ScanScene2::TraceColors(std::vector<std::pair<std::string, Color>>& out) const {
    if (!sphere) return;
    if (const auto* renderer = sphere->GetComponent<MeshRenderer>()) {
        out.emplace_back(sphere->name, renderer->material.color);
    }
}

// Reports the label's present text under its object's name, and nothing when no label is set.
void ScanScene2::TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const {
    if (text) out.emplace_back(text->gameObject().name, text->text);
}

}  // namespace Tarnivo
