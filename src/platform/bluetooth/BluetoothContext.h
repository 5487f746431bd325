// The package's process-wide state behind BluetoothLink's static calls: settings, links by id
// and the one shared link, the radios and their event ports, the main-thread event queue and the
// frame's trace writes. Internal to the package. Its mutex is a leaf: nothing else is locked under
// it, and no handler, radio or link call is made while it is held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bluetooth/AdapterScript.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/Radio.h"

namespace Tarnivo {

class BluetoothContext {
  public:
    // Events waiting for Tick; newer ones are dropped with a warning beyond this.
    static constexpr std::size_t kMaxQueuedEvents = 8192;
    // Peer writes kept for one frame's trace.
    static constexpr std::size_t kMaxTraceWrites = 1024;

    struct TraceWrite {
        std::string device;
        std::string uuid;
        std::vector<std::uint8_t> bytes;
    };
    struct LinkTrace {
        std::string name;
        bool connected = false;
    };

    // The process's context, created on first use.
    static BluetoothContext& Get();
    // Replaces it with a fresh one (tests).
    static void Reset();

    BluetoothContext();
    ~BluetoothContext();
    BluetoothContext(const BluetoothContext&) = delete;
    BluetoothContext& operator=(const BluetoothContext&) = delete;

    // Settings.
    void SetLowEnergyMode(bool on);
    bool LowEnergyMode() const;
    void SetAsyncDelivery(bool on);
    bool AsyncDelivery() const;
    void SetClientRole(bool on);
    bool ClientRole() const;
    // "A.B.C.D" with each part 0..255 or a host name, optionally ":PORT" with 1..65535 (the form
    // only: a name is looked up when a link goes to the server).
    static bool ValidServerAddress(const std::string& text);
    void SetServerAddress(const std::string& address);
    std::string ServerAddress() const;

    // Links.
    BluetoothLink& Shared(const std::string& name);
    BluetoothLink& Create(const std::string& name);
    BluetoothLink* Find(int id);

    // Radios.
    Radio& Local();
    // Switches every radio the package holds on or off, as the player switching Bluetooth.
    void SetAdapterEnabled(bool on);
    // Whether the world's adapter script refuses scans at the last Tick's game time.
    bool ScanRefused() const;
    void InstallLocal(std::unique_ptr<Radio> radio);
    void SetServerFactory(BluetoothLink::ServerRadioFactory factory);
    // The radio a link of this kind uses now; throws BluetoothError when a server address is set
    // but no server client can be made.
    Radio& RadioFor(bool lowEnergy);
    // As RadioFor, or null (with the reason in *why).
    Radio* TryRadioFor(bool lowEnergy, std::string* why);
    // The local adapter's script: set before the run, on the main thread; read by Tick.
    AdapterScript& Adapter() { return adapter_; }
    void SetGuiHook(BluetoothLink::GuiHook hook);
    BluetoothLink::GuiHook GuiHook() const;

    // Raises now (asynchronous delivery) or queues for Tick; false when the queue was full and
    // the event is dropped.
    bool Deliver(BluetoothLink::QueuedEvent&& event);
    void Tick(double gameTimeSeconds);

    // Trace.
    void RecordPeerWrite(std::string device, std::string uuid, std::vector<std::uint8_t> bytes);
    std::vector<TraceWrite> TakeTraceWrites();
    std::vector<LinkTrace> LinkStates();

  private:
    // Routes one radio's reports to the links, tagged with the radio they came from.
    class Port : public RadioEvents {
      public:
        Port(BluetoothContext& context, Radio& radio) : context_(context), radio_(radio) {}
        void ScanEnded(int linkId, std::vector<NearbyDevice> devices) override;
        void Connected(int linkId) override;
        void ConnectionFailed(int linkId, std::string reason) override;
        void SerialReceived(int linkId, std::vector<std::uint8_t> bytes) override;
        void ServiceNotFound(int linkId, std::string service) override;
        void CharacteristicNotFound(int linkId, std::string service,
                                    std::string characteristic) override;
        void CharacteristicChanged(int linkId, const GattCharacteristicRef& characteristic,
                                   std::span<const std::uint8_t> value) override;
        void PeerWrite(std::string device, std::string characteristic,
                       std::vector<std::uint8_t> bytes) override;

      private:
        BluetoothContext& context_;
        Radio& radio_;
    };
    // A radio and the port it reports to. The radio always goes first (its thread reports to the
    // port until the radio is stopped), on destruction and on replacement alike.
    struct Hosted {
        std::unique_ptr<Port> port;
        std::unique_ptr<Radio> radio;  // declared last: destroyed first

        Hosted() = default;
        Hosted(Hosted&&) = default;
        Hosted& operator=(Hosted&& other) noexcept {
            radio = std::move(other.radio);
            port = std::move(other.port);
            return *this;
        }
    };

    Hosted Host(std::unique_ptr<Radio> radio);
    void CheckEnabled();
    std::vector<Radio*> AllRadios();
    // Fills `radios` (cleared first) with every radio hosted, under the lock.
    void CollectRadios(std::vector<Radio*>& radios);
    // Carries out the adapter script's switches due by this game time.
    void ApplyAdapterScript(double gameTimeSeconds);

    mutable std::mutex mutex_;
    AdapterScript adapter_;
    bool lowEnergy_ = false;
    bool async_ = false;
    bool clientRole_ = true;
    std::string serverAddress_;
    Hosted local_;
    // Radios replaced or reached through a server address stay until the context ends, since
    // links may still point at them.
    std::vector<Hosted> retired_;
    std::map<std::string, Hosted> servers_;
    BluetoothLink::ServerRadioFactory serverFactory_;
    BluetoothLink::GuiHook guiHook_;
    std::map<int, std::unique_ptr<BluetoothLink>> links_;
    int sharedId_ = 0;  // the one shared link, 0 until first obtained
    int nextId_ = 1;
    // Events waiting for the next Tick; Tick swaps them into batch_ and raises them there, so
    // both keep their room from frame to frame.
    std::vector<BluetoothLink::QueuedEvent> queue_;
    std::vector<BluetoothLink::QueuedEvent> batch_;  // main thread only (Tick)
    std::vector<Radio*> tickRadios_;                 // main thread only (Tick)
    bool ticking_ = false;                           // main thread only (Tick)
    bool queueOverflowWarned_ = false;
    double now_ = 0;                     // game time of the last Tick
    std::size_t nextAdapterSwitch_ = 0;  // main thread only (Tick)
    std::vector<TraceWrite> traceWrites_;
};

}  // namespace Tarnivo
