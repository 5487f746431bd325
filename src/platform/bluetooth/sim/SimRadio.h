// The simulated radio: hosts a VirtualPeerWorld in this process and schedules everything (scan
// ends, connect outcomes, notifications, replies) in game time, so a headless run at a fixed
// frame time repeats exactly. Every test and the keyboard-pedalled trainer run on it. The process's
// virtual devices are kept here too (SimWorld), not in the package core.
//   [X] scan (Low-Energy and classic, signal strength by game time)
//   [X] paired list          [X] connect / connect failure / loss when a device vanishes
//   [X] classic serial       [X] Low-Energy serial (the peer's serial characteristic)
//   [X] GATT discovery, read, write, notify, service subscription
//   [X] adapter on/off       [X] asynchronous delivery on a thread of its own, awaited by the
//                                frame that made the reports due, so such runs repeat too; where
//                                no thread can start, raised in that frame on the calling thread
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/bluetooth/InlineBuffer.h"
#include "platform/bluetooth/Radio.h"
#include "platform/bluetooth/peers/VirtualPeer.h"

namespace Tarnivo {

class VirtualPeerWorld;

struct SimRadioTiming {
    double scanSeconds = 1.0;     // game time from StartScan to ScanEnded
    double connectSeconds = 0.2;  // game time from Connect to its outcome
};

// The virtual devices of this process: what `--trainer sim` hosts, the ride script configures and
// the keyboard pedals. Made on first use. Read or changed on the main thread, under LockWorld of a
// sim radio that runs over it on another thread.
VirtualPeerWorld& SimWorld();
// Puts the standard set back in its place (tests; no sim radio may be running over it).
void ResetSimWorld();

class SimRadio : public Radio {
  public:
    // Reports waiting for the delivery thread; newer ones are dropped with a warning beyond this.
    static constexpr std::size_t kMaxBacklog = 8192;

    // The world must outlive the radio.
    explicit SimRadio(VirtualPeerWorld& world, SimRadioTiming timing = {});
    ~SimRadio() override;

    void SetTiming(SimRadioTiming timing);
    SimRadioTiming Timing() const;
    // The game time (seconds) the radio was last advanced to.
    double Now() const;
    // Holds the radio still, so its world can be read or changed from another thread.
    std::unique_lock<std::mutex> LockWorld() { return std::unique_lock(mutex_); }

    std::string Kind() const override { return "sim"; }
    bool Enabled() const override;
    void SetEnabled(bool on) override;
    std::vector<NearbyDevice> PairedDevices() const override;
    bool StartScan(int linkId, bool lowEnergy) override;
    void Connect(int linkId, const std::string& deviceName, bool lowEnergy) override;
    void Disconnect(int linkId) override;
    void SendSerial(int linkId, std::vector<std::uint8_t> bytes) override;
    void Subscribe(int linkId, const GattCharacteristicRef& characteristic) override;
    void SubscribeService(int linkId, const GattServiceRef& service) override;
    void Write(int linkId, const GattCharacteristicRef& characteristic,
               std::vector<std::uint8_t> bytes) override;
    void Read(int linkId, const GattCharacteristicRef& characteristic) override;
    std::vector<GattServiceRef> Services(int linkId) const override;
    void Advance(double gameTimeSeconds) override;
    void SetAsyncDelivery(bool on) override;

    // One report for the package, made under the lock and handed over after it. A plain value:
    // a frame's reports go into a list whose room is reused, so a usual notification (its value
    // kept in place, its reference shared with the subscription) allocates nothing on the way.
    struct Report {
        enum class Kind {
            ScanEnded,
            Connected,
            ConnectionFailed,
            Serial,
            ServiceNotFound,
            CharacteristicNotFound,
            Changed
        };
        Kind kind = Kind::Connected;
        int linkId = 0;
        bool connectionBound = true;          // dropped when the link disconnects before delivery
        std::uint64_t disconnectsAtHand = 0;  // the link's Disconnect calls when handed over
        std::shared_ptr<const GattCharacteristicRef> characteristic;  // Changed
        GattValueBuffer value;                                        // Changed
        std::vector<std::uint8_t> bytes;                              // Serial
        std::string text;                   // the reason, or the service not found
        std::string characteristicText;     // the characteristic not found
        std::vector<NearbyDevice> devices;  // ScanEnded

        void Send(RadioEvents& events);
    };

  private:
    struct PeerWriteRecord {
        std::string device;
        std::string uuid;
        std::vector<std::uint8_t> bytes;
    };
    struct Connection {
        VirtualPeer* peer = nullptr;
        bool lowEnergy = false;
        // Each with the caller's reference shared, so a report takes it without copying its texts.
        struct Subscribed {
            GattSubscription sub;
            std::shared_ptr<const GattCharacteristicRef> ref;
        };
        std::vector<Subscribed> subscriptions;
    };
    struct Attempt {
        std::string name;
        bool lowEnergy = false;
        double due = 0;
    };
    struct ScanJob {
        bool lowEnergy = false;
        double due = 0;
    };
    class Output;

    // Under mutex_: the attempts and scans due by t, then losses, then periodic peer output.
    void Step(double t, std::vector<Report>& out);
    void FinishAttempt(int linkId, const Attempt& attempt, double t, std::vector<Report>& out);
    void DropConnection(int linkId, const std::string& reason, double t, std::vector<Report>& out);
    // Finds the connection's characteristic or queues the not-found report; null when missing.
    // The keys are ref's UUIDs parsed.
    VirtualPeer* Lookup(int linkId, const GattCharacteristicRef& ref, const UuidKey& serviceKey,
                        const UuidKey& characteristicKey, const PeerService** service,
                        const PeerCharacteristic** ch, std::vector<Report>& out);
    // Sends (or, with asynchronous delivery, queues) the reports; leaves `reports` to be cleared.
    void Hand(std::vector<Report>& reports);
    void SendPeerWrites(std::vector<PeerWriteRecord> writes);
    // Takes the next report of the backlog and raises it, the lock let go meanwhile; false when
    // there is none.
    bool SendNext(std::unique_lock<std::mutex>& lock);
    void DeliveryLoop();
    void StopDelivery();

    VirtualPeerWorld& world_;
    mutable std::mutex mutex_;
    SimRadioTiming timing_;
    double now_ = 0;
    bool enabled_ = true;
    std::map<int, Connection> connections_;
    std::map<int, std::uint64_t> disconnects_;  // Disconnect calls by link
    std::map<int, Attempt> attempts_;
    std::map<int, ScanJob> scans_;
    std::vector<Report> ready_;  // made by calls between two Advance calls
    std::vector<Report> spare_;  // an emptied list of reports that Advance reuses
    bool async_ = false;
    bool inlineDelivery_ = false;  // asynchronous, with no thread: raised in Advance

    std::mutex deliveryMutex_;
    std::condition_variable deliveryWake_;
    std::condition_variable deliveryDone_;  // a report was delivered, or delivery stops
    // Reports for the delivery thread: those from backlogHead_ on wait, the ones before it are
    // taken (moved out).
    std::vector<Report> backlog_;
    std::size_t backlogHead_ = 0;
    std::uint64_t handed_ = 0, delivered_ = 0;  // reports given to / sent by the delivery thread
    bool stopDelivery_ = false;
    bool backlogWarned_ = false;
    bool drainingInline_ = false;  // the backlog is being raised on the calling thread
    std::thread delivery_;
};

}  // namespace Tarnivo
