/*
 * Keeps a scan and connect loop going on a shared Bluetooth link, driven by the link's events.
 * Open obtains the link, hooks up the handlers and starts the first scan; the end of a scan leads
 * to a connect or to the next scan, and a failed connect leads back to scanning. Update steps in
 * just where no event would come: while there is no link, or when a refused scan is due again.
 * What happens is reported through the log and the optional label.
 */
#include "samples/BLE.h"

#include <exception>

#include "platform/bluetooth/AsciiText.h"
#include "platform/log/Log.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

// The characteristic is set whether or not Open succeeded, so a later Open from Update finds it
// ready for OnConnected.
void BLE::Awake() {
    BluetoothLink::SetLowEnergyMode(true);
    Open();
    engine().permissions().RequestUserPermission(kLocationPermission);
    bluetoothLinkCharacteristic = GattCharacteristicRef(characteristicUUID, serviceUUID);
}

bool BLE::Open() {
    // Stamped before the attempt, so a failed one counts too and Update waits the full interval
    // before the next.
    openTriedAt_ = engine().time().time();
    try {
        // If this throws, helper stays null, which is how Update knows to call Open again. Once it
        // is set, Open is not called any more, so the handlers are added once.
        helper = &BluetoothLink::Shared(kDeviceName);
    } catch (const std::exception& e) {
        // The adapter is off: Update asks again each second; the label says why meanwhile.
        if (!openFailureSaid_) {
            Log::Error(e.what());
            if (status) status->text = e.what();
        }
        openFailureSaid_ = true;
        return false;
    }
    // OnDestroy removes each id from the event it came from, by its index, so the two lists must
    // change together. The lambdas hold this object's address and must not outlive it.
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
    // Comes after the handlers are in place, so the end of this scan reaches OnScanEnded.
    Scan();
    return true;
}

void BLE::Update() {
    const double now = engine().time().time();
    if (!helper) {
        if (now - openTriedAt_ >= RetriedScan::kRetrySeconds) Open();
        return;
    }
    // A due retry is held back while a connection stands or is being made.
    if (scan_.Due(now) && !helper->IsConnected() && !helper->IsConnecting()) Scan();
}

void BLE::Scan() {
    if (!helper) return;
    // Read before Start, so that it tells how the previous attempt went.
    const bool wasRefused = scan_.Refused();
    switch (scan_.Start(*helper, engine().time().time())) {
        case RetriedScan::Outcome::Started:
            // Replaces an empty label or one left by a refused scan or a failed Open. Other text,
            // such as "Connection failed", stays readable while the loop scans again.
            if (status && (status->text.empty() || wasRefused || openFailureSaid_)) {
                status->text = kScanningText;
            }
            // Cleared after the test above has used it; otherwise every later scan would overwrite
            // the label.
            openFailureSaid_ = false;
            break;
        case RetriedScan::Outcome::Refused:
            // Shown rather than "Scanning": nothing scans until a retry gets through.
            Log::Warning(kNoScanText);
            if (status) status->text = kNoScanText;
            break;
        // The first refusal has been logged already, so repeated ones add no lines.
        case RetriedScan::Outcome::StillRefused:
            break;
    }
}

void BLE::OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>&) {
    // Must come before any Scan below, so that scan_ knows the old scan is over when the next one
    // starts.
    scan_.Ended();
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

// Each Say replaces the label, so the whole table is found in the log alone. Subscribing comes
// last, after the table is written out.
void BLE::OnConnected(BluetoothLink& link) {
    for (const GattServiceRef& service : link.Services()) {
        Say("Service : [" + service.uuid + "]");
        for (const GattCharacteristicRef& characteristic : service.characteristics) {
            Say("Characteristic : [" + characteristic.uuid + "]");
        }
    }
    link.Subscribe(bluetoothLinkCharacteristic);
}

void BLE::OnConnectionFailed(BluetoothLink&) {
    Say("Connection failed");
    Scan();
}

void BLE::OnCharacteristicChanged(BluetoothLink&, const std::vector<std::uint8_t>& value,
                                  const GattCharacteristicRef& characteristic) {
    Say("Update valud for characteristic [" + characteristic.uuid + "] of service [" +
        characteristic.serviceUuid + "]");
    Say("New value : [" + AsciiText(value) + "]");
}

// Just reported, as is a missing characteristic: neither handler disconnects or scans again.
void BLE::OnServiceNotFound(BluetoothLink&, const std::string& service) {
    Say("Service [" + service + "] not found");
}

void BLE::OnCharacteristicNotFound(BluetoothLink&, const std::string& service,
                                   const std::string& characteristic) {
    Say("Characteristic [" + characteristic + "] of service [" + service + "] not found");
}

// Without a link the text is dropped without a message.
void BLE::Write(std::string_view text) {
    if (helper) helper->WriteText(bluetoothLinkCharacteristic, text);
}

// The handlers go first, so that stopping the scan and disconnecting cannot call back into an
// object being destroyed. Without a link nothing was registered, and there is nothing to undo.
void BLE::OnDestroy() {
    if (!helper) return;
    helper->ScanEnded.Remove(handlers_[0]);
    helper->Connected.Remove(handlers_[1]);
    helper->ConnectionFailed.Remove(handlers_[2]);
    helper->CharacteristicChanged.Remove(handlers_[3]);
    helper->CharacteristicNotFound.Remove(handlers_[4]);
    helper->ServiceNotFound.Remove(handlers_[5]);
    // The link is the process's: a scan of ours left running would end in the next scene.
    scan_.Stop(*helper);
    helper->Disconnect();
}

void BLE::Say(const std::string& line) {
    Log::Info(line);
    if (status) status->text = line;
}

// Gives the label's object name with its current text, or adds nothing when there is no label.
void BLE::TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const {
    if (status) out.emplace_back(status->gameObject().name, status->text);
}

}  // namespace Tarnivo
