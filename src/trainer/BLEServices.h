// BLEServices: the one owner of the Low-Energy link to the trainer: the sensor box "Elliptical"
// when a scan finds it, else a fitness machine (FTMS) cross trainer, the one the trainer name names
// or the first that offers the Fitness Machine service. It scans until a trainer can be connected,
// subscribes to its speed, decodes speed and battery values (a cross trainer's speed as the box's
// raw speed), smooths the speed, sends friction, vibration and mode commands (a cross trainer's
// friction as target resistance through its control point), searches and connects again when the
// link is lost or has gone silent, and puts the trainer to rest and quits on request. A
// process-wide singleton on an object that survives scene loads. Depends on the Bluetooth package
// and the engine; knows nothing of the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RetriedScan.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Listeners.h"
#include "trainer/FtmsControl.h"

namespace Tarnivo {

class BLEServices : public Cloneable<BLEServices, Behaviour> {
  public:
    // The registered link service, created on an object named "BLEServices" on first use.
    // Needs a running engine.
    static BLEServices& Instance();
    // The registered one, or null; never creates (the trace, tests).
    static BLEServices* Registered() { return instance; }

    // The kinds of trainer the link speaks to.
    enum class TrainerKind { Box, Ftms };
    // The cross trainer to take when no box is found: the device of this name (empty: the first
    // that offers the Fitness Machine service). A process-wide setting, read at each scan's end.
    static void SetTrainerName(std::string name);
    static const std::string& TrainerName();
    // "box" or "ftms".
    static std::string_view KindText(TrainerKind kind);

    // The smoothed speed, in the box's units.
    float SmoothSpeed() const { return smoothSpeed; }

    // Names the device on the link, asks it to connect and starts a scan alongside (as at start).
    void Connect();
    // Puts the trainer to rest (vibration off if on, friction 0) and closes a connected link.
    void DisConnect();
    // Closes a connected link (the trainer put to rest first), then quits the application, or,
    // when `leaveTo` names a scene (a game opened from the scene picker), goes back to it: the
    // trainer and strap links go with the game, as they would with the program.
    void Quit();
    // Quits the application, or goes back to `leaveTo` as Quit does, without a word to the
    // trainer (for callers that put it at rest themselves). Once leaving, further calls do
    // nothing; while the application quits anyway, it only quits.
    void QuitOrLeave();
    std::string leaveTo;

    void OnConnected(BluetoothLink& link);
    void OnConnectionFailed(BluetoothLink& link);

    // Reads and subscribes the battery characteristic; the value arrives as a battery reading.
    void ReadBattery();
    // Commands, each written as ASCII text with nothing added.
    void sendFriction();  // frictionNO in decimal, to the friction characteristic
    void sendVBon();      // "1" to the vibration characteristic
    void sendVBoff();     // "0"
    void sendOTA();       // "OTA"
    void sendHID();       // "HID"
    void sendFtype(const std::string& typ);  // typ unchanged

    // Public fields (read and written by other behaviours).
    std::string speed = "0";
    std::string comments = "Wait for connection";
    std::string batteryLavel = "0";
    std::int32_t batteryLavelI = 0;
    bool vibrationOn = false;
    bool connectedOn = false;
    std::int32_t frictionNO = 0;
    // The battery event: each listener gets the level (1 to 255).
    Listeners<std::int32_t> OnGetBatteryLevel;
    // Raised after a connection failure and after DisConnect closed the link, for displays.
    Listeners<> OnLinkFailed;
    Listeners<> OnLinkClosed;

    // Read-only views of private state, for the trace and tests.
    std::int32_t speedGetValue() const { return speedGet; }
    const GattCharacteristicRef& selectedCharacteristic() const { return ch1; }
    BluetoothLink* link() const { return helper; }
    // The kind of the trainer picked last (by a scan, or connected by name); empty before.
    std::optional<TrainerKind> Kind() const { return kind_; }
    // The control point client's state while a cross trainer is on the link, else nullopt.
    std::optional<FtmsControl::State> ControlState() const;
    // What a cross trainer's console told last of the rider, each value from the latest Cross
    // Trainer Data that carried it; empty before any and again from each new connection. Read it
    // while connectedOn: the readings of a link that is gone stay until the next one.
    struct ConsoleReadings {
        std::optional<int> powerW;
        std::optional<int> stepRate;      // steps a minute
        std::optional<int> heartRateBpm;  // 0: no reading
        std::optional<int> energyKcal;    // expended since the console began counting
    };
    const ConsoleReadings& console() const { return console_; }

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // The trainer's identifiers.
    static constexpr const char* kDeviceName = "Elliptical";
    static constexpr const char* kServiceUuid = "4FAFC201-1FB5-459E-8FCC-C5C9C331914B";
    static constexpr const char* kSpeedUuid = "BEB5483E-36E1-4688-B7F5-EA07361C9EED";
    static constexpr const char* kFrictionUuid = "0ED5180C-FF47-4F82-BA62-D9CEA2C8CB12";
    static constexpr const char* kVibrationUuid = "541D88BF-11B8-43CC-9FB5-842067B2AD59";
    static constexpr const char* kBatteryUuid = "4A6EBD19-0072-4051-8E19-D20DDC73DECC";
    // A battery reading of 0 asks again, at most this often (seconds of game time).
    static constexpr double kBatteryRetrySeconds = 1.0;
    // A search for the trainer whose scan could not start (the adapter off, scans refused) is
    // tried again this often (seconds of game time) until a scan starts.
    static constexpr double kSearchRetrySeconds = RetriedScan::kRetrySeconds;
    // A connected link that has delivered no speed for this long (seconds of game time, counted
    // from the connection or the last speed) is taken for lost: closed, then searched for and
    // connected again as after a lost connection.
    static constexpr double kStaleSpeedSeconds = 3.0;
    // Logged, as a warning, once a spell of such silence, however many reconnections it spans.
    static constexpr const char* kStaleLinkLog = "Trainer link: no speed for 3 s, reconnecting";
    // Logged once a run when the game asks a cross trainer for vibration or a mode.
    static constexpr const char* kNoVibrationLog =
        "Trainer link: an FTMS trainer has no vibration or modes; not sent";

  private:
    void OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices);
    void OnServiceNotFound(BluetoothLink& link, const std::string& service);
    void OnCharacteristicNotFound(BluetoothLink& link, const std::string& service,
                                  const std::string& characteristic);
    void OnCharacteristicChanged(BluetoothLink& link, const std::vector<std::uint8_t>& value,
                                 const GattCharacteristicRef& characteristic);
    void DecodeBattery(const std::vector<std::uint8_t>& value, const std::string& uuid);
    void DecodeSpeed(const std::vector<std::uint8_t>& value, const std::string& uuid);
    void SelectSpeed();
    // Starts a scan for the trainer; one that cannot start now is tried again from Update.
    void Search(BluetoothLink& link);
    // The watchdog: a connected link silent for kStaleSpeedSeconds goes the way of a lost one.
    void DropIfStale(double now);
    void SendCommand(const char* characteristicUuid, const std::string& text);
    void RemoveHandlers();
    // Obtains the shared link and listens on it; false (the status says why) when the radio is off.
    bool OpenLink();
    // Names the device, subscribes what its kind needs before connecting and connects.
    void ConnectTo(const std::string& name, TrainerKind kind);
    // The trainer a scan's devices offer: the box, else the named or first FTMS cross trainer.
    struct Pick {
        std::string name;
        TrainerKind kind;
    };
    std::optional<Pick> PickTrainer(const std::vector<NearbyDevice>& devices) const;
    void DecodeCrossTrainer(const std::vector<std::uint8_t>& value, const std::string& uuid);
    void WriteControlPoint(std::vector<std::uint8_t> bytes);
    // A command with no counterpart on a cross trainer: logged once, not written.
    void SkipOnFtms();
    bool OnFtms() const { return kind_ == TrainerKind::Ftms; }

    bool leaving_ = false;
    static inline BLEServices* instance = nullptr;

    BluetoothLink* helper = nullptr;
    std::string dvname = kDeviceName;
    std::string serviceUUID = kServiceUuid;
    std::string uuidSpeed = kSpeedUuid;
    std::string uuidFR = kFrictionUuid;
    std::string uuidVB = kVibrationUuid;
    std::string uuidBT = kBatteryUuid;
    // uuidSpeed and uuidBT parsed once at Start: a notification is told apart by value, in
    // whatever spelling the radio reports it.
    UuidKey speedKey_;
    UuidKey batteryKey_;
    UuidKey crossTrainerKey_;
    UuidKey controlPointKey_;
    GattCharacteristicRef ch1;
    GattCharacteristicRef ch;
    std::int32_t speedGet = 0;
    float smoothSpeed = 0;

    LinkHandlerId handlers_[6] = {};
    double lastBatteryRequest_ = -1e9;
    // Game time of the connection or of the last speed since, whichever is later.
    double lastSpeedAt_ = 0;
    ConsoleReadings console_;
    // No speed since the watchdog last dropped the link: the silence goes on, unlogged.
    bool staleSpell_ = false;
    bool batteryRetryDue_ = false;
    // A search whose scan could not start is tried again by Update kSearchRetrySeconds after it.
    RetriedScan search_;
    // DisConnect closed the link: no scan connects it again (one still running when the player
    // pressed Disconnect included) until Connect.
    bool closed_ = false;
    bool unsentNoticed_ = false;  // a command was not sent on this closed link
    // Start has run: a Connect after it obtains the link if Start could not.
    bool started_ = false;
    // A friction level was sent: each connection to the box after it sends frictionNO again, as a
    // level sent while the box was away (a run started before it connected, a section entered
    // during a drop) never reached it, and a box that lost power comes back at rest.
    bool frictionSent_ = false;

    static inline std::string trainerName_;
    std::optional<TrainerKind> kind_;
    FtmsControl control_{
        [this](std::vector<std::uint8_t> bytes) { WriteControlPoint(std::move(bytes)); }};
    // The last control point write: quitting makes sure the last one asked for rest.
    std::vector<std::uint8_t> lastControlWrite_;
    bool noVibrationLogged_ = false;
};

}  // namespace Tarnivo
