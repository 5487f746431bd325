// The virtual "HC-05" classic serial LED board. It answers the LED commands of the serial
// samples: "1"/"0" switch the LED and are answered with the same byte; "O"/"F" lines switch it
// and are answered "1\n"/"0\n"; length-framed 2-byte "E"/"D" + pin commands switch one of the
// pins 2 to 7 and are echoed as the length-framed 3 bytes "S", state, pin; other lines are echoed.
// A ride script may have it send bytes of its own at given times (ScheduleSends).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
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

    // Bytes the board sends unasked, each once at its game time (seconds, never decreasing), to
    // the client connected then; one due while none is connected goes to nobody. Lets a run
    // feed the samples what this firmware never answers (odd echoes, broken frames).
    using ScheduledSend = std::pair<double, std::vector<std::uint8_t>>;
    void ScheduleSends(std::vector<ScheduledSend> sends);

    void OnConnected(double t, PeerOutput& out) override;
    void OnSerial(double t, std::span<const std::uint8_t> bytes, PeerOutput& out) override;
    void Advance(double t, PeerOutput& out) override;

  private:
    void HandleFrame(std::span<const std::uint8_t> payload, PeerOutput& out);

    bool led_ = false;
    std::array<bool, 8> pins_{};
    std::vector<std::uint8_t> pending_;
    std::string line_;
    bool overlong_ = false;
    std::vector<ScheduledSend> sends_;
    std::size_t nextSend_ = 0;
};

}  // namespace Tarnivo
