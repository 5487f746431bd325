#include "samples/Demo.h"

namespace Tarnivo {

void Demo::ApplyPackageSettings() {
    // Delivery, client role and server address stay as an earlier scene of the run left them.
    BluetoothLink::SetLowEnergyMode(true);
}

}  // namespace Tarnivo
