// Scene1: the first scene of the two-scene hand-over of a classic serial link to the "HC-05"
// board. It makes a link of its own, publishes its id for Scene2, connects (again after every
// failure, without limit) and loads "Scene2" once connected, leaving the link up for it. Left
// before that, it closes its link, attempt and all, so that no link holds the board for nobody.
// Depends on the Bluetooth package and the engine; it sends and reads nothing.
#pragma once

#include <cstdint>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/scene/Engine.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

class Scene1 : public Cloneable<Scene1, Behaviour>, public TracedSample {
  public:
    // Id of the link the last Scene1 made (0 before any); Scene2 looks it up.
    static inline std::int32_t bluetoothLinkId = 0;

    static constexpr const char* kDeviceName = "HC-05";
    // The scene it hands the connected link to.
    static constexpr const char* kNextScene = "Scene2";

    void Start() override;
    void OnDestroy() override;

    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);

  private:
    // Starts an attempt; an attempt that cannot start is logged (no event will follow it).
    void TryConnect();

    BluetoothLink* link = nullptr;
    // Set once "Scene2" is asked for: the link is Scene2's from then on.
    bool handedOver_ = false;
    LinkHandlerId connectedHandler_ = 0;
    LinkHandlerId failedHandler_ = 0;
};

}  // namespace Tarnivo
