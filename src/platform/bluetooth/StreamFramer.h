// The framing hook of serial links: turns outgoing messages into wire bytes and cuts the
// received byte stream (chunked any way) into messages, raising one data-received notification
// per message. The link owns its framer and calls it from the thread that receives bytes. No
// radio, no engine; a framer must not call back into its link.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace Tarnivo {

class StreamFramer {
  public:
    using MessageSink = std::function<void(std::vector<std::uint8_t>)>;

    virtual ~StreamFramer() = default;

    // Takes received bytes as they came; calls RaiseDataReceived once per complete message.
    virtual void HandleReceived(std::span<const std::uint8_t> bytes) = 0;
    // The bytes to send for one outgoing message. May throw BluetoothError (message unsendable).
    virtual std::vector<std::uint8_t> FormatOutgoing(std::span<const std::uint8_t> message) = 0;
    // The stream ended (link closed or lost): a partial message is dropped.
    virtual void Reset() {}

    // Where RaiseDataReceived delivers; the link sets it when the framer is installed.
    void SetMessageSink(MessageSink sink) { sink_ = std::move(sink); }

  protected:
    // The framer's data-received notification: one whole message.
    void RaiseDataReceived(std::vector<std::uint8_t> message) {
        if (sink_) sink_(std::move(message));
    }

  private:
    MessageSink sink_;
};

}  // namespace Tarnivo
