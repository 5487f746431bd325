#include "platform/bluetooth/tcp/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Tarnivo {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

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

void WakeSignal::Drain() {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_.Get(), &value, sizeof value);
}

std::optional<Ipv4Endpoint> ParseIpv4Endpoint(std::string_view text, std::uint16_t defaultPort,
                                              bool allowPortZero) {
    std::string_view host = text;
    std::uint32_t port = defaultPort;
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        std::string_view digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (port > 65535) return std::nullopt;
    }
    if (port == 0 && !allowPortZero) return std::nullopt;
    // inet_pton takes exactly four decimal parts without leading zeros, nothing else.
    std::string hostText(host);
    in_addr addr{};
    if (hostText.empty() || ::inet_pton(AF_INET, hostText.c_str(), &addr) != 1) return std::nullopt;
    return Ipv4Endpoint{hostText, static_cast<std::uint16_t>(port)};
}

std::string ErrnoText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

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
    int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = ToSockaddr(endpoint);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd.Get(), 64) != 0) {
        if (why) *why = ErrnoText(errno);
        return {};
    }
    return fd;
}

std::uint16_t BoundPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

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

int ConnectResult(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

void PrepareStream(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int on = 1;
    // Messages are small and each is worth sending at once; batching happens in our buffers.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace Tarnivo
