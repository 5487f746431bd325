#include "samples/ScanAndConnect.h"

#include "samples/SampleSettings.h"

namespace Tarnivo {

void ScanAndConnect::ApplyPackageSettings() {
    BluetoothLink::SetLowEnergyMode(true);
    asyncBefore_ = BluetoothLink::AsyncDelivery();
    BluetoothLink::SetAsyncDelivery(true);
    BluetoothLink::SetLowEnergyClientRole(true);
    // No address of our own: without one the package stays on the radio it has.
    if (!SampleSettings::leServer.empty()) {
        BluetoothLink::SetLowEnergyServerAddress(SampleSettings::leServer);
    }
}

void ScanAndConnect::RestorePackageSettings() {
    BluetoothLink::SetAsyncDelivery(asyncBefore_);
}

}  // namespace Tarnivo
