// Serial: the Low-Energy serial module's characteristic, and the classic boards' RFCOMM streams
// opened off the bus thread, then read and written on it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/bluez/BluezRadioParts.h"
#include "platform/log/Log.h"

namespace Tarnivo {

using namespace BluezParts;

// Walks two levels of the object mirror: a matching service whose parent is the device, then a
// matching characteristic whose parent is that service. UUIDs are compared in parsed form, not as
// text. A matching service that lacks the characteristic does not end the search, and an empty
// path means the device has no serial module.
std::string BluezRadio::SerialPathLocked(const std::string& devicePath) const {
    for (const auto& [path, s] : objects_) {
        if (!s.service || s.parent != devicePath || s.uuidKey != kSerialServiceId) continue;
        for (const auto& [cpath, c] : objects_) {
            if (c.characteristic && c.parent == path && c.uuidKey == kSerialCharacteristicId)
                return cpath;
        }
    }
    return {};
}

// Checks the pairing and the address, then hands the slow opening to a worker. The result comes
// back through the ticket's entry in openings_, which AdoptStream picks up on the bus thread. Each
// failure here goes through FailLinkLocked, so the caller gets no return value to test.
void BluezRadio::StartStreamLocked(int linkId, Link& link) {
    const Object& d = objects_[link.path];
    if (!d.paired) {
        FailLinkLocked(linkId, link,
                       "Cannot connect to " + link.device +
                           " (not paired: pair it first, e.g. with bluetoothctl)");
        return;
    }
    if (d.address.empty()) {
        FailLinkLocked(linkId, link,
                       "Cannot connect to " + link.device + " (BlueZ gives no address for it)");
        return;
    }
    // The connector gets only what is left of the attempt: with a 20 s limit and 3 s already used,
    // 17000 ms. A deadline that has just passed would give zero or less, so the floor is 1 ms.
    const auto left = std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(link.deadline - Clock::now()),
        std::chrono::milliseconds(1));
    StreamConnector connector = connector_ ? connector_ : Rfcomm::SerialPortConnector(cancelFd_);
    const std::uint64_t ticket = link.ticket;
    // The entry must exist before the thread starts, because a worker that finds none takes the
    // radio for closed and closes its own stream.
    Opening& opening = openings_[ticket];
    try {
        // The worker hands its result over under mutex_, so it can only do so once this returns.
        opening.worker = std::thread(
            [this, connector = std::move(connector), address = d.address, left, linkId, ticket] {
                StreamOpening result;
                // An exception leaving a thread's function would terminate the process, so each
                // one becomes a failed result.
                try {
                    result = connector(address, left);
                } catch (const std::exception& e) {
                    result = {-1, e.what()};
                } catch (...) {
                    result = {-1, "the stream connector failed"};
                }
                // AdoptStream puts this text in the failure message, so it must not be empty.
                if (result.fd < 0 && result.error.empty()) result.error = "no stream";
                std::lock_guard lock(mutex_);
                auto it = openings_.find(ticket);
                if (it == openings_.end()) {
                    // The radio closed while this ran.
                    if (result.fd >= 0) ::close(result.fd);
                    return;
                }
                it->second.done = true;
                it->second.result = std::move(result);
                PostLocked([this, linkId, ticket] { AdoptStream(linkId, ticket); });
            });
    } catch (const std::system_error& e) {
        // No thread started, so the entry holds nothing to join and can simply be erased.
        openings_.erase(ticket);
        FailLinkLocked(linkId, link,
                       "Cannot connect to " + link.device +
                           " (no thread to open its stream: " + e.what() + ")");
    }
}

// Second half of StartStreamLocked, run as a posted task. It joins the worker, then either turns
// the descriptor into the link's stream or closes it; from the worker's handover on, this method
// owns the descriptor.
void BluezRadio::AdoptStream(int linkId, std::uint64_t ticket) {
    std::thread worker;
    StreamOpening result;
    {
        std::lock_guard lock(mutex_);
        auto it = openings_.find(ticket);
        if (it == openings_.end() || !it->second.done) return;
        // Moved out before the erase: destroying a std::thread that is still joinable would
        // terminate the process.
        worker = std::move(it->second.worker);
        result = std::move(it->second.result);
        openings_.erase(it);
    }
    // It has handed its result over and is only returning.
    if (worker.joinable()) worker.join();
    std::lock_guard lock(mutex_);
    auto it = links_.find(linkId);
    // The link id alone is not enough, since it may already serve a newer attempt. If ticket 7's
    // stream arrives when the link holds ticket 8, it is closed here and attempt 8 goes on
    // untouched.
    if (it == links_.end() || it->second.ticket != ticket ||
        it->second.state != LinkState::Connecting) {
        // Disconnected, timed out or failed meanwhile: nobody wants the stream.
        if (result.fd >= 0) ::close(result.fd);
        return;
    }
    Link& link = it->second;
    if (result.fd < 0) {
        FailLinkLocked(linkId, link,
                       "Cannot connect to " + link.device + " (" + result.error + ")");
        return;
    }
    // Whatever the connector gave, the bus thread must never block on it.
    const int flags = ::fcntl(result.fd, F_GETFL);
    if (flags < 0 || ::fcntl(result.fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
        ::fcntl(result.fd, F_SETFD, FD_CLOEXEC) < 0) {
        // The text is taken before close, which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(result.fd);
        FailLinkLocked(linkId, link, "Cannot connect to " + link.device + " (" + why + ")");
        return;
    }
    // An earlier stream under this id may still await PollStreamsLocked. Reusing its entry would
    // leak its descriptor and send its leftover bytes to the new connection.
    CloseStreamLocked(linkId);
    Stream& stream = streams_[linkId];
    stream.ticket = ticket;
    stream.fd = result.fd;
    stream.device = link.device;
    link.state = LinkState::Connected;
    ReportLocked(linkId, ticket, [linkId](RadioEvents& e) { e.Connected(linkId); });
}

// Drops whatever is still pending, and does nothing if the link has no stream. References to the
// stream are dangling afterwards.
void BluezRadio::CloseStreamLocked(int linkId) {
    auto it = streams_.find(linkId);
    if (it == streams_.end()) return;
    ::close(it->second.fd);
    streams_.erase(it);
}

// Also the place where streams of ended links are cleaned up: other code need only change the
// link's state or ticket, and the descriptor is closed here on the bus thread. Both vectors grow
// in step, which ServeStreams relies on.
void BluezRadio::PollStreamsLocked(std::vector<pollfd>& fds, std::vector<int>& linkIds) {
    for (auto it = streams_.begin(); it != streams_.end();) {
        auto link = links_.find(it->first);
        if (link == links_.end() || link->second.ticket != it->second.ticket ||
            link->second.state != LinkState::Connected) {
            // Disconnected, or failed (adapter off, device gone): no report, the board sees EOF.
            // What was sent just before goes out first, as far as the socket takes it now.
            SendPendingLocked(it->second);
            ::close(it->second.fd);
            it = streams_.erase(it);
            continue;
        }
        // POLLOUT is asked for only while bytes wait; an idle socket is nearly always writable,
        // and poll would return at once every time.
        const short events = it->second.pending.empty() ? POLLIN : POLLIN | POLLOUT;
        fds.push_back({it->second.fd, events, 0});
        linkIds.push_back(it->first);
        ++it;
    }
}

// Takes mutex_ itself, so the caller must not hold it. Entry i of linkIds belongs to fds[2 + i]:
// for links 4 and 9, fds[2] is link 4's and fds[3] link 9's.
void BluezRadio::ServeStreams(const std::vector<pollfd>& fds, const std::vector<int>& linkIds) {
    constexpr std::size_t kFirst = 2;  // after the bus and the wake fd
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < linkIds.size() && kFirst + i < fds.size(); ++i) {
        const pollfd& p = fds[kFirst + i];
        if (!p.revents) continue;
        const int linkId = linkIds[i];
        auto s = streams_.find(linkId);
        auto l = links_.find(linkId);
        // Links and streams may have changed since the poll set was built, so the descriptor,
        // ticket and state are checked again before use.
        if (s == streams_.end() || s->second.fd != p.fd || l == links_.end() ||
            l->second.ticket != s->second.ticket || l->second.state != LinkState::Connected)
            continue;
        Stream& stream = s->second;
        Link& link = l->second;
        // Reads first: what the board sent before it closed arrives before the failure.
        if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            std::uint8_t buffer[16384];
            // One read per round keeps a busy board from holding up the others; what exceeds the
            // buffer makes the next poll return again.
            const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n > 0) {
                ReportLocked(linkId, link.ticket,
                             [linkId, bytes = std::vector<std::uint8_t>(buffer, buffer + n)](
                                 RadioEvents& e) { e.SerialReceived(linkId, bytes); });
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                const std::string why = n == 0 ? "it closed the connection" : std::strerror(errno);
                FailLinkLocked(linkId, link, "Lost " + link.device + " (" + why + ")");
                CloseStreamLocked(linkId);
                // The stream is gone, so the write step below must not run.
                continue;
            }
        }
        if (p.revents & POLLOUT) WriteStreamLocked(linkId, stream);
    }
}

// Writes buffers in order until none is left or the socket is full; both return 0, and a full
// socket leaves the rest for the next POLLOUT.
int BluezRadio::SendPendingLocked(Stream& stream) {
    while (!stream.pending.empty()) {
        std::vector<std::uint8_t>& front = stream.pending.front();
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that could end the process.
        const ssize_t n = ::send(stream.fd, front.data() + stream.sent, front.size() - stream.sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return errno;
        }
        // A partial write keeps its place: if 60 of 100 bytes go out, sent is 60 and the next send
        // starts there with 40.
        stream.sent += static_cast<std::size_t>(n);
        stream.backlog -= static_cast<std::size_t>(n);
        if (stream.sent < front.size()) continue;
        // Reported once per buffer, when its last byte is written. Ticket 0 leaves the report
        // unbound, so it still goes out for a link that has already ended. The bytes are moved
        // out, so front is only fit for popping.
        ReportLocked(0, 0, [device = stream.device, bytes = std::move(front)](RadioEvents& e) {
            e.PeerWrite(device, "", bytes);
        });
        stream.pending.pop_front();
        stream.sent = 0;
    }
    return 0;
}

// After false, the caller's stream reference is dead. The link is failed first because the message
// still reads the stream's device name.
bool BluezRadio::WriteStreamLocked(int linkId, Stream& stream) {
    const int error = SendPendingLocked(stream);
    if (error == 0) return true;
    auto l = links_.find(linkId);
    if (l != links_.end())
        FailLinkLocked(linkId, l->second,
                       "Lost " + stream.device + " (" + std::strerror(error) + ")");
    CloseStreamLocked(linkId);
    return false;
}

}  // namespace Tarnivo
