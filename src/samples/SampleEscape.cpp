/*
 * Each frame matches the web notice to the current radio and mode, then acts on a newly pressed
 * exit key.
 */
#include "samples/SampleEscape.h"

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/Radio.h"
#include "platform/log/Log.h"

namespace Tarnivo {

void SampleEscape::Update() {
    if (webSerialNotice) {
        const bool show =
            BluetoothLink::LocalRadio().Kind() == "web" && !BluetoothLink::LowEnergyMode();
        if (webSerialNotice->activeSelf() != show) webSerialNotice->SetActive(show);
    }
    const Input& input = engine().input();
    if (!input.GetKeyDown(Key::Escape) && !input.GetKeyDown(Key::Pause)) return;
    // When LoadScene returns false the key still works, by falling through to Quit.
    if (openedFromPicker && engine().sceneManager().LoadScene(kPickerScene)) return;
    engine().Quit();
}

}  // namespace Tarnivo
