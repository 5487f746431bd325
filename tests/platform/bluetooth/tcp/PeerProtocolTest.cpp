// The peer protocol codec: fields round-trip, a reader never reads past what arrived, the stream
// assembler cuts messages at any split and refuses bad length prefixes before buffering; server
// address texts.
#include <gtest/gtest.h>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/tcp/PeerProtocol.h"
#include "platform/bluetooth/tcp/Socket.h"
#include "platform/bluetooth/tcp/TcpRadio.h"

namespace Tarnivo {
namespace {

// Drops the 4-byte length prefix, because PeerMessageReader starts at the type byte. The framed
// message must hold at least those 4 bytes.
std::vector<std::uint8_t> Payload(const std::vector<std::uint8_t>& framed) {
    return {framed.begin() + 4, framed.end()};
}

TEST(TcpPeerProtocol, FieldsRoundTripLittleEndian) {
    // The second device has empty texts and a zero level, to show that empty fields survive as
    // well.
    std::vector<NearbyDevice> devices = {{"Elliptical", "24:0A:C4:00:00:01", -48}, {"", "", 0}};
    PeerMessageWriter w(PeerMessageType::Changed);
    w.U8(7)
        .U16(0xBEEF)
        .U32(0xDEADBEEF)
        .I32(-5)
        .Text("2A37")
        .Bytes(std::vector<std::uint8_t>{1, 2, 3})
        .Devices(devices);
    // Finish is called on an rvalue: the writer is used up by it.
    std::vector<std::uint8_t> framed = std::move(w).Finish();
    // The prefix counts the payload only.
    const std::uint32_t len = framed[0] | framed[1] << 8 | framed[2] << 16 | framed[3] << 24;
    // The prefix does not count its own 4 bytes.
    ASSERT_EQ(len, framed.size() - 4);
    // After the prefix at 0 to 3 comes the type at 4 and the U8 at 5, which puts the U16 at 6 and
    // 7. Fields follow each other without tags or padding, so a reader must ask for them in the
    // order they were written.
    EXPECT_EQ(framed[4], 0x86);
    EXPECT_EQ(framed[6], 0xEF);  // U16 low byte first
    EXPECT_EQ(framed[7], 0xBE);

    std::vector<std::uint8_t> payload = Payload(framed);
    PeerMessageReader r(payload);
    EXPECT_EQ(r.Type(), 0x86);
    EXPECT_EQ(r.U8(), 7);
    EXPECT_EQ(r.U16(), 0xBEEF);
    EXPECT_EQ(r.U32(), 0xDEADBEEFu);
    EXPECT_EQ(r.I32(), -5);
    EXPECT_EQ(r.Text(), "2A37");
    EXPECT_EQ(r.Bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(r.Devices(), devices);
    // Finish throws when bytes are left over, so this shows that the reads above took the whole
    // payload.
    EXPECT_NO_THROW(r.Finish());
}

// Each payload claims more than it carries; the reader must refuse it, not read beyond.
TEST(TcpPeerProtocol, ReaderRefusesTruncatedAndLyingFields) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        std::function<void(PeerMessageReader&)> read;
        const char* error;
    };
    // The first byte is the type, which also gives the name in the error; an unknown one such as
    // 0x42 reads as "message". In the text case the length 10, 0 announces ten bytes and two
    // follow. The device count 0xFF, 0xFF announces 65535 entries with eight bytes behind it.
    const std::vector<Case> cases = {
        {"u32 cut", {0x03, 1, 2}, [](PeerMessageReader& r) { r.U32(); }, "truncated connect"},
        {"text longer than the rest",
         {0x03, 10, 0, 'a', 'b'},
         [](PeerMessageReader& r) { r.Text(); },
         "truncated connect"},
        {"bytes prefix of 4 GiB",
         {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 1},
         [](PeerMessageReader& r) { r.Bytes(); },
         "truncated serial"},
        {"device count beyond the entries",
         {0x8A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
         [](PeerMessageReader& r) { r.Devices(); },
         "truncated paired"},
        {"unknown type", {0x42}, [](PeerMessageReader& r) { r.U8(); }, "truncated message"},
        {"stray bytes",
         {0x04, 1, 0, 0, 0, 9},
         [](PeerMessageReader& r) {
             // Takes 1, 0, 0, 0 and leaves the 9, which Finish then reports as one stray byte.
             r.I32();
             r.Finish();
         },
         "1 stray bytes after disconnect"},
    };
    for (const Case& c : cases) {
        PeerMessageReader r(c.payload);
        try {
            c.read(r);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const PeerProtocolError& e) {
            // The full text is compared, so the message name and the byte count in it are fixed by
            // this test.
            EXPECT_STREQ(e.what(), c.error) << c.name;
        }
    }
    // Without even a type byte the constructor itself refuses the payload.
    EXPECT_THROW(PeerMessageReader(std::span<const std::uint8_t>{}), PeerProtocolError);
}

// A scan result's advertised services ride at its end, optional: a message from a peer server
// that does not send them reads as devices without services, and a count that is not the
// devices' is refused.
TEST(TcpPeerProtocol, ScanResultsCarryTheAdvertisedServicesOptionally) {
    const std::vector<NearbyDevice> devices = {
        {"FTMS Cross Trainer", "A", -50, {"00001826-0000-1000-8000-00805F9B34FB", "180D"}},
        {"HC-08", "B", -60, {}}};
    std::vector<NearbyDevice> bare = devices;
    // What a reader should get when the sender leaves the services out: the same devices with
    // empty lists.
    for (NearbyDevice& d : bare) d.services.clear();
    struct Case {
        const char* name;
        bool withServices;
        std::vector<NearbyDevice> expected;
    };
    for (const Case& c : {Case{"with services", true, devices}, Case{"without", false, bare}}) {
        PeerMessageWriter w(PeerMessageType::ScanEnded);
        w.I32(3).Devices(devices);
        if (c.withServices) w.DeviceServices(devices);
        const std::vector<std::uint8_t> payload = Payload(std::move(w).Finish());
        PeerMessageReader r(payload);
        EXPECT_EQ(r.I32(), 3) << c.name;
        std::vector<NearbyDevice> got = r.Devices();
        // Fills the services into the devices already read. With nothing left in the payload it
        // leaves them as they are and does not throw.
        r.OptionalDeviceServices(got);
        EXPECT_NO_THROW(r.Finish()) << c.name;
        EXPECT_EQ(got, c.expected) << c.name;
    }

    PeerMessageWriter w(PeerMessageType::ScanEnded);
    // Two devices are followed by services for one. Services are matched to devices by position,
    // so a differing count has to be refused.
    w.I32(3).Devices(devices).DeviceServices({devices[0]});
    const std::vector<std::uint8_t> payload = Payload(std::move(w).Finish());
    PeerMessageReader r(payload);
    r.I32();
    std::vector<NearbyDevice> got = r.Devices();
    try {
        r.OptionalDeviceServices(got);
        ADD_FAILURE() << "a count of 1 for 2 devices was taken";
    } catch (const PeerProtocolError& e) {
        EXPECT_STREQ(e.what(), "services of 1 devices after a list of 2");
    }
}

TEST(TcpPeerProtocol, WriterRefusesMessagesOverTheLimit) {
    // The bytes alone already fill the limit; the type, the two integers and the length of the
    // field push the message over it.
    std::vector<std::uint8_t> big(PeerProtocol::kMaxMessage, 0);
    PeerMessageWriter w(PeerMessageType::Serial);
    w.I32(1).U32(1).Bytes(big);  // fits as a field, not as a message with its header
    EXPECT_THROW(std::move(w).Finish(), PeerProtocolError);
    PeerMessageWriter text(PeerMessageType::Connect);
    // A text's length is a 16-bit field, at most 65535, so 70000 characters are refused by Text
    // itself and not only by Finish.
    EXPECT_THROW(text.Text(std::string(70000, 'x')), PeerProtocolError);
}

TEST(TcpPeerProtocol, AssemblerCutsMessagesAtAnySplit) {
    std::vector<std::uint8_t> stream;
    std::vector<std::vector<std::uint8_t>> sent;
    // The data is 0, 300 and 600 bytes long. With the prefix, type, two integers and data length,
    // 17 bytes in all, the framed messages take 17, 317 and 617 bytes, a stream of 951.
    for (int i = 0; i < 3; ++i) {
        PeerMessageWriter w(PeerMessageType::SerialData);
        std::vector<std::uint8_t> framed =
            std::move(w.I32(i).U32(9).Bytes(
                          std::vector<std::uint8_t>(static_cast<std::size_t>(i * 300), 'a')))
                .Finish();
        sent.push_back(Payload(framed));
        stream.insert(stream.end(), framed.begin(), framed.end());
    }
    // Chunks of 1 and 3 cut the 4-byte prefix itself, 5 runs from one field into the next, and
    // 4096 delivers the whole stream at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{4096}}) {
        PeerFrameAssembler a;
        std::vector<std::vector<std::uint8_t>> got;
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            std::span<const std::uint8_t> piece =
                std::span(stream).subspan(pos, std::min(chunk, stream.size() - pos));
            while (!piece.empty()) {
                // Feed may take only part of the piece and returns how much it took. Finished
                // messages are drained with Next before the rest is offered again, so one chunk
                // can yield several messages.
                piece = piece.subspan(a.Feed(piece));
                while (auto m = a.Next()) got.push_back(*m);
            }
        }
        EXPECT_EQ(got, sent) << "chunk " << chunk;
        // Nothing may stay behind once the stream ends on a message boundary.
        EXPECT_EQ(a.Pending(), 0u);
    }
}

TEST(TcpPeerProtocol, AssemblerRefusesEmptyAndOversizedPrefixes) {
    struct Case {
        std::vector<std::uint8_t> header;
        const char* error;
    };
    // The last prefix has all bits set and must be read as unsigned: as a signed number it would
    // be -1 and could slip under a plain upper limit.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, "empty message"},
        {{0x70, 0x11, 0x01, 0x00}, "oversized message (70000 bytes)"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "oversized message (4294967295 bytes)"},
    };
    for (const Case& c : cases) {
        PeerFrameAssembler a;
        try {
            // Only the header is fed, so Feed has to throw on the length before any body arrives.
            a.Feed(c.header);
            ADD_FAILURE() << c.error << ": accepted";
        } catch (const PeerProtocolError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // After a refusal at most the header is held, however large the announced length was.
        EXPECT_LE(a.Pending(), 4u);
    }
    // The limit itself is allowed.
    PeerFrameAssembler a;
    // Little-endian 0x00010000, which is 65536, the largest length accepted. All 4 header bytes
    // are taken.
    std::vector<std::uint8_t> max = {0x00, 0x00, 0x01, 0x00};
    EXPECT_EQ(a.Feed(max), 4u);
}

TEST(TcpPeerProtocol, ServerAddressTexts) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;  // nullopt: refused
        bool name = false;  // a host name: only resolving takes it (to loopback, here)
    };
    // The cases include both ends of the port range: 65535 passes, while 0 and 65536 are refused.
    // A text without a port gets the default, but a colon with nothing after it is an error.
    const std::vector<Case> cases = {
        {"127.0.0.1", PeerProtocol::kDefaultPort},
        {"10.0.0.2:1234", 1234},
        {"192.168.1.20:65535", 65535},
        {"", std::nullopt},
        {"localhost", PeerProtocol::kDefaultPort, true},
        {"localhost:4321", 4321, true},
        {"LocalHost.:4321", std::nullopt},
        {"peers.invalid", std::nullopt},
        {"-peers", std::nullopt},
        {"peers_1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"01.2.3.4", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4:", std::nullopt},
        {"1.2.3.4:0", std::nullopt},
        {"1.2.3.4:65536", std::nullopt},
        {"1.2.3.4:12a", std::nullopt},
        {"1.2.3.4:+80", std::nullopt},
        {"1.2.3.4:80:1", std::nullopt},
        {"::1", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<Ipv4Endpoint> e = ParseIpv4Endpoint(c.text, PeerProtocol::kDefaultPort);
        // ParseIpv4Endpoint takes numeric addresses only, so a host name must fail here even when
        // its row has a port.
        ASSERT_EQ(e.has_value(), c.port.has_value() && !c.name) << '"' << c.text << '"';
        if (e) {
            EXPECT_EQ(e->port, *c.port) << c.text;
        }
        std::string error;
        // ResolveIpv4Endpoint takes the numeric forms and also names, so here the expected port
        // alone decides the outcome.
        std::optional<Ipv4Endpoint> r =
            ResolveIpv4Endpoint(c.text, PeerProtocol::kDefaultPort, error);
        ASSERT_EQ(r.has_value(), c.port.has_value()) << '"' << c.text << "\": " << error;
        if (r) {
            EXPECT_EQ(r->port, *c.port) << c.text;
            EXPECT_EQ(r->host, c.name ? "127.0.0.1" : std::string(c.text).substr(0, r->host.size()))
                << c.text;
        } else {
            EXPECT_NE(error.find(std::string("\"")), std::string::npos) << error;
        }
        // MakeTcpRadio must accept and refuse the same texts as ResolveIpv4Endpoint, and reports a
        // refusal as a BluetoothError.
        if (c.port) {
            EXPECT_NO_THROW(MakeTcpRadio(c.text)) << c.text;
        } else {
            EXPECT_THROW(MakeTcpRadio(c.text), BluetoothError) << '"' << c.text << '"';
        }
    }
    // A listener may ask for any free port.
    ASSERT_TRUE(ParseIpv4Endpoint("127.0.0.1:0", 1, true));
    // The third argument admits port 0, which is refused without it. The result keeps the 0 and
    // does not fall back to the default of 1.
    EXPECT_EQ(ParseIpv4Endpoint("127.0.0.1:0", 1, true)->port, 0);
}

}  // namespace
}  // namespace Tarnivo
