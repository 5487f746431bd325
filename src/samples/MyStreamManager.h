// MyStreamManager: a framer of the application's own for serial links that shows the stream in
// the log and changes nothing: every received chunk is one message as it came, every outgoing
// message goes out as it is (no header, length, terminator or checksum). Header-only on purpose:
// it needs nothing but the package's framer hook, its text helper and the log, so any program
// or test that has the Bluetooth package can install it (BluetoothLink::SetStreamFramer). It
// never calls back into its link.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bluetooth/AsciiText.h"
#include "platform/bluetooth/StreamFramer.h"
#include "platform/log/Log.h"

namespace Tarnivo {

class MyStreamManager : public StreamFramer {
  public:
    void HandleReceived(std::span<const std::uint8_t> bytes) override {
        Log::Info("Received data " + AsciiText(bytes));
        RaiseDataReceived({bytes.begin(), bytes.end()});
    }

    std::vector<std::uint8_t> FormatOutgoing(std::span<const std::uint8_t> message) override {
        Log::Info("Formatting data before sending " + AsciiText(message));
        return {message.begin(), message.end()};
    }
};

}  // namespace Tarnivo
