// Keeps BlueZ's stand-in (python-dbusmock's bluez5 template on a private bus) in step with a
// VirtualPeerWorld, so a BlueZ radio meets the same devices the sim radio and the peer server
// host. At its own real clock (seconds since Start) the mirror reads the world under its lock and
// pushes what changed: devices heard (Device1 with name, address, RSSI, Paired; a classic device
// with a Class of Device), the GATT table of each Low-Energy peer (GattService1 and
// GattCharacteristic1 objects, flags from the peer's characteristic properties) and the values a
// connected peer notifies (PropertiesChanged Value). The stand-in's methods that need the peer's
// answer call back into the mirror on the bus while their caller waits: Device1.Connect (refused as
// BlueZ refuses; else the peer's OnConnected, then Connected and ServicesResolved),
// Device1.Disconnect (OnDisconnected), ReadValue (the peer's OnRead) and WriteValue (its OnWrite;
// what the peer notifies in answer follows). A classic board's serial port is one end of a
// socketpair (OpenStream, the radio's stream connector): bytes from it go to the peer's OnSerial,
// the peer's serial output back. Powering the adapter off drops every connection; a device that
// leaves the world's range loses its connection and its RSSI.
//
// Two threads: one serves the stand-in's calls, one pushes (and serves the streams); neither
// calls the bus while holding the world's lock, so a stand-in waiting on the mirror never waits
// on a push in turn.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/bluez/RfcommStream.h"

namespace sdbus {
class Error;
class IConnection;
class IObject;
class Message;
class IProxy;
class Variant;
}  // namespace sdbus

namespace Tarnivo {

class VirtualPeer;
class VirtualPeerWorld;
struct PeerService;
struct PeerCharacteristic;

class WorldMirror {
  public:
    // The bus name and object the stand-in's methods call back (interface org.tarnivo.WorldMirror).
    static constexpr const char* kName = "org.tarnivo.WorldMirror";
    static constexpr const char* kPath = "/mirror";
    // How often the pushing thread looks at the world (seconds of real time).
    static constexpr double kTickSeconds = 0.005;

    // Mirrors the world onto the stand-in at the bus address, whose adapter hci0 must exist.
    WorldMirror(VirtualPeerWorld& world, std::string busAddress);
    ~WorldMirror();
    WorldMirror(const WorldMirror&) = delete;
    WorldMirror& operator=(const WorldMirror&) = delete;

    // Pushes the world as it is now (so a radio opened next finds every device), then starts the
    // threads. Throws sdbus::Error when the stand-in does not answer.
    void Start();
    // Joins the threads; the peers of live connections see their client go. Idempotent.
    void Stop();

    // A classic connection's stream, as the BlueZ radio asks for it (BluezRadio's stream
    // connector): one end of a socketpair whose other end is the peer's serial port, refused as
    // an RFCOMM connect is when the device is out of range, refuses, or the adapter is off.
    StreamOpening OpenStream(const std::string& address);

    // Holds the mirror still, so the world can be read or changed from another thread.
    std::unique_lock<std::mutex> LockWorld() { return std::unique_lock(mutex_); }
    // The world's time: seconds since Start.
    double Now() const;
    // Why a thread of the mirror stopped early (a call to the stand-in failed); empty while both
    // run. A mirror that stopped leaves the stand-in as it was.
    std::string Failure();

  private:
    struct Characteristic {
        const PeerService* service = nullptr;
        const PeerCharacteristic* characteristic = nullptr;
        std::string path;
    };
    struct Device {
        VirtualPeer* peer = nullptr;
        std::string path;
        bool added = false;                  // the stand-in has its Device1 (and GATT table)
        std::optional<int> rssi;             // as the stand-in shows it; none: not heard
        bool paired = false;                 // as the stand-in shows it
        bool connected = false;              // the peer has a client (OnConnected was called)
        int stream = -1;                     // classic: the mirror's end of the client's stream
        std::vector<std::uint8_t> outgoing;  // classic: serial bytes the stream has not taken
        std::vector<Characteristic> characteristics;
    };
    // A call to the stand-in, made by the pushing thread outside the lock.
    using Push = std::function<void(WorldMirror&)>;
    class Collect;

    void Serve();
    void Pushing();
    // Under mutex_: compares the world at time t with what the stand-in shows; queues the pushes.
    void ReviewLocked(double t);
    // Under mutex_: the peer loses its client; the stand-in shows it disconnected.
    void DropLocked(Device& d, double t);
    void AddDeviceLocked(Device& d, double t);
    // Under mutex_: serial bytes both ways on the classic device's stream.
    void ServeStreamLocked(Device& d, double t);
    void RunPushes();
    Device* DeviceAtLocked(const std::string& path);
    // Under mutex_: the device and characteristic at the path; throws sdbus::Error when unknown.
    std::pair<Device*, const Characteristic*> CharacteristicAtLocked(const std::string& path);

    // The stand-in's side (pushing thread, or Start before it runs).
    sdbus::IProxy& At(const std::string& path);
    void SetProperty(const std::string& path, const std::string& iface, const std::string& name,
                     const sdbus::Variant& value);

    // The mirror's answers to the stand-in (serving thread).
    void OnConnect(const std::string& path);
    void OnDisconnect(const std::string& path);
    std::vector<std::uint8_t> OnRead(const std::string& path);
    void OnWrite(const std::string& path, const std::vector<std::uint8_t>& bytes);
    void OnAdapterChanged(sdbus::Message& message);
    void Fail(const std::string& what, const sdbus::Error& e);

    VirtualPeerWorld& world_;
    const std::string address_;
    std::int64_t startNs_ = 0;

    // Pushing thread only (and Start before it runs).
    std::unique_ptr<sdbus::IConnection> push_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
    // Serving thread only (and Start before it runs).
    std::unique_ptr<sdbus::IConnection> serve_;
    std::unique_ptr<sdbus::IObject> object_;
    std::vector<std::unique_ptr<void, std::function<void(void*)>>> matches_;

    std::mutex mutex_;  // the world, devices_, pushes_, powered_, failure_
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<Push> pushes_;
    bool powered_ = true;
    std::string failure_;

    std::atomic<bool> stopPush_{false};
    std::atomic<bool> stopServe_{false};
    int wakeServe_ = -1;
    std::thread serveThread_;
    std::thread pushThread_;
};

}  // namespace Tarnivo
