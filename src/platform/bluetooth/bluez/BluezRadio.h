// The BlueZ radio: Low-Energy devices through BlueZ's D-Bus API (org.bluez on the system bus, or
// on the bus whose address TARNIVO_BLUEZ_BUS holds). One thread of its own runs the bus
// connection: every D-Bus call goes out from there and every event comes from there; callers only
// queue work for it and read the radio's mirror of BlueZ's objects. Depends on the Radio seam and
// sdbus-c++.
//   [X] adapter probe (Powered), adapter on/off        [X] paired list (Device1 Paired)
//   [X] Low-Energy scan (discovery filter, Transport le) for the sim radio's scan length
//   [X] connect by name: Connected and ServicesResolved, within kConnectTimeout
//   [X] GATT table, read, write (request or command by the characteristic's flags), notify,
//       service subscription; one request at a time per device
//   [X] loss (device, adapter, power, BlueZ stopping, bus); a reconnection subscribes the link's list again
//   [ ] classic serial (RFCOMM) and Low-Energy serial modules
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

    // Opens the bus and reads BlueZ's objects (at most `timeout`). Throws BluetoothError when the
    // bus cannot be reached or BlueZ does not answer on it, or has no adapter. A connect attempt
    // fails after `connectTimeout`.
    explicit BluezRadio(std::chrono::milliseconds timeout = kOpenTimeout,
                        std::chrono::milliseconds connectTimeout = kConnectTimeout);
    ~BluezRadio() override;

    // Whether BlueZ answers on the bus with a powered adapter. Quick; never throws.
    static bool Probe(std::chrono::milliseconds timeout = kProbeTimeout);

    // "hci0" and "00:11:22:33:44:55" of the adapter the radio uses; empty once it is gone.
    std::string AdapterName() const;
    std::string AdapterAddress() const;

    std::string Kind() const override { return "bluez"; }
    // The adapter is there and powered.
    bool Enabled() const override;
    void SetEnabled(bool on) override;
    std::vector<NearbyDevice> PairedDevices() const override;
    bool StartScan(int linkId, bool lowEnergy) override;
    // Throws BluetoothError for classic connections (not built yet).
    void Connect(int linkId, const std::string& deviceName, bool lowEnergy) override;
    void Disconnect(int linkId) override;
    // Throws BluetoothError: serial streams over BlueZ are not built yet.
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
        std::optional<int> rssi;        // Device1: present while it is heard
        std::string address, name, alias;
        std::string
            parent;  // Device1: its adapter; GattService1: its device; characteristic: service
        std::string uuid;                // GattService1, GattCharacteristic1
        std::vector<std::string> flags;  // GattCharacteristic1
    };

  private:
    using Clock = std::chrono::steady_clock;

    struct Subscription {
        GattCharacteristicRef ref;  // the caller's
        std::string path;           // its characteristic in the current connection
    };
    enum class LinkState { Idle, Connecting, Connected };
    struct Link {
        std::uint64_t ticket = 0;  // this connection (or attempt); stale replies are dropped
        LinkState state = LinkState::Idle;
        std::string device;  // the name asked for
        std::string path;    // its Device1, once found
        Clock::time_point deadline{};
        std::vector<Subscription> subscriptions;  // kept across a loss, for the reconnection
    };
    enum class GattKind { Subscribe, Read, Write };
    struct GattRequest {
        GattKind kind = GattKind::Read;
        int linkId = 0;
        std::uint64_t ticket = 0;
        GattCharacteristicRef ref;
        std::vector<std::uint8_t> bytes;
    };
    struct DeviceQueue {
        bool busy = false;
        std::deque<GattRequest> requests;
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
    // Under mutex_: the characteristic of the link's device, or queues the not-found report.
    std::string ResolveLocked(int linkId, const Link& link, const GattCharacteristicRef& ref);
    void QueueGatt(GattRequest request);
    // Under mutex_: queues the request for the link's device and wakes the thread to send it.
    void QueueGattLocked(const Link& link, GattRequest request);
    std::vector<GattServiceRef> ServicesLocked(const std::string& devicePath) const;
    bool OnAdapterLocked(const Object& device) const;

    const std::chrono::milliseconds connectTimeout_;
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
    std::vector<Task> tasks_;
    std::vector<Report> reports_;
    std::uint64_t nextTicket_ = 1;
    bool stop_ = false;
    std::thread thread_;
};

// A BlueZ radio (BluezRadio); the argument is unused. Throws BluetoothError when no adapter
// answers.
std::unique_ptr<Radio> MakeBluezRadio(const std::string& argument);

// The menu's words for a BlueZ radio: "bluez hci0 (00:01:02:03:04:05)".
std::string DescribeBluezRadio(const Radio& radio);

}  // namespace Tarnivo
