#include "samples/Scene1.h"

#include <exception>
#include <string>

#include "platform/log/Log.h"

namespace Tarnivo {

void Scene1::Start() {
    try {
        link = &BluetoothLink::Create(kDeviceName);
    } catch (const std::exception& e) {
        Log::Error(e.what());
        return;
    }
    bluetoothLinkId = link->Id();
    connectedHandler_ = link->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
    failedHandler_ =
        link->ConnectionFailed.Add([this](BluetoothLink& l) { OnConnectionFailed(l); });
    link->SetTerminatorFraming("\n");
    TryConnect();
}

void Scene1::OnDestroy() {
    if (!link) return;
    link->Connected.Remove(connectedHandler_);
    link->ConnectionFailed.Remove(failedHandler_);
    // An attempt still under way would connect after this scene is gone and keep the board from
    // every other link for the rest of the run.
    if (!handedOver_) link->Disconnect();
}

void Scene1::OnConnected(BluetoothLink&) {
    handedOver_ = engine().sceneManager().LoadScene(kNextScene);
}

void Scene1::OnConnectionFailed(BluetoothLink&) {
    Log::Warning("Failed to connect, retrying");
    TryConnect();
}

void Scene1::TryConnect() {
    try {
        link->Connect();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

}  // namespace Tarnivo
