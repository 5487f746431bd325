// Scene2: the second scene of the two-scene hand-over. It takes over the link Scene1 connected
// (looked up by Scene1's published id), listens and drains what the board sends, and goes back to
// "Scene1" when the connection fails or is lost; leaving the scene closes the link. Depends on
// the Bluetooth package, the engine and Scene1's id; it sends nothing.
#pragma once

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class Scene2 : public Cloneable<Scene2, Behaviour>, public TracedSample {
  public:
    // The scene that connects again.
    static constexpr const char* kPreviousScene = "Scene1";

    void Start() override;
    void OnDestroy() override;

    void OnDataReceived(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);

  private:
    BluetoothLink* link = nullptr;
    LinkHandlerId dataHandler_ = 0;
    LinkHandlerId failedHandler_ = 0;
};

}  // namespace Tarnivo
