/*
 * Binds one shared Bluetooth link to a sphere, a label and a few GUI buttons. Start obtains the
 * link and registers three handlers; from then on the link's events repaint the sphere and each
 * message restarts the blink routine, while OnGUI turns clicks into link calls. The handler ids
 * kept in handlers_ let OnDestroy unregister before it disconnects. A blink sleeps between its two
 * colours, so code that paints a lasting colour over it stops the routines first.
 */
#include "samples/manager.h"

#include <exception>

#include "platform/gui/Gui.h"
#include "platform/log/Log.h"
#include "platform/media/Renderer.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

void manager::Start() {
    try {
        // If this throws, bluetoothHelper stays null, and OnGUI, RemoveHandlers and OnDestroy all
        // do nothing. If a later step throws, the pointer is already set, so the buttons still
        // appear under a yellow sphere.
        bluetoothHelper = &BluetoothLink::Shared(deviceName);
        // The lambdas capture this, so they must not outlive the object. Each slot's index has to
        // match the event it is removed from in RemoveHandlers.
        handlers_[0] = bluetoothHelper->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
        handlers_[1] = bluetoothHelper->ConnectionFailed.Add(
            [this](BluetoothLink& l) { OnConnectionFailed(l); });
        handlers_[2] =
            bluetoothHelper->DataReceived.Add([this](BluetoothLink& l) { OnDataReceived(l); });
        bluetoothHelper->SetTerminatorFraming("\n");
        for (const NearbyDevice& device : BluetoothLink::PairedDevices()) {
            Log::Info(device.name + " " + device.address);
        }
    } catch (const std::exception& e) {
        SetSphereColor(Color::yellow());
        Log::Error(e.what());
        if (text) text->text = e.what();
    }
}

void manager::SetSphereColor(const Color& color) {
    if (!sphere) return;
    if (auto* renderer = sphere->GetComponent<MeshRenderer>()) renderer->material.color = color;
}

void manager::OnConnected(BluetoothLink& link) {
    SetSphereColor(Color::green());
    try {
        // Green is painted before this call, so a failure here is only logged and the sphere stays
        // green.
        link.StartListening();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void manager::OnConnectionFailed(BluetoothLink&) {
    StopAllRoutines();
    SetSphereColor(Color::red());
    Log::Warning("Connection Failed");
}

void manager::OnDataReceived(BluetoothLink& link) {
    try {
        // When reading throws, the label keeps the previous text and no new blink starts.
        received_message = link.ReadText();
        Log::Info(received_message);
        if (text) text->text = received_message;
        // Restarting gives every message a full blink: a second message 0.3 s after the first
        // brings green back at 0.8 s, not 0.5 s.
        StopAllRoutines();
        StartRoutine(blinkSphere());
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

Routine manager::blinkSphere() {
    SetSphereColor(Color::cyan());
    co_await WaitForSeconds{kBlinkSeconds};
    SetSphereColor(Color::green());
}

void manager::OnGUI() {
    if (!bluetoothHelper) return;
    Gui& gui = engine().gui();
    const int w = gui.width(), h = gui.height();
    // Integer division throughout: a 1280 x 720 screen gives x 512, y 72, width 256, height 72.
    const Rect top{float(w / 2 - w / 10), float(h / 10), float(w / 5), float(h / 10)};
    try {
        bluetoothHelper->OnGUI();
        if (!bluetoothHelper->IsConnected()) {
            if (gui.Button(top, "Connect")) {
                if (bluetoothHelper->IsPaired()) {
                    bluetoothHelper->Connect();
                } else {
                    SetSphereColor(Color::magenta());
                }
            }
            // "Connect" and "Send text" share the top rectangle; returning here keeps them out of
            // the same pass.
            return;
        }
        if (gui.Button(Rect{float(w / 2 - w / 10), float(h - h / 5), float(w / 5), float(h / 10)},
                       "Disconnect")) {
            bluetoothHelper->Disconnect();
            StopAllRoutines();
            SetSphereColor(Color::blue());
            // Leaves before "Send text", so nothing is sent on the link just closed.
            return;
        }
        if (gui.Button(top, "Send text")) bluetoothHelper->SendBytes(kSendBytes);
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void manager::OnDestroy() {
    // Handlers go first, so an event raised by Disconnect cannot reach this object while it is
    // being destroyed.
    RemoveHandlers();
    if (bluetoothHelper) bluetoothHelper->Disconnect();
}

void manager::RemoveHandlers() {
    if (!bluetoothHelper) return;
    bluetoothHelper->Connected.Remove(handlers_[0]);
    bluetoothHelper->ConnectionFailed.Remove(handlers_[1]);
    bluetoothHelper->DataReceived.Remove(handlers_[2]);
}

void manager::TraceColors(std::vector<std::pair<std::string, Color>>& out) const {
    if (!sphere) return;
    if (const auto* renderer = sphere->GetComponent<MeshRenderer>()) {
        out.emplace_back(sphere->name, renderer->material.color);
    }
}

void manager::TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const {
    if (text) out.emplace_back(text->gameObject().name, text->text);
}

}  // namespace Tarnivo
