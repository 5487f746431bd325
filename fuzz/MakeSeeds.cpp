// Writes the generated part of the seed corpus: peer protocol sessions in both directions built
// with the codec's own writer, framed serial streams built with the framings' own encoders,
// trainer values, fitness values and SDP answers. `fuzz_make_seeds DIR` writes DIR/<target>/<name>;
// the files kept under fuzz/corpus/ came from it, so they change only when the formats do.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bluetooth/Framings.h"
#include "platform/bluetooth/tcp/PeerProtocol.h"

namespace Tarnivo {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes B(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

void Write(const fs::path& dir, const std::string& target, const std::string& name,
           const Bytes& bytes) {
    fs::create_directories(dir / target);
    std::ofstream out(dir / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Hello(std::uint16_t version = PeerProtocol::kVersion) {
    PeerMessageWriter m(PeerMessageType::Hello);
    for (char c : PeerProtocol::kMagic) m.U8(static_cast<std::uint8_t>(c));
    return std::move(m.U16(version)).Finish();
}

// The chained writer calls give a reference to the temporary writer, alive to the end of the call.
Bytes Msg(PeerMessageWriter& m) {
    return std::move(m).Finish();
}

using T = PeerMessageType;

// What the TCP radio sends in a ride: open, scan, connect to the trainer box, subscribe, read,
// write the friction, serial, and leave.
void ClientSessions(const fs::path& dir) {
    Write(dir, "peer_server", "hello", Hello());
    Write(dir, "peer_server", "hello-wrong-version", Hello(7));
    Write(dir, "peer_server", "hello-version-1", Hello(1));

    Bytes ride = Hello();
    Append(ride, Msg(PeerMessageWriter(T::Scan).I32(1).U8(1)));
    PeerMessageWriter keepAlive(T::KeepAlive);
    Append(ride, Msg(keepAlive));
    Append(ride, Msg(PeerMessageWriter(T::Connect).I32(1).U32(1).U8(1).Text("Elliptical")));
    Append(ride, Msg(PeerMessageWriter(T::SubscribeService).I32(1).U32(1).Text("ffa0").U16(0)));
    Append(ride, Msg(PeerMessageWriter(T::SubscribeService)
                         .I32(1)
                         .U32(1)
                         .Text("ffa0")
                         .U16(2)
                         .Text("")
                         .Text("ffa1")
                         .Text("0000ffa0-0000-1000-8000-00805f9b34fb")
                         .Text("ffa2")));
    Append(ride, Msg(PeerMessageWriter(T::Subscribe).I32(1).U32(1).Text("ffa0").Text("ffa3")));
    Append(ride, Msg(PeerMessageWriter(T::Read).I32(1).U32(1).Text("ffa0").Text("ffa4")));
    Append(
        ride,
        Msg(PeerMessageWriter(T::Write).I32(1).U32(1).Text("ffa0").Text("ffa5").Bytes(Bytes{3})));
    Append(ride, Msg(PeerMessageWriter(T::Disconnect).I32(1).U32(1)));
    Append(ride, Msg(PeerMessageWriter(T::Connect).I32(2).U32(2).U8(0).Text("HC-05")));
    Append(ride, Msg(PeerMessageWriter(T::Serial).I32(2).U32(2).Bytes(B("O\n"))));
    Write(dir, "peer_server", "ride", ride);
}

// What the peer server answers in the same ride.
void ServerSessions(const fs::path& dir) {
    const std::vector<NearbyDevice> paired = {{"HC-05", "98:D3:31:00:00:05", -60},
                                              {"Elliptical", "24:0A:C4:00:00:01", -48}};
    Write(
        dir, "peer_client", "welcome",
        Msg(PeerMessageWriter(T::Welcome).U16(PeerProtocol::kVersion).Devices(paired).U32(15000)));
    Write(dir, "peer_client", "welcome-version-1",
          Msg(PeerMessageWriter(T::Welcome).U16(1).Devices(paired)));

    Bytes ride =
        Msg(PeerMessageWriter(T::Welcome).U16(PeerProtocol::kVersion).Devices({}).U32(15000));
    Append(ride, Msg(PeerMessageWriter(T::ScanEnded).I32(1).Devices(paired)));
    PeerMessageWriter alive(T::Alive);
    Append(ride, Msg(alive));
    Append(ride, Msg(PeerMessageWriter(T::Connected)
                         .I32(1)
                         .U32(1)
                         .U16(2)
                         .Text("ffa0")
                         .U16(3)
                         .Text("ffa1")
                         .Text("ffa2")
                         .Text("ffa3")
                         .Text("180f")
                         .U16(1)
                         .Text("2a19")));
    Append(ride, Msg(PeerMessageWriter(T::Changed)
                         .I32(1)
                         .U32(1)
                         .Text("ffa0")
                         .Text("ffa1")
                         .Bytes(Bytes{0x2c, 0x01, 0, 0})));
    Append(ride, Msg(PeerMessageWriter(T::Changed)
                         .I32(1)
                         .U32(1)
                         .Text("180f")
                         .Text("2a19")
                         .Bytes(Bytes{87})));
    Append(ride, Msg(PeerMessageWriter(T::ServiceNotFound).I32(1).U32(1).Text("fff0")));
    Append(
        ride,
        Msg(PeerMessageWriter(T::CharacteristicNotFound).I32(1).U32(1).Text("ffa0").Text("ffaf")));
    Append(ride,
           Msg(PeerMessageWriter(T::PeerWrite).Text("Elliptical").Text("ffa5").Bytes(Bytes{3})));
    Append(ride, Msg(PeerMessageWriter(T::Connected).I32(2).U32(2).U16(0)));
    Append(ride, Msg(PeerMessageWriter(T::SerialData).I32(2).U32(2).Bytes(B("1\n0\n"))));
    Append(ride, Msg(PeerMessageWriter(T::Paired).Devices({paired[1]})));
    Append(ride, Msg(PeerMessageWriter(T::ConnectionFailed)
                         .I32(1)
                         .U32(1)
                         .Text("Lost connection to Elliptical")));
    Append(ride, Msg(PeerMessageWriter(T::Error).Text("oversized message (70000 bytes)")));
    Write(dir, "peer_client", "ride", ride);
}

// The chunking header of the framing inputs: two cuts.
Bytes Cuts(std::uint16_t a, std::uint16_t b) {
    return {2, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
            static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8)};
}

void FramedStreams(const fs::path& dir) {
    // Terminator: length byte (n - 1), the terminator, the append flag, the stream.
    Bytes lines = Cuts(3, 9);
    Append(lines, {0, '\n', 1});
    Append(lines, B("1\n0\n2\nhello board\n\nO\nF\n"));
    Write(dir, "framing_terminator", "newline", lines);
    Bytes crlf = Cuts(5, 6);
    Append(crlf, {1, '\r', '\n', 0});
    Append(crlf, B("AT+NAME\r\nOK\r\r\n\r\n+ERR\r"));
    Write(dir, "framing_terminator", "crlf", crlf);

    // Fixed length: u16 (length - 1), the stream.
    Bytes three = Cuts(2, 4);
    Append(three, {2, 0});
    Append(three, B("SE\x05SD\x05SE\x09XY"));
    Write(dir, "framing_fixed_length", "three", three);

    // Length framing: frames with bytes between them, one oversized, one with a broken end.
    Bytes framed = Cuts(1, 8);
    Append(framed, LengthFraming::Encode(B("hello")));
    Append(framed, B("noise"));
    Append(framed, LengthFraming::Encode(Bytes{0x02, 0x03, 0x00, 0x02}));
    Append(framed, {0x02, 0x20, 0x00});
    Append(framed, LengthFraming::Encode(Bytes{}));
    Append(framed, {0x02, 0x00, 0x02, 'a', 'b', 0x04});
    Append(framed, LengthFraming::Encode(B("last")));
    Write(dir, "framing_length", "frames", framed);

    // The stuffed framer: END 0xC0, ESC 0xDB (ESC_END 0xDC, ESC_ESC 0xDD).
    Bytes stuffed = Cuts(2, 7);
    Append(stuffed, {'h', 'i', 0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 'x', 0xC0, 0xC0, 0xDB, 'q', 0xC0, 'o',
                     'k', 0xC0});
    Write(dir, "framing_custom", "stuffed", stuffed);

    // The trainer box's values: speed 300 (little-endian), and a battery level.
    Write(dir, "trainer_values", "speed", Bytes{0x2c, 0x01, 0x00, 0x00});
    Write(dir, "trainer_values", "speed-negative", Bytes{0xff, 0xff, 0xff, 0xff, 0x07});
    Write(dir, "trainer_values", "battery", Bytes{87});

    // A cross trainer's data (speed 10.00 km/h, distance, resistance, power, heart rate) and
    // heart-rate measurements: 8-bit with contact, 16-bit with energy expended and an RR interval.
    Write(dir, "fitness_values", "cross-trainer",
          Bytes{0x84, 0x09, 0x00, 0xE8, 0x03, 0x05, 0x00, 0x00, 0x1E, 0x00, 0x32, 0x00, 0x8D});
    Bytes allFlags{0xFE, 0xFF, 0x00, 0x10, 0x27};  // every field, speed 100.00 km/h first
    for (std::uint8_t b = 1; b <= 36; ++b) allFlags.push_back(b);
    Write(dir, "fitness_values", "cross-trainer-all-flags", allFlags);
    Write(dir, "fitness_values", "heart-rate", Bytes{0x06, 0x48});
    Write(dir, "fitness_values", "heart-rate-wide",
          Bytes{0x19, 0x2C, 0x01, 0x10, 0x27, 0x00, 0x04});
}

// Answers of a board's SDP server to the serial port search: records of (attribute id, value)
// pairs, the protocol descriptor list (0x0004) naming RFCOMM and its channel.
Bytes Seq(const Bytes& body) {
    Bytes out{0x35, static_cast<std::uint8_t>(body.size())};
    Append(out, body);
    return out;
}

void SdpAnswers(const fs::path& dir) {
    const Bytes serialClass = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01};
    auto protocols = [](const Bytes& rfcommUuid, std::uint8_t channel) {
        Bytes rfcomm = rfcommUuid;
        Append(rfcomm, {0x08, channel});
        Bytes list = Seq({0x19, 0x01, 0x00});
        Append(list, Seq(rfcomm));
        Bytes out{0x09, 0x00, 0x04};
        Append(out, Seq(list));
        return out;
    };
    const Bytes uuid16 = {0x19, 0x00, 0x03};
    const Bytes uuid128 = {0x1c, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10, 0x00,
                           0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
    const Bytes name = {0x09, 0x01, 0x00, 0x25, 0x03, 'S', 'P', 'P'};

    Bytes record = serialClass;
    Append(record, protocols(uuid16, 1));
    Append(record, name);
    Write(dir, "sdp_answer", "one-record", Seq(Seq(record)));

    Bytes wide = serialClass;
    Append(wide, protocols(uuid128, 3));
    Write(dir, "sdp_answer", "uuid128", Seq(Seq(wide)));

    Bytes none = serialClass;
    Append(none, name);
    Bytes two = Seq(none);
    Append(two, Seq(record));
    Write(dir, "sdp_answer", "second-record", Seq(two));
}

}  // namespace
}  // namespace Tarnivo

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    Tarnivo::ClientSessions(dir);
    Tarnivo::ServerSessions(dir);
    Tarnivo::FramedStreams(dir);
    Tarnivo::SdpAnswers(dir);
    return 0;
}
