// The virtual "HC-05" classic serial LED board. It answers the LED commands of the serial
// samples: "1"/"0" switch the LED and are answered with the same byte; "O"/"F" lines switch it
// and are answered "1\n"/"0\n"; length-framed 2-byte "E"/"D" + pin commands switch one of the
// pins 2 to 7 and are echoed as the length-framed 3 bytes "S", state, pin; other lines are echoed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bluetooth/peers/VirtualPeer.h"

namespace Tarnivo {

class LedBoard : public VirtualPeer {
  public:
    static constexpr const char* kName = "HC-05";
    // Longest line the board buffers before it gives up on it.
    static constexpr std::size_t kMaxLine = 256;

    LedBoard();

    bool LedOn() const { return led_; }
    // The state of a pin (2 to 7) as the last "E"/"D" command left it.
    bool PinOn(int pin) const;

    void OnConnected(double t, PeerOutput& out) override;
    void OnSerial(double t, std::span<const std::uint8_t> bytes, PeerOutput& out) override;

  private:
    void HandleFrame(std::span<const std::uint8_t> payload, PeerOutput& out);

    bool led_ = false;
    std::array<bool, 8> pins_{};
    std::vector<std::uint8_t> pending_;
    std::string line_;
    bool overlong_ = false;
};

}  // namespace Tarnivo
