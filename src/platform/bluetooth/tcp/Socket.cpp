/*
 * Wraps Linux sockets and an eventfd for non-blocking TCP over IPv4. Text becomes an endpoint
 * either by parsing alone or with a name lookup, and the endpoint becomes a sockaddr for listening
 * or connecting. Descriptors travel in an owning handle, so an early return on failure closes
 * them. An outgoing connection takes two steps: start it, then ask for its result once the socket
 * polls writable. Failures come back as an empty result, with a reason text where the caller gives
 * a place for one.
 */
#include "platform/bluetooth/tcp/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Tarnivo {

// The source gives up its descriptor before the old one here is closed, so the two handles never
// own the same descriptor.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes what is held, then takes ownership of fd; -1 leaves the handle empty. Passing the
// descriptor already held would close it and keep its dead number.
void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!fd_.Valid()) throw std::runtime_error("cannot make a wake signal: " + ErrnoText(errno));
}

void WakeSignal::Signal() {
    std::uint64_t one = 1;
    // A full counter already wakes the sleeper, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = ::write(fd_.Get(), &one, sizeof one);
}

// One read takes the whole count and sets it to zero, so three signals before a drain make one
// wake. With nothing signalled the non-blocking read fails at once instead of hanging.
void WakeSignal::Drain() {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_.Get(), &value, sizeof value);
}

namespace {

// Splits "HOST" or "HOST:PORT" (decimal, at most 65535; 0 only if allowed) into host and port.
std::optional<std::pair<std::string, std::uint16_t>> SplitHostPort(std::string_view text,
                                                                   std::uint16_t defaultPort,
                                                                   bool allowPortZero) {
    std::string_view host = text;
    std::uint32_t port = defaultPort;
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        std::string_view digits = text.substr(colon + 1);
        // Five digits at most keep the sum within 99999, far from overflowing 32 bits; "70000"
        // passes here and fails the range check below. A second colon, as in "a:1:2", fails as a
        // non-digit.
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (port > 65535) return std::nullopt;
    }
    // Also applies to a defaultPort of 0, not just to a port written in the text.
    if (port == 0 && !allowPortZero) return std::nullopt;
    return std::pair{std::string(host), static_cast<std::uint16_t>(port)};
}

bool IsIpv4Text(const std::string& host) {
    // inet_pton takes exactly four decimal parts without leading zeros, nothing else.
    in_addr addr{};
    return !host.empty() && ::inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

}  // namespace

std::optional<Ipv4Endpoint> ParseIpv4Endpoint(std::string_view text, std::uint16_t defaultPort,
                                              bool allowPortZero) {
    auto split = SplitHostPort(text, defaultPort, allowPortZero);
    if (!split || !IsIpv4Text(split->first)) return std::nullopt;
    return Ipv4Endpoint{split->first, split->second};
}

// May block in the name lookup; a dotted address returns before it. error is written on failure
// and left untouched on success.
std::optional<Ipv4Endpoint> ResolveIpv4Endpoint(std::string_view text, std::uint16_t defaultPort,
                                                std::string& error) {
    auto split = SplitHostPort(text, defaultPort, false);
    if (!split || (!IsIpv4Text(split->first) && !IsHostNameText(split->first))) {
        error = "\"" + std::string(text) +
                "\" is not a server address (expected HOST or HOST:PORT, HOST an IPv4 address or a "
                "host name)";
        return std::nullopt;
    }
    const auto& [host, port] = *split;
    if (IsIpv4Text(host)) return Ipv4Endpoint{host, port};

    addrinfo hints{};
    // Asks for both families so that a name with IPv6 addresses alone can be told from one with no
    // usable address in the error below.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); status != 0) {
        error = "\"" + host + "\" does not resolve to an address (" +
                (status == EAI_SYSTEM ? ErrnoText(errno) : std::string(::gai_strerror(status))) +
                ")";
        return std::nullopt;
    }
    std::optional<Ipv4Endpoint> endpoint;
    bool ipv6 = false;
    // Stops at the first IPv4 address. The ipv6 flag matters only when the whole list was walked
    // without finding one.
    for (const addrinfo* a = found; a && !endpoint; a = a->ai_next) {
        if (a->ai_family == AF_INET6) ipv6 = true;
        if (a->ai_family != AF_INET) continue;
        char dotted[INET_ADDRSTRLEN] = {};
        const auto* sa = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (::inet_ntop(AF_INET, &sa->sin_addr, dotted, sizeof dotted)) {
            endpoint = Ipv4Endpoint{dotted, port};
        }
    }
    ::freeaddrinfo(found);
    if (!endpoint) {
        error = "\"" + host + "\" resolves to " +
                (ipv6 ? std::string("IPv6 addresses only") : std::string("no IPv4 address")) +
                ", and the peer server speaks IPv4: give an IPv4 address or a name with one";
    }
    return endpoint;
}

std::string ErrnoText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// Expects host as dotted IPv4 text, the form the two endpoint functions return; a name is not
// looked up here. Port and address are stored in network byte order.
static sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(endpoint.port);
    ::inet_pton(AF_INET, endpoint.host.c_str(), &sa.sin_addr);
    return sa;
}

UniqueFd ListenTcp(const Ipv4Endpoint& endpoint, std::string* why) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        if (why) *why = ErrnoText(errno);
        return {};
    }
    // Lets the port be bound again while connections of an earlier listener linger in TIME_WAIT.
    int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = ToSockaddr(endpoint);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd.Get(), 64) != 0) {
        // The text is taken before the return, whose closing of fd could change errno.
        if (why) *why = ErrnoText(errno);
        return {};
    }
    return fd;
}

// Gives the port the kernel chose when the socket was bound to port 0. Returns 0 when the query
// fails.
std::uint16_t BoundPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

// A valid handle means the connection has begun, not that it is made: on a non-blocking socket
// EINPROGRESS is the usual answer. An immediate refusal returns an empty handle.
UniqueFd StartConnectTcp(const Ipv4Endpoint& endpoint, std::string* why) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        if (why) *why = ErrnoText(errno);
        return {};
    }
    PrepareStream(fd.Get());
    sockaddr_in sa = ToSockaddr(endpoint);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 &&
        errno != EINPROGRESS) {
        if (why) *why = ErrnoText(errno);
        return {};
    }
    return fd;
}

// Returns 0 for success or an errno value. Ask after the socket polls writable, since a connection
// still under way also reads as 0. Reading SO_ERROR clears it, so keep the first answer.
int ConnectResult(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

void PrepareStream(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    // Adds to the flags already set rather than replacing them. When they could not be read, flags
    // is -1 and must not be written back.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int on = 1;
    // Messages are small and each is worth sending at once; batching happens in our buffers.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace Tarnivo
