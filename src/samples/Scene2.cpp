#include "samples/Scene2.h"

#include <exception>

#include "platform/log/Log.h"
#include "samples/Scene1.h"

namespace Tarnivo {

void Scene2::Start() {
    try {
        // Only makes sure the package's shared link exists; this scene works on Scene1's.
        BluetoothLink::Shared();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
    link = BluetoothLink::FindById(Scene1::bluetoothLinkId);
    if (!link) {
        // Opened on its own: there is no connection to take over, so make one.
        Log::Warning("Scene2: no link of Scene1's to take over");
        engine().sceneManager().LoadScene(kPreviousScene);
        return;
    }
    dataHandler_ = link->DataReceived.Add([this](BluetoothLink& l) { OnDataReceived(l); });
    failedHandler_ =
        link->ConnectionFailed.Add([this](BluetoothLink& l) { OnConnectionFailed(l); });
    try {
        link->StartListening();
    } catch (const std::exception&) {
        // The connection went between Scene1's connected event and this start, while nobody
        // was subscribed to hear it fail: it is the same loss as a failure heard later.
        OnConnectionFailed(*link);
    }
}

void Scene2::OnDestroy() {
    if (!link) return;
    link->DataReceived.Remove(dataHandler_);
    link->ConnectionFailed.Remove(failedHandler_);
    link->Disconnect();
}

void Scene2::OnDataReceived(BluetoothLink& l) {
    l.ReadText();
}

void Scene2::OnConnectionFailed(BluetoothLink&) {
    Log::Warning("Disconnected");
    engine().sceneManager().LoadScene(kPreviousScene);
}

}  // namespace Tarnivo
