// Small POSIX socket helpers shared by the TCP radio and the peer server: an owned descriptor, a
// wake signal for poll loops, IPv4 endpoint texts (and host names resolved to them), and
// non-blocking stream sockets. Linux only; depends on nothing but the C library. Knows no protocol
// and no Bluetooth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bluetooth/HostNameText.h"

namespace Tarnivo {

// A file descriptor owned by one object; closed when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Wakes a thread that sleeps in poll(): any thread may Signal, the sleeper polls Fd() and Drains.
class WakeSignal {
  public:
    WakeSignal();
    int Fd() const { return fd_.Get(); }
    void Signal();
    void Drain();

  private:
    UniqueFd fd_;
};

// An IPv4 address and port.
struct Ipv4Endpoint {
    std::string host;  // dotted quad
    std::uint16_t port = 0;
    // "A.B.C.D:PORT".
    std::string Text() const { return host + ":" + std::to_string(port); }
};

// Parses "A.B.C.D" (the default port) or "A.B.C.D:PORT"; nullopt for anything else, and for port 0
// unless allowPortZero (a listener asking for an ephemeral port).
std::optional<Ipv4Endpoint> ParseIpv4Endpoint(std::string_view text, std::uint16_t defaultPort,
                                              bool allowPortZero = false);
// "HOST" (the default port) or "HOST:PORT" (1..65535), HOST an IPv4 address or a host name, as
// the IPv4 endpoint to connect to: a name is looked up (getaddrinfo) and its first IPv4 address
// taken. Nullopt, with `error` saying why, for a malformed text, a name that does not resolve, or
// one that resolves to IPv6 addresses only (the peer server listens on IPv4). May block while the
// name is looked up.
std::optional<Ipv4Endpoint> ResolveIpv4Endpoint(std::string_view text, std::uint16_t defaultPort,
                                                std::string& error);

// The text of the current errno, like "Connection refused".
std::string ErrnoText(int error);

// A non-blocking TCP listener bound to the endpoint (SO_REUSEADDR, backlog 64). On failure an
// invalid descriptor, with the reason in *why.
UniqueFd ListenTcp(const Ipv4Endpoint& endpoint, std::string* why);
// The port a bound socket listens on (for port 0).
std::uint16_t BoundPort(int fd);
// Starts a non-blocking connect; the socket becomes writable when it completes (see
// ConnectResult). Invalid with *why when it fails at once.
UniqueFd StartConnectTcp(const Ipv4Endpoint& endpoint, std::string* why);
// The outcome of a connect that poll reported: 0 when connected, otherwise the errno.
int ConnectResult(int fd);
// Sets O_NONBLOCK and TCP_NODELAY on an accepted or connected stream socket.
void PrepareStream(int fd);

}  // namespace Tarnivo
