// Classic serial streams for the BlueZ radio: the serial port channel of a paired board by an SDP
// lookup, and an RFCOMM stream socket to it. Neither blocks past its deadline, and both give up at
// once when told to. Depends on libbluetooth, the kernel's Bluetooth sockets and the log; knows
// nothing of D-Bus, links or the package, and never touches a socket it did not open.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Tarnivo {

// What opening a stream gave: a connected stream socket, or why there is none.
struct StreamOpening {
    int fd = -1;        // >= 0: the stream; whoever receives it closes it
    std::string error;  // fd < 0: why, in words for a status line ("Connection refused")
};

// Opens a byte stream to the classic device at `address` ("00:11:22:33:44:55") within `timeout`.
// The BlueZ radio calls it on a short-lived thread of its own, never on its bus thread, and may
// call it again for another attempt while one runs. The fd must be a connected stream socket
// (send and recv work on it): an RFCOMM socket, or in tests one end of a socketpair.
using StreamConnector =
    std::function<StreamOpening(const std::string& address, std::chrono::milliseconds timeout)>;

namespace Rfcomm {

// The serial port profile's service class, and the channel tried when SDP cannot answer (the one
// serial boards use almost always).
inline constexpr std::uint16_t kSerialPortClass = 0x1101;
inline constexpr int kFallbackChannel = 1;
// The reason given where socket() has no Bluetooth family (EAFNOSUPPORT).
inline constexpr const char* kNoSockets = "this system's kernel offers no Bluetooth sockets";

using Clock = std::chrono::steady_clock;

// The RFCOMM channel the device's SDP server gives for the serial port class; nullopt (and why in
// `why`) when it cannot answer by the deadline. cancelFd (-1: none) becoming readable ends the
// wait.
std::optional<int> FindSerialChannel(const std::string& address, Clock::time_point deadline,
                                     int cancelFd, std::string* why);

// The first RFCOMM channel (1 to 30) among the records of an SDP service search's attribute lists,
// as the device's SDP server answered them; nullopt when none names one or the bytes do not parse.
std::optional<int> SerialChannelIn(const std::vector<std::uint8_t>& attributeLists);

// An RFCOMM stream socket (non-blocking, close-on-exec) connected to (address, channel).
StreamOpening Connect(const std::string& address, int channel, Clock::time_point deadline,
                      int cancelFd);

// SDP, then RFCOMM to the channel it gave, or to kFallbackChannel when SDP could not answer;
// without a Bluetooth socket family it says so (kNoSockets) at once.
StreamOpening OpenSerialPort(const std::string& address, std::chrono::milliseconds timeout,
                             int cancelFd = -1);

// The connector the BlueZ radio uses unless given another: OpenSerialPort, giving up when
// cancelFd (-1: none; it stays the caller's) becomes readable.
StreamConnector SerialPortConnector(int cancelFd = -1);

}  // namespace Rfcomm

}  // namespace Tarnivo
