// BluetoothLink: the connection object for one peer device, classic serial or Low-Energy GATT,
// with the package's process-wide settings, the shared link, ids, framings and events. Events are
// queued from any thread and raised on the main thread by Tick (or raised on the radio's thread
// with asynchronous delivery on). Depends on the Radio seam, the radio registry (for the radio a
// process starts with) and the log; never on a backend, the engine or the game.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bluetooth/AdapterScript.h"
#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/GattTypes.h"
#include "platform/bluetooth/InlineBuffer.h"
#include "platform/bluetooth/LinkEvent.h"
#include "platform/bluetooth/StreamFramer.h"

namespace Tarnivo {

class Radio;
class BluetoothContext;

class BluetoothLink {
  public:
    // Received messages kept for ReadText/ReadBytes; the oldest are dropped beyond this.
    static constexpr std::size_t kMaxInbox = 1024;
    // Subscriptions waiting for the link to connect.
    static constexpr std::size_t kMaxPendingSubscriptions = 64;

    // ---- Process-wide settings; made before a link is obtained. ----

    // Links obtained from now on speak Low-Energy GATT (on) or classic serial (off, the default).
    static void SetLowEnergyMode(bool on);
    static bool LowEnergyMode();
    // On: events are raised on the radio's thread as they arrive instead of queued for Tick.
    static void SetAsyncDelivery(bool on);
    static bool AsyncDelivery();
    // The package acts as Low-Energy client (central); on by default. Off, Low-Energy links
    // refuse to connect.
    static void SetLowEnergyClientRole(bool on);
    static bool LowEnergyClientRole();
    // "HOST" or "HOST:PORT" (HOST an IPv4 address or a host name): Low-Energy links then go through
    // the peer server there; empty clears it. Throws BluetoothError on any other text.
    static void SetLowEnergyServerAddress(const std::string& address);
    static std::string LowEnergyServerAddress();
    // Whether SetLowEnergyServerAddress would take this text ("" included), for checking input
    // before anything is set.
    static bool IsServerAddressText(const std::string& address);

    // ---- Links. They live until ResetForTesting; references stay valid until then. ----

    // The process's one shared link, the same object on every call whatever the name. A name
    // names it (as SetDeviceName: a connection already made stays up, the next Connect uses the
    // new name); "" keeps the name it has (none at first). Takes the current Low-Energy mode
    // while it is idle (not connecting, connected or scanning). Throws BluetoothNotEnabled when
    // the radio is off.
    static BluetoothLink& Shared(const std::string& deviceName = "");
    // A new link of its own. Throws BluetoothNotEnabled when the radio is off.
    static BluetoothLink& Create(const std::string& deviceName = "");
    // The link with this id, or null.
    static BluetoothLink* FindById(int id);
    // Numeric id, unique in the process (from 1).
    int Id() const { return id_; }

    // ---- The local radio. ----

    // Whether the local adapter is on.
    static bool IsBluetoothEnabled();
    // Switches the adapter on (every radio of the package, the peer-server clients included).
    static void EnableBluetooth();
    // The bonded devices of the local radio.
    static std::vector<NearbyDevice> PairedDevices();

    // ---- The package's hooks into the engine and tests. ----

    // Once per frame on the main thread: carries out the adapter switches of the ride script due
    // by this game time (seconds), brings every radio to it, then raises all queued events in
    // arrival order.
    static void Tick(double gameTimeSeconds);
    // The frame's trace value {"writes":[...],"links":[...]}; forgets the frame's writes.
    static std::string TraceJson();
    // Replaces the local radio (at first, RadioRegistry's fallback: the sim radio).
    static void InstallRadio(std::unique_ptr<Radio> radio);
    // The local radio.
    static Radio& LocalRadio();
    // Makes the radio that reaches a Low-Energy server address (the TCP peer client).
    using ServerRadioFactory = std::function<std::unique_ptr<Radio>(const std::string& address)>;
    static void SetServerRadioFactory(ServerRadioFactory factory);
    // What the local adapter does by game time (configured by the ride script before the run).
    static AdapterScript& LocalAdapter();
    // Draws a link's status GUI; OnGUI calls it (the UI layer sets it). Main thread.
    using GuiHook = std::function<void(const BluetoothLink&)>;
    static void SetGuiHook(GuiHook hook);
    // Ends every link and radio while the process is still whole: a radio finishes what it has
    // queued for its devices first, as when it is replaced. Links and handlers are forgotten; the
    // package starts afresh if it is used again. The program calls it before it returns.
    static void Shutdown();
    // Forgets all links, handlers, settings, queued events, radios and the adapter script, and
    // resets what every radio backend keeps for the process (the sim radio's standard virtual
    // devices come back). References to old links dangle afterwards.
    static void ResetForTesting();

    // ---- Serial framing. The default passes every received chunk on as one message. ----

    // Terminator framing that also appends the terminator to what is sent.
    void SetTerminatorFraming(const std::string& terminator);
    void SetTerminatorFraming(const std::string& terminator, bool appendOnSend);
    // Every `length` bytes received are one message.
    void SetFixedLengthFraming(std::size_t length);
    // The package's length-prefixed framing (LengthFraming).
    void SetLengthFraming();
    // A framer of the caller's; the link owns it.
    void SetStreamFramer(std::unique_ptr<StreamFramer> framer);

    // ---- Connection. ----

    void SetDeviceName(const std::string& name);
    std::string DeviceName() const;
    // Whether this link speaks Low-Energy GATT.
    bool IsLowEnergy() const;
    // Starts connecting; Connected or ConnectionFailed follows. Throws BluetoothError (no device
    // name, already connecting or connected, no server client) or BluetoothNotEnabled.
    void Connect();
    // Closes the connection or the attempt; raises nothing.
    void Disconnect();
    // Starts delivering received serial data. Throws BluetoothError when not connected.
    void StartListening();
    // Starts a scan; ScanEnded follows. False when it could not start: the adapter is off, this
    // link scans already, no server client, or the ride script's adapter refuses scans now.
    bool Scan();
    // Stops waiting for this link's scan: its end raises nothing. A radio cannot cut a scan
    // short, so a Scan asked for while the stopped one still runs there starts when that ends.
    void StopScan();
    // Low-Energy: the device was found by this link's last scan or is bonded. Classic: it is in
    // the paired list.
    bool IsPaired() const;
    bool IsConnected() const;
    bool IsConnecting() const;

    // ---- Serial data. ----

    // The next received message as ASCII text; empty when none waits.
    std::string ReadText();
    // The next received message; empty when none waits.
    std::vector<std::uint8_t> ReadBytes();
    // Sends text as ASCII bytes (a non-ASCII character becomes "?"), framed. Throws
    // BluetoothError when not connected or the framing refuses the message.
    void SendText(std::string_view text);
    void SendBytes(std::span<const std::uint8_t> bytes);

    // ---- Low-Energy GATT. Requests while not connected are dropped with a warning, except
    // subscriptions, which are carried out when the link connects. ----

    void Subscribe(const GattCharacteristicRef& characteristic);
    // Subscribes the listed characteristics, or all notifying ones of the service if none.
    void Subscribe(const GattServiceRef& service);
    // Drops the subscriptions made while not connected that wait for the next connection (they
    // outlast a failed attempt): for a caller that connects to another device next.
    void ForgetWaitingSubscriptions();
    // The bytes reach the device unchanged.
    void WriteBytes(const GattCharacteristicRef& characteristic,
                    std::span<const std::uint8_t> bytes);
    // The text's ASCII bytes (a non-ASCII character becomes "?").
    void WriteText(const GattCharacteristicRef& characteristic, std::string_view text);
    // The value arrives as CharacteristicChanged.
    void ReadCharacteristic(const GattCharacteristicRef& characteristic);
    // The connected device's services with their characteristics; empty when not connected.
    std::vector<GattServiceRef> Services() const;

    // ---- Status. ----

    // Device name and state, e.g. "HC-05: connected", "HC-08: not connected (refused the
    // connection)" after a failure.
    std::string StatusLine() const;
    // Lets the link draw its own small status GUI (through the GUI hook; nothing when unset).
    void OnGUI() const;

    // ---- Events, each with the link first. ----

    LinkEvent<BluetoothLink&> Connected;
    LinkEvent<BluetoothLink&> ConnectionFailed;
    // Once per received message kept for ReadText/ReadBytes; none for a message dropped unread.
    LinkEvent<BluetoothLink&> DataReceived;
    LinkEvent<BluetoothLink&, const std::vector<NearbyDevice>&> ScanEnded;
    LinkEvent<BluetoothLink&, const std::string&> ServiceNotFound;
    // Service UUID, characteristic UUID.
    LinkEvent<BluetoothLink&, const std::string&, const std::string&> CharacteristicNotFound;
    LinkEvent<BluetoothLink&, const std::vector<std::uint8_t>&, const GattCharacteristicRef&>
        CharacteristicChanged;

    BluetoothLink(const BluetoothLink&) = delete;
    BluetoothLink& operator=(const BluetoothLink&) = delete;
    ~BluetoothLink();

  private:
    friend class BluetoothContext;
    enum class State { Idle, Connecting, Connected };

    BluetoothLink(BluetoothContext& context, int id, std::string name, bool lowEnergy);

    // One event waiting for delivery: a plain value, so the queue holding them keeps its room
    // from frame to frame and a usual characteristic value costs no allocation on its way.
    struct QueuedEvent {
        enum class Kind {
            ScanEnded,
            Connected,
            ConnectionFailed,
            DataReceived,
            ServiceNotFound,
            CharacteristicNotFound,
            CharacteristicChanged
        };
        Kind kind = Kind::Connected;
        BluetoothLink* link = nullptr;
        std::uint64_t generation = 0;         // the connection it belongs to (not for ScanEnded)
        std::vector<NearbyDevice> devices;    // ScanEnded
        std::string service, characteristic;  // the not-found events
        UuidTextBuffer uuid, serviceUuid;     // CharacteristicChanged
        GattValueBuffer value;                // CharacteristicChanged
    };
    // Raises a delivered event to this link's handlers (dropped if the link moved on).
    void Raise(QueuedEvent& event);
    void RaiseCharacteristicChanged(const QueuedEvent& event);
    QueuedEvent MakeEvent(QueuedEvent::Kind kind, std::uint64_t generation);

    // Reports of the radio this link uses, routed here by the package context.
    void HandleScanEnded(Radio& radio, std::vector<NearbyDevice> devices);
    void HandleConnected(Radio& radio);
    void HandleConnectionFailed(Radio& radio, const std::string& reason);
    void HandleSerial(Radio& radio, std::vector<std::uint8_t> bytes);
    void HandleServiceNotFound(Radio& radio, std::string service);
    void HandleCharacteristicNotFound(Radio& radio, std::string service,
                                      std::string characteristic);
    void HandleCharacteristicChanged(Radio& radio, const GattCharacteristicRef& characteristic,
                                     std::span<const std::uint8_t> value);
    // Whether a data-received event of this generation is still due; counts it raised.
    bool SettleDataReceived(std::uint64_t generation);
    // The radio of the current connection, or null with a warning naming the request.
    Radio* ConnectedRadio(std::string_view request) const;
    void InstallFramer(std::unique_ptr<StreamFramer> framer);
    // Under mutex_, when the generation moves on.
    void ForgetUnraised();
    void RefreshMode(bool lowEnergy);

    BluetoothContext& context_;
    const int id_;
    mutable std::mutex mutex_;
    std::string name_;
    bool lowEnergy_;
    State state_ = State::Idle;
    bool scanning_ = false;
    bool listening_ = false;
    std::uint64_t generation_ = 0;
    Radio* radio_ = nullptr;
    Radio* scanRadio_ = nullptr;
    // The radio still running a scan StopScan let go of, and whether a Scan waits for its end.
    Radio* stoppedScanRadio_ = nullptr;
    bool scanAfterStopped_ = false;
    std::unique_ptr<StreamFramer> framer_;
    std::vector<std::vector<std::uint8_t>> framed_;  // filled by the framer under mutex_
    std::deque<std::vector<std::uint8_t>> inbox_;
    // Data-received events of this generation handed to delivery and not yet raised.
    std::size_t unraised_ = 0;
    // Subscriptions asked for before the link connected, with their UUIDs parsed.
    std::vector<GattSubscription> pendingCharacteristics_;
    std::vector<std::pair<UuidKey, GattServiceRef>> pendingServices_;
    std::vector<std::string> lastScanNames_;
    std::string lastFailure_;
    bool inboxOverflowWarned_ = false;
    // What CharacteristicChanged's handlers are given, copied into this room at each raise; taken
    // by one raise at a time (another one running meanwhile makes copies of its own).
    std::atomic<bool> changedInUse_{false};
    std::vector<std::uint8_t> changedValue_;
    GattCharacteristicRef changedRef_;
};

}  // namespace Tarnivo
