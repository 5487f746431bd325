// Every virtual device of a run: the trainer box, the sample boards and phone, the chat devices,
// the standard cross trainer and heart-rate strap, configured by the ride script. The sim radio
// and the TCP peer server both host one. Not thread-safe: the hosting radio serialises access
// while it runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bluetooth/peers/ChatDevice.h"
#include "platform/bluetooth/peers/FtmsCrossTrainer.h"
#include "platform/bluetooth/peers/HeartRateStrap.h"
#include "platform/bluetooth/peers/LedBoard.h"
#include "platform/bluetooth/peers/NotifyingBoards.h"
#include "platform/bluetooth/peers/Timeline.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeer.h"

namespace Tarnivo {

class VirtualPeerWorld {
  public:
    // The standard set: "Elliptical", "HC-05", "HC-08", "raspberrypi", "HUAWEI Y7 Prime 2018"
    // and the chat devices "ChatPad", "Kelmo Tab" and "Lab Terminal"; then "FTMS Cross Trainer"
    // and "HR Strap", out of range unless the ride script names them.
    VirtualPeerWorld();
    VirtualPeerWorld(const VirtualPeerWorld&) = delete;
    VirtualPeerWorld& operator=(const VirtualPeerWorld&) = delete;

    TrainerBox& Trainer() { return *trainer_; }
    // The device with exactly this name, or null.
    VirtualPeer* Find(std::string_view name);
    template <typename T>
    T* FindAs(std::string_view name) {
        return dynamic_cast<T*>(Find(name));
    }
    // All devices, in scan order.
    const std::vector<std::unique_ptr<VirtualPeer>>& Peers() const { return peers_; }
    // Adds a chat device (Low-Energy, serial service "ffe0"/"ffe1") and returns it.
    ChatDevice& AddChatDevice(std::string name, int rssi);

  private:
    std::vector<std::unique_ptr<VirtualPeer>> peers_;
    TrainerBox* trainer_ = nullptr;
};

}  // namespace Tarnivo
