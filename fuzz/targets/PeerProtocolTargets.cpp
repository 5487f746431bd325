// The peer protocol as each end receives it: a byte stream from the other end. The stream goes
// through the frame assembler the way the server and the TCP radio drive it (feed, take every
// ready payload, feed the rest), whole and then byte by byte and in odd chunks, which must cut
// the same payloads and stop at the same error. Each payload is read with the codec's reader in
// the field order of its message type, as that end reads it; what reads cleanly is written back
// with the codec's writer and must give the same bytes. The order of the fields is written down
// once here, from the protocol's tables, and checked against both halves of the codec.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FuzzTargets.h"
#include "platform/bluetooth/tcp/PeerProtocol.h"

namespace Tarnivo {

namespace {

// The fields after the type byte: 1, 2, 4 unsigned; i signed 32; t text; b bytes; d devices;
// n(...) a u16 count and that many of the group; "-" no fields at all.
std::string_view ClientSchema(std::uint8_t type) {
    switch (static_cast<PeerMessageType>(type)) {
        case PeerMessageType::Hello:
            return "11112";
        case PeerMessageType::Scan:
            return "i1";
        case PeerMessageType::Connect:
            return "i41t";
        case PeerMessageType::Disconnect:
            return "i4";
        case PeerMessageType::Serial:
            return "i4b";
        case PeerMessageType::Subscribe:
        case PeerMessageType::Read:
            return "i4tt";
        case PeerMessageType::SubscribeService:
            return "i4tn(tt)";
        case PeerMessageType::Write:
            return "i4ttb";
        case PeerMessageType::KeepAlive:
            return "-";
        default:
            return {};
    }
}

std::string_view ServerSchema(std::uint8_t type) {
    switch (static_cast<PeerMessageType>(type)) {
        case PeerMessageType::Welcome:
            return "2d";
        case PeerMessageType::ScanEnded:
            return "id";
        case PeerMessageType::Connected:
            return "i4n(tn(t))";
        case PeerMessageType::ConnectionFailed:
        case PeerMessageType::ServiceNotFound:
            return "i4t";
        case PeerMessageType::SerialData:
            return "i4b";
        case PeerMessageType::Changed:
            return "i4ttb";
        case PeerMessageType::CharacteristicNotFound:
            return "i4tt";
        case PeerMessageType::PeerWrite:
            return "ttb";
        case PeerMessageType::Paired:
            return "d";
        case PeerMessageType::Error:
            return "t";
        case PeerMessageType::Alive:
            return "-";
        default:
            return {};
    }
}

using Field =
    std::variant<std::uint32_t, std::string, std::vector<std::uint8_t>, std::vector<NearbyDevice>>;

// The index of the ')' closing the group that opens at s[open].
std::size_t GroupEnd(std::string_view s, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < s.size(); ++i) {
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) return i;
    }
    FuzzCheck(false, "a schema group is closed");
    return s.size();
}

void ReadFields(std::string_view s, PeerMessageReader& r, std::vector<Field>& out) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '-') continue;
        switch (s[i]) {
            case '1':
                out.emplace_back(std::uint32_t{r.U8()});
                break;
            case '2':
                out.emplace_back(std::uint32_t{r.U16()});
                break;
            case '4':
                out.emplace_back(r.U32());
                break;
            case 'i':
                out.emplace_back(static_cast<std::uint32_t>(r.I32()));
                break;
            case 't':
                out.emplace_back(r.Text());
                break;
            case 'b':
                out.emplace_back(r.Bytes());
                break;
            case 'd':
                out.emplace_back(r.Devices());
                break;
            case 'n': {
                const std::uint16_t n = r.U16();
                out.emplace_back(std::uint32_t{n});
                const std::size_t end = GroupEnd(s, i + 1);
                const std::string_view group = s.substr(i + 2, end - i - 2);
                for (std::uint16_t k = 0; k < n; ++k) ReadFields(group, r, out);
                i = end;
                break;
            }
            default:
                FuzzCheck(false, "a known schema letter");
        }
    }
}

void WriteFields(std::string_view s, const std::vector<Field>& in, std::size_t& at,
                 PeerMessageWriter& w) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '-') continue;
        const Field& f = in.at(at++);
        switch (s[i]) {
            case '1':
                w.U8(static_cast<std::uint8_t>(std::get<std::uint32_t>(f)));
                break;
            case '2':
                w.U16(static_cast<std::uint16_t>(std::get<std::uint32_t>(f)));
                break;
            case '4':
                w.U32(std::get<std::uint32_t>(f));
                break;
            case 'i':
                w.I32(static_cast<std::int32_t>(std::get<std::uint32_t>(f)));
                break;
            case 't':
                w.Text(std::get<std::string>(f));
                break;
            case 'b':
                w.Bytes(std::get<std::vector<std::uint8_t>>(f));
                break;
            case 'd':
                w.Devices(std::get<std::vector<NearbyDevice>>(f));
                break;
            case 'n': {
                const std::uint32_t n = std::get<std::uint32_t>(f);
                w.U16(static_cast<std::uint16_t>(n));
                const std::size_t end = GroupEnd(s, i + 1);
                const std::string_view group = s.substr(i + 2, end - i - 2);
                for (std::uint32_t k = 0; k < n; ++k) WriteFields(group, in, at, w);
                i = end;
                break;
            }
        }
    }
}

enum class End { Server, Client };

// Reads one payload as `end` receives it; throws PeerProtocolError where that end would close
// the session. A clean read is written back and must be the same payload.
void ReadMessage(End end, std::span<const std::uint8_t> payload, bool first) {
    PeerMessageReader r(payload);
    const std::uint8_t type = r.Type();
    const bool known = end == End::Server ? IsClientMessage(type) : IsServerMessage(type);
    if (known) FuzzCheck(!PeerMessageName(type).empty(), "a type one end takes has a name");
    if (!known) throw PeerProtocolError(UnknownPeerMessageText(type));
    // The server takes a hello first and only then; the client a welcome first (an error may
    // come at any time).
    const auto t = static_cast<PeerMessageType>(type);
    if (end == End::Server && first != (t == PeerMessageType::Hello)) {
        throw PeerProtocolError("hello out of place");
    }
    if (end == End::Client && first && t != PeerMessageType::Welcome &&
        t != PeerMessageType::Error) {
        throw PeerProtocolError("expected welcome");
    }
    std::string_view schema = end == End::Server ? ClientSchema(type) : ServerSchema(type);
    // From version 2 on, a welcome ends with the idle limit.
    if (t == PeerMessageType::Welcome && payload.size() >= 3 && (payload[1] | payload[2] << 8) >= 2)
        schema = "2d4";
    FuzzCheck(!schema.empty(), "every message type of the direction has its fields");

    std::vector<Field> fields;
    ReadFields(schema, r, fields);
    r.Finish();

    PeerMessageWriter w(t);
    std::size_t at = 0;
    WriteFields(schema, fields, at, w);
    FuzzCheck(at == fields.size(), "every field read is written back");
    const std::vector<std::uint8_t> framed = std::move(w).Finish();
    FuzzCheck(framed.size() == payload.size() + 4 &&
                  std::equal(payload.begin(), payload.end(), framed.begin() + 4),
              "a message read and written back is the same bytes");
}

struct StreamResult {
    std::vector<std::vector<std::uint8_t>> payloads;
    std::optional<std::string> error;  // where the assembler or a reader gave up
    std::size_t readable = 0;          // payloads that read cleanly before the error

    bool operator==(const StreamResult&) const = default;
};

StreamResult Receive(End end, std::span<const std::uint8_t> stream, std::size_t chunk) {
    StreamResult out;
    PeerFrameAssembler in;
    try {
        for (std::size_t from = 0; from < stream.size(); from += chunk) {
            std::span<const std::uint8_t> rest = stream.subspan(from);
            rest = rest.first(std::min(rest.size(), chunk));
            while (!rest.empty()) {
                const std::size_t used = in.Feed(rest);
                FuzzCheck(used <= rest.size(), "the assembler takes at most what it is given");
                rest = rest.subspan(used);
                bool any = false;
                while (auto payload = in.Next()) {
                    any = true;
                    FuzzCheck(!payload->empty() && payload->size() <= PeerProtocol::kMaxMessage,
                              "assembled payloads are within the protocol's limits");
                    out.payloads.push_back(*payload);
                    ReadMessage(end, *payload, out.readable == 0);
                    ++out.readable;
                }
                FuzzCheck(used > 0 || any, "the assembler always makes progress");
            }
            FuzzCheck(in.Pending() <= PeerProtocol::kMaxMessage + 4,
                      "the assembler holds at most one message");
        }
    } catch (const PeerProtocolError& e) {
        out.error = e.what();
    }
    return out;
}

int FuzzPeerEnd(End end, const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const StreamResult whole = Receive(end, stream, std::max<std::size_t>(size, 1));

    // The payloads framed again are the stream, up to where it stopped.
    std::vector<std::uint8_t> reframed;
    for (const auto& p : whole.payloads) {
        const auto n = static_cast<std::uint32_t>(p.size());
        for (int i = 0; i < 4; ++i) reframed.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        reframed.insert(reframed.end(), p.begin(), p.end());
    }
    FuzzCheck(reframed.size() <= size && std::equal(reframed.begin(), reframed.end(), data),
              "the assembled payloads are the stream's messages, in order");

    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
        if (chunk >= size) continue;
        FuzzCheck(Receive(end, stream, chunk) == whole,
                  "the same messages and the same error however the stream is cut");
    }
    return 0;
}

}  // namespace

int FuzzPeerServer(const std::uint8_t* data, std::size_t size) {
    return FuzzPeerEnd(End::Server, data, size);
}

int FuzzPeerClient(const std::uint8_t* data, std::size_t size) {
    return FuzzPeerEnd(End::Client, data, size);
}

}  // namespace Tarnivo
