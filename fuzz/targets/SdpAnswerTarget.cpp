// The SDP answer a classic board sends for the serial port class: any bytes. The channel read from
// them is one RFCOMM can use or none; and whatever the bytes, as an unknown attribute placed ahead
// of a well-formed protocol list in a record, they never hide the channel that list names.
#include <vector>

#include "FuzzTargets.h"
#include "platform/bluetooth/bluez/RfcommStream.h"

namespace Tarnivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A data element sequence with a one-byte length. (Byte by byte: GCC 12 at -O3 takes a vector's
// range insert after a two-byte start for a write out of bounds.)
Bytes Sequence(const Bytes& body) {
    Bytes out;
    out.reserve(body.size() + 2);
    out.push_back(0x35);
    out.push_back(static_cast<std::uint8_t>(body.size()));
    for (std::uint8_t b : body) out.push_back(b);
    return out;
}

void Append(Bytes& out, const Bytes& more) {
    for (std::uint8_t b : more) out.push_back(b);
}

}  // namespace

int FuzzSdpAnswer(const std::uint8_t* data, std::size_t size) {
    const std::optional<int> channel = Rfcomm::SerialChannelIn(Bytes(data, data + size));
    FuzzCheck(!channel || (*channel >= 1 && *channel <= 30), "a channel RFCOMM can use");

    // One record: attribute 0x0001 holding the input as a text string, then the protocol
    // descriptor list (L2CAP) (RFCOMM, wanted).
    const std::size_t kept = size < 200 ? size : 200;
    const int wanted = size > 0 ? 1 + data[0] % 30 : 5;
    Bytes record{0x09, 0x00, 0x01, 0x25, static_cast<std::uint8_t>(kept)};
    record.insert(record.end(), data, data + kept);
    Append(record, {0x09, 0x00, 0x04});
    Bytes protocols = Sequence({0x19, 0x01, 0x00});
    Append(protocols, Sequence({0x19, 0x00, 0x03, 0x08, static_cast<std::uint8_t>(wanted)}));
    Append(record, Sequence(protocols));
    // (At most 224 bytes: one-byte lengths hold it.)
    const Bytes answer = Sequence(Sequence(record));
    FuzzCheck(Rfcomm::SerialChannelIn(answer) == wanted,
              "an unknown attribute ahead of the protocol list does not hide its channel");
    return 0;
}

}  // namespace Tarnivo
