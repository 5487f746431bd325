/*
 * Builds the fixed cast of virtual devices, owns them in one list and finds them by name. Creation
 * order matters, because a chat device's address comes from the list's length when it is added.
 */
#include "platform/bluetooth/peers/VirtualPeerWorld.h"

#include <cstdio>

namespace Tarnivo {

VirtualPeerWorld::VirtualPeerWorld() {
    auto trainer = std::make_unique<TrainerBox>();
    // Taken before ownership moves into the list; the object itself stays put.
    trainer_ = trainer.get();
    peers_.push_back(std::move(trainer));
    peers_.push_back(std::make_unique<LedBoard>());
    peers_.push_back(std::make_unique<SerialModule>());
    peers_.push_back(std::make_unique<PiBoard>());
    peers_.push_back(std::make_unique<HeartRatePhone>());
    AddChatDevice("ChatPad", -45);
    AddChatDevice("Kelmo Tab", -67);
    AddChatDevice("Lab Terminal", -88);
    peers_.push_back(std::make_unique<FtmsCrossTrainer>());
    peers_.push_back(std::make_unique<HeartRateStrap>());
}

VirtualPeer* VirtualPeerWorld::Find(std::string_view name) {
    for (auto& p : peers_) {
        // Exact, case-sensitive match; among duplicate names the first added wins.
        if (p->Name() == name) return p.get();
    }
    return nullptr;
}

ChatDevice& VirtualPeerWorld::AddChatDevice(std::string name, int rssi) {
    // Addresses from a locally administered range, numbered in order of creation.
    char address[18];
    // ChatPad, added after five peers, gets 02:00:00:00:00:05.
    std::snprintf(address, sizeof address, "02:00:00:00:%02X:%02X",
                  static_cast<unsigned>((peers_.size() >> 8) & 0xFF),
                  static_cast<unsigned>(peers_.size() & 0xFF));
    auto chat = std::make_unique<ChatDevice>(std::move(name), address, rssi);
    ChatDevice& ref = *chat;
    peers_.push_back(std::move(chat));
    return ref;
}

}  // namespace Tarnivo
