/*
 * Drives a Bluetooth link from its events, with no per-frame work. Awake fetches the shared link,
 * registers the handlers and starts the first scan; the end of a scan then leads either to another
 * scan or to a connection attempt, and a connection leads to the subscription. A failed attempt
 * goes back to scanning. Messages go through Say to the log and the optional label, and OnDestroy
 * takes the handlers off again.
 */
#include "samples/BLE.h"

#include <exception>

#include "platform/bluetooth/AsciiText.h"
#include "platform/log/Log.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

void BLE::Awake() {
    BluetoothLink::SetLowEnergyMode(true);
    try {
        helper = &BluetoothLink::Shared(kDeviceName);
    } catch (const std::exception& e) {
        // The adapter is off: without a link there is nothing to scan with, so the label says why.
        Log::Error(e.what());
        if (status) status->text = e.what();
        return;
    }
    // The lambdas capture this, so they must not stay on the link after this object. Each id has a
    // fixed slot, and OnDestroy removes it from the same event: slot 0 belongs to ScanEnded, slot
    // 5 to ServiceNotFound.
    handlers_[0] = helper->ScanEnded.Add(
        [this](BluetoothLink& l, const std::vector<NearbyDevice>& d) { OnScanEnded(l, d); });
    handlers_[1] = helper->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
    handlers_[2] =
        helper->ConnectionFailed.Add([this](BluetoothLink& l) { OnConnectionFailed(l); });
    handlers_[3] = helper->CharacteristicChanged.Add(
        [this](BluetoothLink& l, const std::vector<std::uint8_t>& v,
               const GattCharacteristicRef& c) { OnCharacteristicChanged(l, v, c); });
    handlers_[4] = helper->CharacteristicNotFound.Add(
        [this](BluetoothLink& l, const std::string& s, const std::string& c) {
            OnCharacteristicNotFound(l, s, c);
        });
    handlers_[5] = helper->ServiceNotFound.Add(
        [this](BluetoothLink& l, const std::string& s) { OnServiceNotFound(l, s); });
    // Comes after the registrations, because the loop lives on the scan-ended event and would stop
    // if the first one were missed.
    Scan();
    engine().permissions().RequestUserPermission(kLocationPermission);
    // OnConnected subscribes to this reference and Write sends to it.
    bluetoothLinkCharacteristic = GattCharacteristicRef(characteristicUUID, serviceUUID);
    // Fills an empty label only, so a text that is already there stays.
    if (status && status->text.empty()) status->text = "Scanning for raspberrypi";
}

void BLE::Scan() {
    // Whether a scan started is not examined: the next scan-ended event drives the loop on.
    if (helper) helper->Scan();
}

void BLE::OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>&) {
    // The device list plays no part: the link's paired state alone decides between scanning again
    // and connecting.
    if (!link.IsPaired()) {
        Scan();
        return;
    }
    try {
        link.Connect();
        if (status) status->text = "Connecting to raspberrypi";
    } catch (const std::exception& e) {
        // A connect that cannot start would end the loop; scanning again keeps it going.
        Log::Error(e.what());
        if (status) status->text = e.what();
        Scan();
    }
}

void BLE::OnConnected(BluetoothLink& link) {
    for (const GattServiceRef& service : link.Services()) {
        Say("Service : [" + service.uuid + "]");
        for (const GattCharacteristicRef& characteristic : service.characteristics) {
            Say("Characteristic : [" + characteristic.uuid + "]");
        }
    }
    // The table above is only logged and not searched for the target; a missing service or
    // characteristic is reported by the two not-found handlers, which do not restart the scan.
    link.Subscribe(bluetoothLinkCharacteristic);
}

void BLE::OnConnectionFailed(BluetoothLink&) {
    Say("Connection failed");
    // The next scan-ended event tries the connection again, with no limit on the number of
    // attempts.
    Scan();
}

void BLE::OnCharacteristicChanged(BluetoothLink&, const std::vector<std::uint8_t>& value,
                                  const GattCharacteristicRef& characteristic) {
    Say("Update valud for characteristic [" + characteristic.uuid + "] of service [" +
        characteristic.serviceUuid + "]");
    Say("New value : [" + AsciiText(value) + "]");
}

void BLE::OnServiceNotFound(BluetoothLink&, const std::string& service) {
    Say("Service [" + service + "] not found");
}

void BLE::OnCharacteristicNotFound(BluetoothLink&, const std::string& service,
                                   const std::string& characteristic) {
    Say("Characteristic [" + characteristic + "] of service [" + service + "] not found");
}

void BLE::Write(std::string_view text) {
    // Without a link, as after a failed Awake, the text is dropped silently.
    if (helper) helper->WriteText(bluetoothLinkCharacteristic, text);
}

void BLE::OnDestroy() {
    // A null helper means Awake stopped before it registered a handler, so there is nothing to
    // undo.
    if (!helper) return;
    helper->ScanEnded.Remove(handlers_[0]);
    helper->Connected.Remove(handlers_[1]);
    helper->ConnectionFailed.Remove(handlers_[2]);
    helper->CharacteristicChanged.Remove(handlers_[3]);
    helper->CharacteristicNotFound.Remove(handlers_[4]);
    helper->ServiceNotFound.Remove(handlers_[5]);
    // Comes after the removals, so an event raised by disconnecting no longer reaches this object.
    helper->Disconnect();
}

void BLE::Say(const std::string& line) {
    Log::Info(line);
    if (status) status->text = line;
}

void BLE::TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const {
    // Pairs the label's object name with its current text; without a label nothing is added.
    if (status) out.emplace_back(status->gameObject().name, status->text);
}

}  // namespace Tarnivo
