// A Low-Energy device that chats in newline-terminated text over a serial service ("ffe0" with
// "ffe1"): each line it receives is answered with its scripted reply, or echoed. The "HC-08"
// serial module builds on it. A ride script may have it notify values of its own on the serial
// characteristic, an empty one included (ScheduleNotifies). Radio independent; the host
// serialises calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/bluetooth/peers/VirtualPeer.h"

namespace Tarnivo {

class ChatDevice : public VirtualPeer {
  public:
    static constexpr const char* kSerialService = "ffe0";
    static constexpr const char* kSerialCharacteristic = "ffe1";
    // Longest line buffered; a longer one is dropped.
    static constexpr std::size_t kMaxLine = 1024;

    ChatDevice(std::string name, std::string address, int rssi);

    // Answers by received line (without its "\n"); lines not listed are echoed.
    void SetReplies(std::map<std::string, std::string> replies) { replies_ = std::move(replies); }
    // Every complete line received so far (bounded; the oldest are dropped).
    const std::vector<std::string>& ReceivedLines() const { return received_; }

    // Values notified on "ffe1" unasked, each once at its game time (seconds, never decreasing),
    // to the client connected then; one due while none is connected goes to nobody. Lets a run
    // feed a client what the firmware's lines never carry, such as an empty value.
    using ScheduledNotify = std::pair<double, std::vector<std::uint8_t>>;
    void ScheduleNotifies(std::vector<ScheduledNotify> notifies);

    std::string SerialCharacteristic() const override { return kSerialCharacteristic; }
    void OnConnected(double t, PeerOutput& out) override;
    void Advance(double t, PeerOutput& out) override;
    void OnSerial(double t, std::span<const std::uint8_t> bytes, PeerOutput& out) override;
    void OnWrite(double t, const PeerService& service, const PeerCharacteristic& ch,
                 std::span<const std::uint8_t> bytes, PeerOutput& out) override;

  protected:
    // Sends a line ("\n" appended) over serial and as a notification of the serial characteristic.
    void SendLine(const std::string& line, PeerOutput& out);
    // A complete line arrived.
    virtual void OnLine(double t, const std::string& line, PeerOutput& out);

  private:
    std::map<std::string, std::string> replies_;
    std::vector<std::string> received_;
    std::string line_;
    bool overlong_ = false;
    std::vector<ScheduledNotify> notifies_;
    std::size_t nextNotify_ = 0;
};

// The virtual "HC-08" Low-Energy serial module: a chat device that also sends a counter line
// ("HC-08 1", "HC-08 2", ...) every second while connected, and offers the LED service
// ("19B10000-..." with "19B10001-...", written texts kept) and device information ("180A"/"2A24",
// read as "HC-08").
class SerialModule : public ChatDevice {
  public:
    static constexpr const char* kName = "HC-08";
    static constexpr const char* kLedService = "19B10000-E8F2-537E-4F6C-D104768A1214";
    static constexpr const char* kLedCharacteristic = "19B10001-E8F2-537E-4F6C-D104768A1214";
    static constexpr const char* kInfoService = "180A";
    static constexpr const char* kModelCharacteristic = "2A24";

    SerialModule();

    // The last text written to the LED characteristic.
    const std::string& LedText() const { return ledText_; }

    void OnConnected(double t, PeerOutput& out) override;
    void OnWrite(double t, const PeerService& service, const PeerCharacteristic& ch,
                 std::span<const std::uint8_t> bytes, PeerOutput& out) override;
    std::optional<std::vector<std::uint8_t>> OnRead(double t, const PeerService& service,
                                                    const PeerCharacteristic& ch) override;
    void Advance(double t, PeerOutput& out) override;

  private:
    PeriodicTicker ticker_{1.0};
    int counter_ = 0;
    std::string ledText_;
};

}  // namespace Tarnivo
