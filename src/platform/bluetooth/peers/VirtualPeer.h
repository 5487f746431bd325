// A virtual Bluetooth device: name, address, kind, signal strength, scripted presence, a GATT
// table and its reactions to writes, reads and serial bytes, all driven by game time. Radio
// independent: the sim radio and the TCP peer server host the same objects and carry what they
// emit through PeerOutput. Not thread-safe: the hosting radio serialises every call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bluetooth/GattTypes.h"
#include "platform/bluetooth/peers/Timeline.h"

namespace Tarnivo {

enum class PeerKind { Classic, LowEnergy };

// One characteristic of a peer's GATT table, with what a client may do with it. The UUID text is
// the table's own spelling, shown to clients; key is it parsed, for every match.
struct PeerCharacteristic {
    std::string uuid;
    bool read = false;
    bool write = false;
    bool notify = false;
    UuidKey key;

    PeerCharacteristic() = default;
    PeerCharacteristic(std::string characteristicUuid, bool canRead, bool canWrite, bool notifies)
        : uuid(std::move(characteristicUuid)),
          read(canRead),
          write(canWrite),
          notify(notifies),
          key(uuid) {}
};

struct PeerService {
    std::string uuid;
    std::vector<PeerCharacteristic> characteristics;
    UuidKey key;  // uuid parsed

    PeerService() = default;
    PeerService(std::string serviceUuid, std::vector<PeerCharacteristic> serviceCharacteristics)
        : uuid(std::move(serviceUuid)),
          characteristics(std::move(serviceCharacteristics)),
          key(uuid) {}
};

// Where a peer's output goes; the host routes it to the peer's connected client.
class PeerOutput {
  public:
    virtual ~PeerOutput() = default;
    // A new value of one of the peer's characteristics, for clients subscribed to it, by parsed
    // UUIDs, so matching it against subscriptions needs no text. What a host implements; the value
    // is only borrowed for the call, so a peer may build it on the stack.
    virtual void Notify(const UuidKey& service, const UuidKey& characteristic,
                        std::span<const std::uint8_t> value) = 0;
    void Notify(const UuidKey& service, const UuidKey& characteristic,
                std::initializer_list<std::uint8_t> value) {
        Notify(service, characteristic, std::span(value.begin(), value.size()));
    }
    // The same by UUID texts, parsed once here.
    void Notify(std::string_view service, std::string_view characteristic,
                std::span<const std::uint8_t> value) {
        Notify(UuidKey(service), UuidKey(characteristic), value);
    }
    void Notify(std::string_view service, std::string_view characteristic,
                std::initializer_list<std::uint8_t> value) {
        Notify(UuidKey(service), UuidKey(characteristic), std::span(value.begin(), value.size()));
    }
    // Bytes on the serial stream to the client.
    virtual void SendSerial(std::vector<std::uint8_t> bytes) = 0;
};

class VirtualPeer {
  public:
    VirtualPeer(std::string name, std::string address, PeerKind kind, int rssi);
    virtual ~VirtualPeer() = default;
    VirtualPeer(const VirtualPeer&) = delete;
    VirtualPeer& operator=(const VirtualPeer&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Address() const { return address_; }
    PeerKind Kind() const { return kind_; }
    const std::vector<PeerService>& Services() const { return services_; }
    // The UUID texts of its services, as a scan reports them advertised.
    std::vector<std::string> ServiceUuids() const;

    // The ride-script timelines (game time in seconds).
    Timeline<bool>& Present() { return present_; }
    Timeline<bool>& Paired() { return paired_; }
    Timeline<bool>& FailConnect() { return failConnect_; }
    Timeline<int>& Rssi() { return rssi_; }
    bool PresentAt(double t) const { return present_.At(t); }
    // True for a device that is out of range unless the ride script's "peers" section names it;
    // named there, it is present unless its own "present" says otherwise.
    bool AbsentUnlessScripted() const { return absentUnlessScripted_; }
    bool PairedAt(double t) const { return paired_.At(t); }
    bool FailsConnectAt(double t) const { return failConnect_.At(t); }
    int RssiAt(double t) const { return rssi_.At(t); }

    // The service or characteristic matching these UUID texts (compared as UUIDs), or null.
    const PeerService* FindService(std::string_view service) const;
    const PeerCharacteristic* FindCharacteristic(std::string_view service,
                                                 std::string_view characteristic) const;
    // The same by parsed UUIDs.
    const PeerService* FindService(const UuidKey& service) const;
    const PeerCharacteristic* FindCharacteristic(const UuidKey& service,
                                                 const UuidKey& characteristic) const;

    // The characteristic that carries a Low-Energy serial stream; empty when the peer has none.
    virtual std::string SerialCharacteristic() const { return {}; }

    // A client connected (t: game time, seconds). A peer serves one client at a time.
    virtual void OnConnected(double t, PeerOutput& out);
    // The client went away.
    virtual void OnDisconnected(double t);
    // A client wrote bytes to one of the characteristics found by FindCharacteristic.
    virtual void OnWrite(double t, const PeerService& service, const PeerCharacteristic& ch,
                         std::span<const std::uint8_t> bytes, PeerOutput& out);
    // A client reads a characteristic; nullopt when the peer has no value for it.
    virtual std::optional<std::vector<std::uint8_t>> OnRead(double t, const PeerService& service,
                                                            const PeerCharacteristic& ch);
    // Serial bytes from the client, chunked as they came.
    virtual void OnSerial(double t, std::span<const std::uint8_t> bytes, PeerOutput& out);
    // Game time moved on to t while a client is connected: periodic notifications go out here.
    virtual void Advance(double t, PeerOutput& out);

  protected:
    // Out of range until the ride script names the device (see AbsentUnlessScripted).
    void MakeAbsentUnlessScripted() {
        absentUnlessScripted_ = true;
        present_.SetConstant(false);
    }
    PeerService& AddService(std::string uuid, std::vector<PeerCharacteristic> characteristics);

  private:
    std::string name_;
    std::string address_;
    PeerKind kind_;
    std::vector<PeerService> services_;
    Timeline<bool> present_{true};
    Timeline<bool> paired_{false};
    Timeline<bool> failConnect_{false};
    Timeline<int> rssi_;
    bool absentUnlessScripted_ = false;
};

// Slack (seconds) for comparing game times that were computed in different ways.
inline constexpr double kTimeSlack = 1e-9;

// A fixed-rate schedule in game time (seconds), shared by the peers that notify periodically.
class PeriodicTicker {
  public:
    explicit PeriodicTicker(double periodSeconds) : period_(periodSeconds) {}
    void SetPeriod(double periodSeconds) {
        period_ = periodSeconds;
        count_ = 1;
    }
    double Period() const { return period_; }
    // Restarts the schedule: the first tick falls one period after t.
    void Restart(double t) {
        start_ = t;
        count_ = 1;
    }
    // The times of the ticks due by t (at most maxPerCall, so a long stall is no flood);
    // advances the schedule past them. The list is the ticker's own, kept from call to call so a
    // tick allocates nothing: valid until the next call.
    const std::vector<double>& Due(double t, int maxPerCall = 1000);

  private:
    // Tick k falls at start_ + k * period_, computed afresh so no rounding builds up.
    double period_;
    double start_ = 0;
    long long count_ = 1;
    std::vector<double> due_;
};

}  // namespace Tarnivo
