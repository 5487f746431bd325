// The Web Bluetooth radio: the trainer, a fitness machine or a heart-rate strap through the
// browser's navigator.bluetooth. The browser only shows devices the rider picked in its chooser,
// so a "scan" reports the devices chosen so far, and a connect names one of them; a device lost
// (gattserverdisconnected) is connected again by the next Connect to its name, with no new
// chooser. Every answer of the browser (promises, events) arrives between frames through the
// entry points below and is queued; Advance reports the queue on the frame's Bluetooth dispatch.
// The browser itself sits behind WebBluetoothApi (web/WebBluetoothGlue.cpp over the page's
// JavaScript, or a test's stand-in), so this part builds and is tested everywhere. Low-Energy
// only: the web has no classic serial links.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bluetooth/Radio.h"

namespace Tarnivo {

// What the chooser admits: a device with one of the names, or one that offers one of the
// services; optionalServices are the further services the page may use on it (the browser
// refuses any service not listed in either). UUIDs in any spelling the package takes.
struct WebDeviceRequest {
    std::vector<std::string> names;
    std::vector<std::string> services;
    std::vector<std::string> optionalServices;
};

// The answer of the chooser, reported on the frame's Bluetooth dispatch.
struct WebChooseResult {
    bool chosen = false;
    std::string deviceName;  // the device picked (chosen)
    std::string error;       // why none was, in words for the menu (not chosen)
};

// A service of a connected device and its characteristics, as the browser found them.
struct WebGattCharacteristic {
    std::string uuid;
    bool notifies = false;  // notify or indicate
};
struct WebGattService {
    std::string uuid;
    std::vector<WebGattCharacteristic> characteristics;
};

// The browser's calls, as the radio makes them. UUIDs come in the browser's spelling (lower case,
// 128 bits). Each answer comes back through the WebRadio entry point named with it; none is given
// from inside the call.
class WebBluetoothApi {
  public:
    virtual ~WebBluetoothApi() = default;
    // Whether navigator.bluetooth exists.
    virtual bool Available() = 0;
    // navigator.bluetooth.requestDevice; answered by Chosen or ChooseFailed with `request`. Must
    // run inside the user's gesture: the radio calls it from the press that asked for it.
    virtual void RequestDevice(int request, const WebDeviceRequest& filters) = 0;
    // gatt.connect() and the discovery of the device's services and characteristics; answered by
    // GattConnected or GattConnectFailed with `attempt`.
    virtual void Connect(int device, int attempt) = 0;
    virtual void Disconnect(int device) = 0;
    // startNotifications; failures come back as OperationFailed.
    virtual void StartNotifications(int device, const std::string& service,
                                    const std::string& characteristic) = 0;
    // readValue; the value comes back as ValueChanged (characteristicvaluechanged fires for it).
    virtual void Read(int device, const std::string& service,
                      const std::string& characteristic) = 0;
    // writeValueWithResponse (or without, where the characteristic takes only that); Written
    // once the device has it.
    virtual void Write(int device, const std::string& service, const std::string& characteristic,
                       std::span<const std::uint8_t> bytes) = 0;
};

// A UUID in the spelling the browser takes: lower case, 128 bits ("0000180d-0000-1000-8000-
// 00805f9b34fb"); the text unchanged when it names no UUID (the browser refuses it in words).
std::string WebUuid(std::string_view text);

// The words for a browser's error (a DOMException's name and message), for the chooser and
// for connecting.
std::string ChooserErrorText(std::string_view name, std::string_view message);
std::string ConnectErrorText(const std::string& device, std::string_view name,
                             std::string_view message);

// Reads the service table the page hands over: one line per service "s UUID" followed by one
// line per characteristic of it "c UUID FLAGS", where FLAGS holds 'n' for notify or indicate
// (and other letters for other properties, ignored). The device decides what is in it, so at most
// kMaxTableServices services of kMaxTableCharacteristics characteristics each are kept (more than
// any trainer or strap has), and lines of no such form are skipped.
inline constexpr std::size_t kMaxTableServices = 64;
inline constexpr std::size_t kMaxTableCharacteristics = 64;
std::vector<WebGattService> ParseServiceTable(std::string_view text);

class WebRadio : public Radio {
  public:
    // Game time from StartScan to ScanEnded while nothing new is chosen: a search that finds
    // nothing asks again about once a second, as it does over a real adapter.
    static constexpr double kScanSeconds = 1.0;
    // Reports waiting for the next frame; newer ones are dropped with a warning beyond this.
    static constexpr std::size_t kMaxQueued = 4096;

    explicit WebRadio(std::unique_ptr<WebBluetoothApi> api);
    ~WebRadio() override;

    // The radio the page's entry points report to: the one made last and still alive.
    static WebRadio* Current();

    // Opens the browser's chooser now (call it from the press), and reports its answer to `done`
    // on the frame's Bluetooth dispatch. A chosen device is listed in every scan from then on.
    // Returns false, reporting why, when the browser has no Web Bluetooth.
    bool Choose(const WebDeviceRequest& request, std::function<void(const WebChooseResult&)> done);
    // Whether a device of this name has been chosen.
    bool HasChosen(std::string_view deviceName) const;

    // The page's entry points: the browser's answers, queued for the next Advance.
    void Chosen(int request, int device, std::string name, std::string id);
    void ChooseFailed(int request, std::string errorName, std::string message);
    void GattConnected(int device, int attempt, std::string_view serviceTable);
    void GattConnectFailed(int device, int attempt, std::string errorName, std::string message);
    void GattDisconnected(int device);
    void ValueChanged(int device, std::string_view service, std::string_view characteristic,
                      std::span<const std::uint8_t> value);
    void Written(int device, std::string_view service, std::string_view characteristic,
                 std::span<const std::uint8_t> bytes);
    // A startNotifications, readValue or writeValue that the browser refused.
    void OperationFailed(int device, std::string_view service, std::string_view characteristic,
                         std::string errorName, std::string message);

    std::string Kind() const override { return "web"; }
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
    // The browser answers between frames anyway: reports always wait for Advance.
    void SetAsyncDelivery(bool) override {}

  private:
    struct ChosenDevice {
        int handle = 0;
        std::string name;
        std::string id;
        // The services the chooser's filter implies (a device admitted by a service filter,
        // not by its name), so a search can tell a fitness machine from other devices.
        std::vector<std::string> services;
    };
    struct Link {
        enum class State { Idle, Connecting, Connected };
        State state = State::Idle;
        int device = 0;
        int attempt = 0;
        std::string deviceName;
        std::uint64_t generation = 0;  // bumped by each Connect and Disconnect
        std::vector<WebGattService> table;
        struct Subscribed {
            GattSubscription sub;
            std::shared_ptr<const GattCharacteristicRef> ref;
        };
        std::vector<Subscribed> subscriptions;
        // Reads asked for and not yet answered, each reported once in the caller's spelling.
        std::vector<Subscribed> reads;
    };
    struct Report {
        enum class Kind {
            ScanEnded,
            Connected,
            ConnectionFailed,
            ServiceNotFound,
            CharacteristicNotFound,
            Changed,
            PeerWrite,
            Chooser
        };
        Kind kind = Kind::Connected;
        int linkId = 0;
        // Reports of a connection are dropped when the link connected or closed since.
        bool connectionBound = false;
        std::uint64_t generation = 0;
        std::shared_ptr<const GattCharacteristicRef> characteristic;
        std::vector<std::uint8_t> value;
        std::string text, characteristicText;
        std::vector<NearbyDevice> devices;
        std::function<void(const WebChooseResult&)> done;
        WebChooseResult choice;
    };
    struct Request {
        WebDeviceRequest filters;
        std::function<void(const WebChooseResult&)> done;
    };
    // A write sent and not yet confirmed: its characteristic as the caller spelled it.
    struct PendingWrite {
        int device = 0;
        UuidKey uuid;
        std::string text;
    };
    // A characteristic of a link's connected device: the link, and the device's handle and UUIDs
    // in the browser's spelling.
    struct Target {
        Link* link = nullptr;
        int device = 0;
        std::string service, characteristic;
    };

    void QueueLocked(Report report);
    Report LinkReportLocked(Report::Kind kind, int linkId);
    // Finds the characteristic on the link's connected device; nothing when the link is not
    // connected, or, with the not-found report queued, when the device lacks it.
    std::optional<Target> TargetLocked(int linkId, const GattCharacteristicRef& ref);
    std::vector<NearbyDevice> DevicesLocked() const;
    const ChosenDevice* DeviceLocked(int handle) const;
    void FailLinksOfDeviceLocked(int device, const std::string& reason);

    std::unique_ptr<WebBluetoothApi> api_;
    mutable std::mutex mutex_;
    double now_ = 0;
    std::vector<ChosenDevice> chosen_;
    std::map<int, Link> links_;
    std::map<int, double> scans_;  // scanning links, by the game time their scan ends
    std::map<int, Request> requests_;
    int nextRequest_ = 1;
    int nextAttempt_ = 1;
    std::vector<Report> queue_;
    std::vector<PendingWrite> writes_;
    bool overflowWarned_ = false;
};

}  // namespace Tarnivo
