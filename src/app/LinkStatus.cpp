/*
 * Draws each Bluetooth link's status line through the running engine's GUI.
 */
#include "app/LinkStatus.h"

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

void InstallLinkStatusGui() {
    BluetoothLink::SetGuiHook([](const BluetoothLink& link) {
        Engine* engine = Engine::Current();
        if (!engine) return;
        // Eight rows, then wrapping: id 1 takes row 0, and id 9 shares it.
        const float row = static_cast<float>((link.Id() - 1) % 8);
        engine->gui().Label(Rect{10, 10 + 26 * row, 420, 24}, link.StatusLine());
    });
}

}  // namespace Tarnivo
