// The BlueZ radio: Low-Energy devices through BlueZ's D-Bus API (org.bluez on the system bus, or
// on the bus whose address TARNIVO_BLUEZ_BUS holds), and classic serial boards over RFCOMM. One
// thread of its own runs the bus connection and the serial streams: every D-Bus call goes out from
// there, every stream is read and written there, and every event comes from there; callers only
// queue work for it and read the radio's mirror of BlueZ's objects. Depends on the Radio seam,
// sdbus-c++ and (through RfcommStream) libbluetooth.
//   [X] adapter probe (Powered), adapter on/off        [X] paired list (Device1 Paired)
//   [X] Low-Energy scan (discovery filter, Transport le) for the sim radio's scan length (or
//       SetScanLength's); a scan lists the devices of its kind (classic: a Class of Device)
//   [X] connect by name: Connected and ServicesResolved, within kConnectTimeout
//   [X] GATT table, read, write (request or command by the characteristic's flags), notify,
//       service subscription; one request at a time per device
//   [X] disconnect after the link's queued writes (a trainer told to rest as the game quits), also
//       while the radio closes (for at most kCloseTimeout); a switched-off adapter is refused
//   [X] loss (device, adapter, power, BlueZ stopping, bus); a reconnection subscribes the link's
//   list again [X] classic serial: a paired board by name, its serial port channel by SDP (else
//   channel 1),
//       an RFCOMM stream opened off the bus thread; bytes both ways unchanged, what the socket
//       does not take at once waits for it; the board closing, an error, the device's loss or the
//       adapter going off fails the link once
//   [X] Low-Energy serial modules ("ffe1" of "ffe0"): serial bytes written in chunks of 20 in
//       the GATT queue, its notifications as serial bytes (and as changes where subscribed)
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/Radio.h"
#include "platform/bluetooth/bluez/RfcommStream.h"

struct pollfd;

namespace sdbus {
class IConnection;
class IProxy;
class Message;
}  // namespace sdbus

namespace Tarnivo {

class BluezRadio : public Radio {
  public:
    // The environment variable that names another bus than the system bus (a D-Bus address).
    static constexpr const char* kBusVariable = "TARNIVO_BLUEZ_BUS";
    // How long `auto`'s probe waits for BlueZ's answer.
    static constexpr std::chrono::milliseconds kProbeTimeout{500};
    // How long opening the radio waits for BlueZ's list of objects.
    static constexpr std::chrono::milliseconds kOpenTimeout{3000};
    // From Connect until the device is connected with its services resolved.
    static constexpr std::chrono::seconds kConnectTimeout{20};
    // Any other D-Bus call to BlueZ.
    static constexpr std::chrono::seconds kCallTimeout{10};
    // How long closing the radio waits for what links closed just before still send (the
    // friction a game writes as it quits, then the device's Disconnect).
    static constexpr std::chrono::seconds kCloseTimeout{2};
    // The Low-Energy serial module's service and characteristic, and the bytes one write carries
    // (what the smallest ATT MTU leaves).
    static constexpr const char* kSerialService = "ffe0";
    static constexpr const char* kSerialCharacteristic = "ffe1";
    static constexpr std::size_t kSerialChunk = 20;
    // Bytes a classic stream may hold back for a board that does not read; SendSerial refuses more.
    static constexpr std::size_t kMaxSerialBacklog = 4u << 20;

    // Opens the bus and reads BlueZ's objects (at most `timeout`). Throws BluetoothError when the
    // bus cannot be reached or BlueZ does not answer on it, or has no adapter. A connect attempt
    // fails after `connectTimeout`.
    explicit BluezRadio(std::chrono::milliseconds timeout = kOpenTimeout,
                        std::chrono::milliseconds connectTimeout = kConnectTimeout);
    ~BluezRadio() override;

    // Whether BlueZ answers on the bus with a powered adapter. Quick; never throws.
    static bool Probe(std::chrono::milliseconds timeout = kProbeTimeout);

    // How long a scan listens, for the scans started after the call (default: the sim radio's
    // scan length, so a menu behaves the same on both). Any thread; tests make it short.
    void SetScanLength(std::chrono::milliseconds length);

    // How classic connections open their stream to a paired board's address; any thread, for the
    // connects after the call. Empty (the default) is the real one, Rfcomm::OpenSerialPort (SDP,
    // then an RFCOMM socket), which gives up at once when the radio closes. Another connector
    // (tests: one end of a socketpair) runs on a short-lived thread of the radio with the time the
    // connect has left, and the radio waits for it when it closes.
    void SetStreamConnector(StreamConnector connector);

    // "hci0" and "00:11:22:33:44:55" of the adapter the radio uses; empty once it is gone.
    std::string AdapterName() const;
    std::string AdapterAddress() const;

    std::string Kind() const override { return "bluez"; }
    // The adapter is there and powered.
    bool Enabled() const override;
    void SetEnabled(bool on) override;
    std::vector<NearbyDevice> PairedDevices() const override;
    bool StartScan(int linkId, bool lowEnergy) override;
    // Classic: the device must be paired; its stream opens through the stream connector.
    void Connect(int linkId, const std::string& deviceName, bool lowEnergy) override;
    void Disconnect(int linkId) override;
    // Classic: queued for the stream (throws BluetoothError beyond kMaxSerialBacklog waiting).
    // Low-Energy: written to the module's serial characteristic; dropped with a warning where the
    // device has none.
    void SendSerial(int linkId, std::vector<std::uint8_t> bytes) override;
    void Subscribe(int linkId, const GattCharacteristicRef& characteristic) override;
    void SubscribeService(int linkId, const GattServiceRef& service) override;
    void Write(int linkId, const GattCharacteristicRef& characteristic,
               std::vector<std::uint8_t> bytes) override;
    void Read(int linkId, const GattCharacteristicRef& characteristic) override;
    std::vector<GattServiceRef> Services(int linkId) const override;
    // Time is the bus's: nothing to do per frame.
    void Advance(double) override {}
    // Events always come from the radio's thread.
    void SetAsyncDelivery(bool) override {}

    // (Public for the bus thread's parsing helpers only.)
    // What the radio keeps of one BlueZ object, by the interfaces it cares about.
    struct Object {
        bool adapter = false, device = false, service = false, characteristic = false;
        bool powered = false;           // Adapter1
        bool connected = false;         // Device1
        bool servicesResolved = false;  // Device1
        bool paired = false;            // Device1
        // Device1: it has a Class of Device, which BlueZ knows only of a device heard over BR/EDR
        // (a dual-mode one counts as classic: its Low-Energy side is not told apart).
        bool classic = false;
        std::optional<int> rssi;  // Device1: present while it is heard
        std::string address, name, alias;
        std::string
            parent;  // Device1: its adapter; GattService1: its device; characteristic: service
        std::string uuid;                // GattService1, GattCharacteristic1
        UuidKey uuidKey;                 // uuid parsed
        std::vector<std::string> flags;  // GattCharacteristic1
        std::vector<std::string> uuids;  // Device1: the service UUIDs it advertises
    };

  private:
    using Clock = std::chrono::steady_clock;

    struct Subscription {
        GattSubscription sub;  // the caller's reference, parsed
        std::string path;      // its characteristic in the current connection
    };
    enum class LinkState { Idle, Connecting, Connected };
    struct Link {
        std::uint64_t ticket = 0;  // this connection (or attempt); stale replies are dropped
        LinkState state = LinkState::Idle;
        std::string device;  // the name asked for
        std::string path;    // its Device1, once found
        Clock::time_point deadline{};
        std::vector<Subscription> subscriptions;  // kept across a loss, for the reconnection
        bool lowEnergy = true;
        std::string serialPath;  // Low-Energy: the serial characteristic in this connection
    };
    // Listen: notifications of the serial characteristic, for SerialReceived only. Close: the
    // device's Disconnect, queued behind the writes of the link that closed.
    enum class GattKind { Subscribe, Read, Write, Listen, Close };
    struct GattRequest {
        GattKind kind = GattKind::Read;
        int linkId = 0;
        std::uint64_t ticket = 0;
        GattCharacteristicRef ref;
        std::vector<std::uint8_t> bytes;
        // Its link closed after queueing it (a write, or the Close): it goes out without the
        // link, to `path` (the characteristic; for Close, the device) of `device`.
        bool closing = false;
        std::string path{}, device{};
    };
    struct DeviceQueue {
        bool busy = false;
        std::deque<GattRequest> requests;
        int closes = 0;  // Close requests queued or on their way
    };
    struct Scan {
        bool lowEnergy = true;
        Clock::time_point due{};
    };
    // A report made under mutex_ and sent after it; a link-bound one (ticket != 0) only while the
    // link still has that ticket.
    struct Report {
        int linkId = 0;
        std::uint64_t ticket = 0;
        std::function<void(RadioEvents&)> send;
    };
    using Task = std::function<void()>;
    // A classic link's open stream. The fd is the bus thread's alone; the rest is under mutex_.
    struct Stream {
        std::uint64_t ticket = 0;
        int fd = -1;
        std::string device;
        std::deque<std::vector<std::uint8_t>> pending;  // one SendSerial each, oldest first
        std::size_t sent = 0;                           // bytes of pending's front written
        std::size_t backlog = 0;                        // bytes in pending not yet written
    };
    // A stream being opened on a worker thread, by the ticket of its attempt.
    struct Opening {
        std::thread worker;
        bool done = false;
        StreamOpening result;
    };

    // Under mutex_: queues a task for the bus thread and wakes it.
    void PostLocked(Task task);
    void Post(Task task);
    void ReportLocked(int linkId, std::uint64_t ticket, std::function<void(RadioEvents&)> send);

    // ---- Bus thread (and the constructor before it starts) ----
    void Loop();
    void Flush();
    sdbus::IProxy& ProxyFor(const std::string& path);
    void OnSignal(sdbus::Message& message);
    void TakeSignal(sdbus::Message& message);
    void ApplyManagedObjects(sdbus::Message& reply);
    void ChooseAdapterLocked();
    // Under mutex_: connects the links whose device is ready, fails those whose device is gone,
    // dropped (Connected false on one of `dropped`) or lost.
    void ReviewLinksLocked(const std::set<std::string>& dropped = {});
    void FailLinkLocked(int linkId, Link& link, const std::string& reason);
    void ConnectedLocked(int linkId, Link& link);
    void FailEverythingLocked(const std::string& reason);
    void CheckDeadlines();
    // Under mutex_: ScanEnded for every scan due by `now` (all of them when `all`).
    void EndScansLocked(Clock::time_point now, bool all);
    void StartConnect(int linkId, std::uint64_t ticket);
    void UpdateDiscovery();
    void StartDiscovery(bool retried);
    void DiscoveryFailed(const std::string& why);
    void PumpGatt(const std::string& devicePath);
    void FinishGatt(const std::string& devicePath);
    // Under mutex_: a Close of the device was answered (or dropped); once none is left, the
    // attempts waiting for it start.
    void CloseEndedLocked(const std::string& devicePath);
    // Under mutex_: the characteristic of the link's device, or queues the not-found report.
    std::string ResolveLocked(int linkId, const Link& link, const GattCharacteristicRef& ref);
    void QueueGatt(GattRequest request);
    // Under mutex_: queues the request for the link's device and wakes the thread to send it.
    void QueueGattLocked(const Link& link, GattRequest request);
    std::vector<GattServiceRef> ServicesLocked(const std::string& devicePath) const;
    bool OnAdapterLocked(const Object& device) const;
    // ---- Serial ----
    // Under mutex_: the serial characteristic of the device, or empty.
    std::string SerialPathLocked(const std::string& devicePath) const;
    // Under mutex_ (bus thread): starts opening the classic link's stream on a worker.
    void StartStreamLocked(int linkId, Link& link);
    // Bus thread: takes the worker's stream (or failure) for the link, if it still wants it.
    void AdoptStream(int linkId, std::uint64_t ticket);
    // Under mutex_ (bus thread): closes the streams of links that ended, and adds the others to
    // the poll set, with their link ids.
    void PollStreamsLocked(std::vector<pollfd>& fds, std::vector<int>& linkIds);
    // Bus thread: reads and writes the streams poll found ready.
    void ServeStreams(const std::vector<pollfd>& fds, const std::vector<int>& linkIds);
    // Under mutex_ (bus thread): writes what the stream's socket takes now; 0, or the error.
    int SendPendingLocked(Stream& stream);
    // ... and fails the link on an error; false then.
    bool WriteStreamLocked(int linkId, Stream& stream);
    void CloseStreamLocked(int linkId);

    const std::chrono::milliseconds connectTimeout_;
    std::chrono::milliseconds scanLength_;  // under mutex_
    int powerSwitches_ = 0;                 // under mutex_: SetEnabled calls BlueZ has not answered
    std::unique_ptr<sdbus::IConnection> bus_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;           // bus thread only
    std::vector<std::unique_ptr<void, std::function<void(void*)>>> matches_;  // sdbus::Slot each
    int wakeFd_ = -1;

    mutable std::mutex mutex_;
    std::map<std::string, Object> objects_;  // BlueZ's objects by path
    std::string adapter_;                    // the path of the adapter in use; empty: none
    bool busLost_ = false;
    std::map<int, Link> links_;
    std::map<int, Scan> scans_;
    bool discovering_ = false;        // StartDiscovery went out and StopDiscovery did not
    bool discoveryChanging_ = false;  // a discovery call is on its way
    std::map<std::string, DeviceQueue> queues_;  // by device path
    std::map<int, Stream> streams_;              // by link id
    std::map<std::uint64_t, Opening> openings_;  // by attempt ticket
    StreamConnector connector_;                  // empty: the real one
    int cancelFd_ = -1;                          // readable once the radio closes
    std::vector<Task> tasks_;
    std::vector<Report> reports_;
    std::uint64_t nextTicket_ = 1;
    bool stop_ = false;
    Clock::time_point stopBy_{};  // once stop_: the bus thread ends by then
    std::thread thread_;
};

// A BlueZ radio (BluezRadio); the argument is unused. Throws BluetoothError when no adapter
// answers, or the one that does is switched off.
std::unique_ptr<Radio> MakeBluezRadio(const std::string& argument);

// The menu's words for a BlueZ radio: "bluez hci0 (00:01:02:03:04:05)".
std::string DescribeBluezRadio(const Radio& radio);

}  // namespace Tarnivo
