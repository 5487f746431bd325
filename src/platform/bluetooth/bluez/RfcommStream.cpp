/*
 * Opens a connected RFCOMM socket to a Bluetooth device's serial port. OpenSerialPort turns its
 * timeout into one deadline, asks the device over SDP for the channel, falls back to a fixed
 * channel when none is found, and passes the choice to Connect. The SDP reply arrives through a
 * callback into a local struct and is then walked as nested, length-checked elements. Both stages
 * wait in WaitFor, which watches the socket and a cancel descriptor against the shared deadline.
 */
#include "platform/bluetooth/bluez/RfcommStream.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/log/Log.h"

namespace Tarnivo::Rfcomm {

namespace {

// Ready also covers an error or hang-up on the socket, so after a connect the caller must still
// ask ConnectError how it went.
enum class Waited { Ready, TimedOut, Cancelled, Failed };

// Waits until fd shows one of `events` (or an error), the deadline passes or cancelFd is readable.
Waited WaitFor(int fd, short events, Clock::time_point deadline, int cancelFd) {
    for (;;) {
        // Worked out afresh on each pass, so an interrupted or early wake-up never extends the
        // wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Waited::TimedOut;
        pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        // The cast to milliseconds drops the fraction, so 4.7 ms left gives 4 and polls for 5
        // instead of waking early. INT_MAX caps a far deadline; the loop then simply polls again.
        const int n = ::poll(fds, cancelFd >= 0 ? 2 : 1,
                             static_cast<int>(std::min<long long>(left + 1, INT_MAX)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Waited::Failed;
        }
        // Looked at before the socket, so a cancel wins when both are ready in the same poll.
        if (cancelFd >= 0 && (fds[1].revents & POLLIN)) return Waited::Cancelled;
        if (fds[0].revents) return Waited::Ready;
    }
}

std::string WaitText(Waited w) {
    switch (w) {
        case Waited::TimedOut:
            return "no answer in time";
        case Waited::Cancelled:
            return "the radio closed";
        case Waited::Failed:
            return std::string("cannot wait on the socket: ") + std::strerror(errno);
        case Waited::Ready:
            break;
    }
    return {};
}

// A zero timeout makes this a glance at the descriptor that never waits and reads nothing, so the
// cancel signal stays visible to later waits.
bool Cancelled(int cancelFd) {
    if (cancelFd < 0) return false;
    pollfd p{cancelFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Why a Bluetooth socket cannot be made, in the words a player can act on.
std::string SocketError(int error) {
    if (error == EAFNOSUPPORT) return kNoSockets;
    if (error == EPROTONOSUPPORT) return "this system's kernel has no RFCOMM (its rfcomm module)";
    return std::strerror(error);
}

// The pending error of a socket whose non-blocking connect has finished (0: connected).
int ConnectError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return errno;
    return error;
}

// False for malformed text; callers must not use `out` then.
bool ParseAddress(const std::string& address, bdaddr_t& out) {
    return ::bachk(address.c_str()) >= 0 && ::str2ba(address.c_str(), &out) >= 0;
}

// Filled by TakeAnswer while FindSerialChannel pumps the session; `done` ends that loop, and
// `bytes` counts only when `status` is 0.
struct SdpAnswer {
    bool done = false;
    std::uint16_t status = 0;
    std::vector<std::uint8_t> bytes;
};

void TakeAnswer(std::uint8_t, std::uint16_t status, std::uint8_t* rsp, std::size_t size,
                void* udata) {
    auto* answer = static_cast<SdpAnswer*>(udata);
    answer->done = true;
    answer->status = status;
    // Copied because the bytes are parsed only after the callback has returned.
    if (rsp && size > 0) answer->bytes.assign(rsp, rsp + size);
}

// One SDP data element: its type (the header's upper five bits) and its content.
struct Element {
    std::uint8_t type = 0;
    // Points into the caller's buffer and owns nothing, so the answer's bytes must outlive each
    // Element.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

enum ElementType : std::uint8_t { kUnsigned = 1, kUuid = 3, kSequence = 6, kAlternative = 7 };

// Takes the element at `at` (before `end`) and moves `at` past it; false when it does not fit.
// libbluetooth's own record parser trusts the sizes it reads, and a remote device writes them.
bool NextElement(const std::uint8_t*& at, const std::uint8_t* end, Element& out) {
    // The end of a list and a malformed element both give false, so loops over elements simply
    // stop at either.
    if (at >= end) return false;
    const std::uint8_t header = *at++;
    out.type = header >> 3;
    const int sizeIndex = header & 7;
    std::size_t size = 0;
    // Indexes 0 to 4 mean 1, 2, 4, 8 or 16 content bytes, except that type 0 has none. Header 0x09
    // is type 1 with index 1: an unsigned number of 2 bytes.
    if (sizeIndex < 5) {
        size = out.type == 0 ? 0 : std::size_t{1} << sizeIndex;
    } else {
        // Indexes 5 to 7 put the size in the next 1, 2 or 4 bytes, high byte first. Header 0x35 is
        // type 6 with index 5, so 0x35 0x05 opens a sequence of 5 bytes.
        const std::size_t lengthBytes = sizeIndex == 5 ? 1 : sizeIndex == 6 ? 2 : 4;
        if (static_cast<std::size_t>(end - at) < lengthBytes) return false;
        for (std::size_t i = 0; i < lengthBytes; ++i) size = size << 8 | *at++;
    }
    // Compares with the bytes that remain rather than computing `at + size`, which a huge size
    // could push past the buffer.
    if (static_cast<std::size_t>(end - at) < size) return false;
    out.data = at;
    out.size = size;
    at += size;
    return true;
}

bool IsList(const Element& e) {
    return e.type == kSequence || e.type == kAlternative;
}

// Reads big-endian: 0x01 0x00 gives 256. Content beyond 8 bytes is ignored, and empty content
// gives 0.
std::uint64_t Unsigned(const Element& e) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < e.size && i < 8; ++i) value = value << 8 | e.data[i];
    return value;
}

// RFCOMM's protocol UUID in any of its three sizes (the 128-bit one on the Bluetooth base).
bool IsRfcomm(const Element& e) {
    static constexpr std::uint8_t kBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                               0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
    if (e.type != kUuid) return false;
    if (e.size == 2 || e.size == 4) return Unsigned(e) == RFCOMM_UUID;
    // A 128-bit UUID carries the short value in its first 4 bytes; the other 12 must equal the
    // base, or it is some unrelated UUID.
    return e.size == 16 && Unsigned(Element{kUuid, e.data, 4}) == RFCOMM_UUID &&
           std::equal(kBase, kBase + 12, e.data + 4);
}

// The RFCOMM channel in a protocol descriptor list: ((L2CAP ...) (RFCOMM channel) ...).
std::optional<int> ChannelInProtocols(const Element& list) {
    const std::uint8_t* at = list.data;
    const std::uint8_t* end = list.data + list.size;
    Element descriptor;
    while (NextElement(at, end, descriptor)) {
        if (!IsList(descriptor)) continue;
        const std::uint8_t* in = descriptor.data;
        const std::uint8_t* inEnd = descriptor.data + descriptor.size;
        Element protocol, parameter;
        // A descriptor for another protocol, such as L2CAP, is passed over. For 0x35 0x05 0x19
        // 0x00 0x03 0x08 0x01 the UUID is 3 (RFCOMM) and the parameter after it gives channel 1.
        if (!NextElement(in, inEnd, protocol) || !IsRfcomm(protocol)) continue;
        if (!NextElement(in, inEnd, parameter) || parameter.type != kUnsigned) continue;
        const std::uint64_t channel = Unsigned(parameter);
        // A number outside 1 to 30 is no RFCOMM channel, so the search goes on with the next
        // descriptor.
        if (channel >= 1 && channel <= 30) return static_cast<int>(channel);
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> SerialChannelIn(const std::vector<std::uint8_t>& lists) {
    const std::uint8_t* at = lists.data();
    const std::uint8_t* end = lists.data() + lists.size();
    Element all;
    // One outer list wraps all the records; each record is in turn a list of its attributes.
    if (!NextElement(at, end, all) || !IsList(all)) return std::nullopt;
    const std::uint8_t* record = all.data;
    const std::uint8_t* recordsEnd = all.data + all.size;
    Element attributes;
    while (NextElement(record, recordsEnd, attributes)) {
        if (!IsList(attributes)) continue;
        // (attribute id, value) pairs.
        const std::uint8_t* in = attributes.data;
        const std::uint8_t* inEnd = attributes.data + attributes.size;
        Element id, value;
        // Id and value are taken together, so a record cut off after an id ends here instead of
        // pairing wrongly.
        while (NextElement(in, inEnd, id) && NextElement(in, inEnd, value)) {
            if (id.type != kUnsigned || Unsigned(id) != SDP_ATTR_PROTO_DESC_LIST) continue;
            // Both breaks leave only this record; the next one may still name a channel.
            if (!IsList(value)) break;
            if (std::optional<int> channel = ChannelInProtocols(value)) return channel;
            break;
        }
    }
    return std::nullopt;
}

std::optional<int> FindSerialChannel(const std::string& address, Clock::time_point deadline,
                                     int cancelFd, std::string* why) {
    std::string ignored;
    // Lets the code below write a reason without checking for a null `why` each time.
    if (!why) why = &ignored;
    bdaddr_t target{};
    if (!ParseAddress(address, target)) {
        *why = "not a Bluetooth address: " + address;
        return std::nullopt;
    }
    bdaddr_t any{};
    // Clears any old value, so that a failure which sets no errno is not mistaken for a missing
    // socket family.
    errno = 0;
    sdp_session_t* session = ::sdp_connect(&any, &target, SDP_NON_BLOCKING);
    // The kNoSockets text goes out without the "SDP: " prefix because OpenSerialPort compares the
    // whole string to decide against a fallback.
    if (!session) {
        *why = errno == EAFNOSUPPORT ? std::string(kNoSockets)
                                     : std::string("SDP: ") + std::strerror(errno);
        return std::nullopt;
    }
    // Closes the session on every return from here on.
    struct Closer {
        sdp_session_t* session;
        ~Closer() { ::sdp_close(session); }
    } closer{session};
    const int sock = ::sdp_get_socket(session);
    // The non-blocking connect may still be under way. The socket turns writable when it ends, and
    // ConnectError then tells success from failure.
    Waited waited = WaitFor(sock, POLLOUT, deadline, cancelFd);
    if (waited != Waited::Ready) {
        *why = "SDP: " + WaitText(waited);
        return std::nullopt;
    }
    if (const int error = ConnectError(sock); error != 0) {
        *why = std::string("SDP: ") + std::strerror(error);
        return std::nullopt;
    }
    SdpAnswer answer;
    if (::sdp_set_notify(session, TakeAnswer, &answer) < 0) {
        *why = "SDP: cannot take answers";
        return std::nullopt;
    }
    uuid_t serialPort;
    ::sdp_uuid16_create(&serialPort, kSerialPortClass);
    // With SDP_ATTR_REQ_RANGE the upper 16 bits are the first attribute id and the lower 16 the
    // last: 0x0000 to 0xffff.
    std::uint32_t everyAttribute = 0x0000ffff;
    // Both lists hold pointers to the locals above, so they are freed below without a function to
    // free their elements.
    sdp_list_t* search = ::sdp_list_append(nullptr, &serialPort);
    sdp_list_t* attributes = ::sdp_list_append(nullptr, &everyAttribute);
    const int asked =
        ::sdp_service_search_attr_async(session, search, SDP_ATTR_REQ_RANGE, attributes);
    ::sdp_list_free(search, nullptr);
    ::sdp_list_free(attributes, nullptr);
    if (asked < 0) {
        *why = std::string("SDP: cannot ask: ") + std::strerror(errno);
        return std::nullopt;
    }
    // TakeAnswer runs inside sdp_process on this thread, so `done` needs no lock. Once it is set,
    // a negative return no longer matters, because the answer or its error status is already
    // stored.
    while (!answer.done) {
        waited = WaitFor(sock, POLLIN, deadline, cancelFd);
        if (waited != Waited::Ready) {
            *why = "SDP: " + WaitText(waited);
            return std::nullopt;
        }
        // A long answer comes in parts; the callback runs once with all of it (or the error).
        if (::sdp_process(session) < 0 && !answer.done) {
            *why = "SDP: the search failed";
            return std::nullopt;
        }
    }
    if (answer.status != 0) {
        *why = "SDP: the device answered the search with error " + std::to_string(answer.status);
        return std::nullopt;
    }
    std::optional<int> channel = SerialChannelIn(answer.bytes);
    if (!channel) *why = "SDP: the device names no serial port";
    return channel;
}

StreamOpening Connect(const std::string& address, int channel, Clock::time_point deadline,
                      int cancelFd) {
    bdaddr_t target{};
    if (!ParseAddress(address, target)) return {-1, "not a Bluetooth address: " + address};
    // Checked before the channel is narrowed to one byte below; 257 would otherwise become 1.
    if (channel < 1 || channel > 30) return {-1, "no RFCOMM channel " + std::to_string(channel)};
    const int fd =
        ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0) return {-1, SocketError(errno)};
    sockaddr_rc to{};
    to.rc_family = AF_BLUETOOTH;
    to.rc_bdaddr = target;
    to.rc_channel = static_cast<std::uint8_t>(channel);
    const std::string where = "RFCOMM channel " + std::to_string(channel) + ": ";
    // A connect that succeeds at once skips the wait. Otherwise EINPROGRESS or EAGAIN means it is
    // still running, and each failing path closes the socket before returning.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) {
            const int error = errno;
            ::close(fd);
            return {-1, where + std::strerror(error)};
        }
        const Waited waited = WaitFor(fd, POLLOUT, deadline, cancelFd);
        if (waited != Waited::Ready) {
            ::close(fd);
            return {-1, where + WaitText(waited)};
        }
        if (const int error = ConnectError(fd); error != 0) {
            ::close(fd);
            return {-1, where + std::strerror(error)};
        }
    }
    // Ownership of the descriptor passes to the caller here.
    return {fd, {}};
}

StreamOpening OpenSerialPort(const std::string& address, std::chrono::milliseconds timeout,
                             int cancelFd) {
    // Shared by both stages: with a timeout of 10 s, a lookup that takes 3 s leaves 7 s for the
    // RFCOMM connect.
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string why;
    std::optional<int> channel = FindSerialChannel(address, deadline, cancelFd, &why);
    if (!channel) {
        // Without Bluetooth sockets, time or the radio, RFCOMM would fail the same way.
        if (why == kNoSockets || Clock::now() >= deadline || Cancelled(cancelFd)) return {-1, why};
        Log::Info("Bluetooth: bluez radio: " + address + ": " + why + "; trying RFCOMM channel " +
                  std::to_string(kFallbackChannel));
        channel = kFallbackChannel;
    }
    return Connect(address, *channel, deadline, cancelFd);
}

StreamConnector SerialPortConnector(int cancelFd) {
    // Captures only the descriptor's number, so the caller must keep cancelFd open for as long as
    // the connector may run.
    return [cancelFd](const std::string& address, std::chrono::milliseconds timeout) {
        return OpenSerialPort(address, timeout, cancelFd);
    };
}

}  // namespace Tarnivo::Rfcomm
