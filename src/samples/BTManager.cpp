/*
 * Blinks the board's LEDs over the link and paints the answers onto the spheres. Start takes the
 * shared link and hooks two handlers to it; OnGUI connects or disconnects; OnConnected begins
 * listening and starts blinkLED, which sends through SendCommand while the link is up. Echoes come
 * back through OnDataReceived, independently of the routine, so a sphere shows what the board
 * answered and not what was sent.
 */
#include "samples/BTManager.h"

#include <exception>

#include "platform/gui/Gui.h"
#include "platform/log/Log.h"

namespace Tarnivo {

void BTManager::Start() {
    try {
        bluetoothHelper = &BluetoothLink::Shared(kDeviceName);
        // Carrying the length lets pin numbers travel as raw bytes, since no byte value has to be
        // kept free as a terminator.
        bluetoothHelper->SetLengthFraming();
        connectedHandler_ =
            bluetoothHelper->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
        dataHandler_ =
            bluetoothHelper->DataReceived.Add([this](BluetoothLink& l) { OnDataReceived(l); });
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void BTManager::OnGUI() {
    if (!bluetoothHelper) return;
    Gui& gui = engine().gui();
    const int w = gui.width(), h = gui.height();
    try {
        bluetoothHelper->OnGUI();
        if (!bluetoothHelper->IsConnected()) {
            // The press is tested first, so the button is drawn on every disconnected pass and
            // pairing is asked about only after a press; with an unpaired board the press does
            // nothing.
            if (gui.Button(Rect{float(w / 2 - w / 10), float(h / 10), float(w / 5), float(h / 10)},
                           "Connect") &&
                bluetoothHelper->IsPaired()) {
                bluetoothHelper->Connect();
            }
        } else if (gui.Button(
                       Rect{float(w / 2 - w / 10), float(h - h / 5), float(w / 5), float(h / 10)},
                       "Disconnect")) {
            bluetoothHelper->Disconnect();
        }
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void BTManager::OnDestroy() {
    // Unhooking first keeps events raised by the disconnect from reaching an object that is being
    // destroyed.
    RemoveHandlers();
    if (bluetoothHelper) bluetoothHelper->Disconnect();
}

void BTManager::RemoveHandlers() {
    if (!bluetoothHelper) return;
    bluetoothHelper->Connected.Remove(connectedHandler_);
    bluetoothHelper->DataReceived.Remove(dataHandler_);
}

void BTManager::OnConnected(BluetoothLink& link) {
    try {
        link.StartListening();
        // A routine from an earlier connection may still be finishing its cycle: left running,
        // it would find this connection up and blink beside the new one for good.
        StopAllRoutines();
        StartRoutine(blinkLED());
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void BTManager::SendCommand(const std::array<std::uint8_t, 2>& command) {
    try {
        bluetoothHelper->SendBytes(command);
    } catch (const std::exception&) {
        // A lost link shows in the next cycle's test; the cycle goes on meanwhile.
    }
}

Routine BTManager::blinkLED() {
    // One cycle is 12 commands with 0.3 s after each, about 3.6 s, so a link lost just after this
    // test is noticed that much later.
    while (bluetoothHelper && bluetoothHelper->IsConnected()) {
        Log::Info("ON");
        for (std::uint8_t pin = 2; pin <= 7; ++pin) {
            turn_on[1] = pin;
            SendCommand(turn_on);
            co_await WaitForSeconds{kCommandGap};
        }
        Log::Info("OFF");
        for (std::uint8_t pin = 2; pin <= 7; ++pin) {
            turn_off[1] = pin;
            SendCommand(turn_off);
            co_await WaitForSeconds{kCommandGap};
        }
    }
}

void BTManager::OnDataReceived(BluetoothLink& link) {
    try {
        const std::string message = link.ReadText();
        // The echo: "S", the state ("E" on, anything else off), the pin as a raw character code.
        if (message.size() != 3 || message[0] != 'S') return;
        // Traced: 'S', 'E', byte 4 gives state 1 and index 2, so spheres[2] takes materials[1].
        const std::size_t state = message[1] == 'E' ? 1 : 0;
        const int pin = static_cast<unsigned char>(message[2]);
        if (pin < 2 || pin > 7) return;
        const std::size_t index = static_cast<std::size_t>(pin - 2);
        // Both lists are public and may be short or hold null spheres; such an echo is dropped.
        if (index >= spheres.size() || state >= materials.size() || !spheres[index]) return;
        if (auto* renderer = spheres[index]->GetComponent<MeshRenderer>()) {
            renderer->material = materials[state];
        }
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void BTManager::TraceColors(std::vector<std::pair<std::string, Color>>& out) const {
    for (const GameObject* sphere : spheres) {
        if (!sphere) continue;
        if (const auto* renderer = sphere->GetComponent<MeshRenderer>()) {
            out.emplace_back(sphere->name, renderer->material.color);
        }
    }
}

}  // namespace Tarnivo
