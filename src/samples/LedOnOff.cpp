#include "samples/LedOnOff.h"

#include <exception>
#include <memory>

#include "platform/gui/Gui.h"
#include "platform/log/Log.h"
#include "samples/MyStreamManager.h"
#include "samples/SampleSettings.h"

namespace Tarnivo {

void LedOnOff::Start() {
    try {
        BluetoothLink::SetLowEnergyMode(false);
        bluetoothHelper = &BluetoothLink::Shared(deviceName);
        handlers_[0] = bluetoothHelper->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
        handlers_[1] = bluetoothHelper->ConnectionFailed.Add(
            [this](BluetoothLink& l) { OnConnectionFailed(l); });
        handlers_[2] =
            bluetoothHelper->DataReceived.Add([this](BluetoothLink& l) { OnDataReceived(l); });
        handlers_[3] = bluetoothHelper->ScanEnded.Add(
            [this](BluetoothLink& l, const std::vector<NearbyDevice>& d) { OnScanEnded(l, d); });
        if (SampleSettings::framer == "MyStreamManager") {
            bluetoothHelper->SetStreamFramer(std::make_unique<MyStreamManager>());
        } else {
            bluetoothHelper->SetTerminatorFraming("\n");
        }
        if (scan_.Start(*bluetoothHelper, engine().time().time()) !=
            RetriedScan::Outcome::Started) {
            bluetoothHelper->Connect();
        }
    } catch (const std::exception& e) {
        Report(e);
    }
}

void LedOnOff::write(std::string_view message) {
    console += ">";
    console += message;
    console += "\n";
}

void LedOnOff::Report(const std::exception& e) {
    Log::Error(e.what());
    write(e.what());
}

void LedOnOff::OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>&) {
    scan_.Ended();
    try {
        // Connect may have been pressed while the scan ran: that connection stands.
        if (link.IsConnected() || link.IsConnecting()) return;
        if (link.IsPaired()) {
            link.Connect();
        } else if (scan_.Start(link, engine().time().time()) != RetriedScan::Outcome::Started) {
            write(kNoScanText);
            Log::Warning(kNoScanText);
        }
    } catch (const std::exception& e) {
        Report(e);
    }
}

void LedOnOff::OnConnected(BluetoothLink& link) {
    try {
        link.StartListening();
    } catch (const std::exception& e) {
        Report(e);
    }
}

void LedOnOff::OnConnectionFailed(BluetoothLink&) {
    write("Connection Failed");
    Log::Warning("Connection Failed");
}

void LedOnOff::OnDataReceived(BluetoothLink& link) {
    try {
        received_message = link.ReadText();
        Log::Info(received_message);
        write("Received : " + received_message);
    } catch (const std::exception& e) {
        Report(e);
    }
}

void LedOnOff::OnGUI() {
    Gui& gui = engine().gui();
    const int w = gui.width(), h = gui.height();
    // Drawn before the link test, so a failure in Start can still be read; lines written later in
    // this pass show in the next one.
    console =
        gui.TextField(Rect{float(w / 4), float(h / 10), float(w / 2), float(h / 10 - 10)}, console);
    if (!bluetoothHelper) return;
    const Rect top{float(w / 2 - w / 10), float(h / 10), float(w / 5), float(h / 10)};
    try {
        bluetoothHelper->OnGUI();
        if (!bluetoothHelper->IsConnected()) {
            if (gui.Button(top, "Connect")) {
                if (bluetoothHelper->IsPaired()) {
                    bluetoothHelper->Connect();
                } else {
                    write(kNotPairedHint);
                }
            }
            return;
        }
        if (gui.Button(Rect{float(w / 2 - w / 10), float(h - h / 5), float(w / 5), float(h / 10)},
                       "Disconnect")) {
            bluetoothHelper->Disconnect();
            write("Disconnected");
            // Leaves before the LED buttons, which could otherwise send on the link just closed.
            return;
        }
        if (gui.Button(top, "Turn On")) {
            // Sending comes first: if it throws, the console gets the error and no "Sending O"
            // line.
            bluetoothHelper->SendText("O");
            write("Sending O");
        }
        if (gui.Button(Rect{float(w / 2 + w / 10), float(h / 10), float(w / 5), float(h / 10)},
                       "Turn Off")) {
            bluetoothHelper->SendText("F");
            write("Sending F");
        }
    } catch (const std::exception& e) {
        Report(e);
    }
}

void LedOnOff::OnDestroy() {
    RemoveHandlers();
    if (!bluetoothHelper) return;
    scan_.Stop(*bluetoothHelper);
    bluetoothHelper->Disconnect();
}

void LedOnOff::RemoveHandlers() {
    if (!bluetoothHelper) return;
    // Each index must match the event whose id Start stored there.
    bluetoothHelper->Connected.Remove(handlers_[0]);
    bluetoothHelper->ConnectionFailed.Remove(handlers_[1]);
    bluetoothHelper->DataReceived.Remove(handlers_[2]);
    bluetoothHelper->ScanEnded.Remove(handlers_[3]);
}

}  // namespace Tarnivo
