#include "trainer/BLEServices.h"

#include <cmath>

#include "platform/log/Log.h"
#include "trainer/FitnessData.h"
#include "trainer/HeartRateLink.h"
#include "trainer/TrainerValues.h"

namespace Tarnivo {

namespace {
constexpr const char* kLocationPermission = "android.permission.ACCESS_COARSE_LOCATION";

GattCharacteristicRef CrossTrainerDataRef() {
    return {FitnessUuids::kCrossTrainerData, FitnessUuids::kFitnessMachine};
}
GattCharacteristicRef ControlPointRef() {
    return {FitnessUuids::kControlPoint, FitnessUuids::kFitnessMachine};
}
}  // namespace

void BLEServices::SetTrainerName(std::string name) {
    trainerName_ = std::move(name);
}

const std::string& BLEServices::TrainerName() {
    return trainerName_;
}

std::string_view BLEServices::KindText(TrainerKind kind) {
    return kind == TrainerKind::Ftms ? "ftms" : "box";
}

std::optional<FtmsControl::State> BLEServices::ControlState() const {
    if (!OnFtms()) return std::nullopt;
    return control_.GetState();
}

BLEServices& BLEServices::Instance() {
    if (!instance) {
        Engine* engine = Engine::Current();
        if (!engine) throw std::logic_error("BLEServices::Instance needs a running engine");
        // Its object survives scene loads anyway; it is made in the scene that keeps it.
        engine->persistentScene().CreateGameObject("BLEServices").AddComponent<BLEServices>();
    }
    return *instance;
}

void BLEServices::Awake() {
    if (instance) return;  // a second one stays, unregistered
    instance = this;
    gameObject().DontDestroyOnLoad();
}

void BLEServices::Start() {
    speedKey_ = UuidKey(uuidSpeed);
    batteryKey_ = UuidKey(uuidBT);
    crossTrainerKey_ = UuidKey(FitnessUuids::kCrossTrainerData);
    controlPointKey_ = UuidKey(FitnessUuids::kControlPoint);
    BluetoothLink::SetLowEnergyMode(true);
    started_ = true;
    if (!OpenLink()) return;
    helper->Scan();
    engine().permissions().RequestUserPermission(kLocationPermission);
    SelectSpeed();
}

bool BLEServices::OpenLink() {
    try {
        helper = &BluetoothLink::Shared(dvname);
    } catch (const std::exception& e) {
        // Without a link nothing else can start; the status says why, as for a failed Connect.
        comments = std::string(e.what()) + " try again";
        Log::Error("trainer link: " + std::string(e.what()));
        return false;
    }
    handlers_[0] = helper->ScanEnded.Add(
        [this](BluetoothLink& l, const std::vector<NearbyDevice>& d) { OnScanEnded(l, d); });
    handlers_[1] = helper->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
    handlers_[2] =
        helper->ConnectionFailed.Add([this](BluetoothLink& l) { OnConnectionFailed(l); });
    handlers_[3] = helper->CharacteristicChanged.Add(
        [this](BluetoothLink& l, const std::vector<std::uint8_t>& v,
               const GattCharacteristicRef& c) { OnCharacteristicChanged(l, v, c); });
    handlers_[4] = helper->CharacteristicNotFound.Add(
        [this](BluetoothLink& l, const std::string& s, const std::string& c) {
            OnCharacteristicNotFound(l, s, c);
        });
    handlers_[5] = helper->ServiceNotFound.Add(
        [this](BluetoothLink& l, const std::string& s) { OnServiceNotFound(l, s); });
    return true;
}

void BLEServices::Update() {
    if (leaving_) {
        const Scene* active = engine().activeScene();
        if (active && active->name() == leaveTo) {
            if (HeartRateLink* strap = HeartRateLink::Registered()) {
                strap->gameObject().scene().Destroy(strap->gameObject());
            }
            gameObject().scene().Destroy(gameObject());
        }
        return;
    }
    const Input& input = engine().input();
    if (input.GetKeyDown(Key::Escape) || input.GetKeyDown(Key::Pause)) Quit();
    SelectSpeed();

    const double now = engine().time().time();
    DropIfStale(now);
    // The control point's requests and retries go out here, never waited for.
    if (OnFtms()) control_.Tick(now);
    if (batteryRetryDue_ && now - lastBatteryRequest_ >= kBatteryRetrySeconds) ReadBattery();
    if (search_.Due(now) && !closed_ && !connectedOn && helper && !helper->IsConnecting()) {
        Search(*helper);
    }

    // At most 10 units per second toward the reading, the same whatever the frame rate; a reading
    // of 0 stops at once.
    const float step = engine().time().deltaTime() * 10.0f;
    if (speedGet == 0) {
        smoothSpeed = 0;
    } else if (std::fabs(static_cast<float>(speedGet) - smoothSpeed) <= step) {
        smoothSpeed = static_cast<float>(speedGet);
    } else {
        smoothSpeed += static_cast<float>(speedGet) - smoothSpeed >= 0 ? step : -step;
    }
}

void BLEServices::OnDestroy() {
    RemoveHandlers();
    if (helper) helper->Disconnect();
    if (instance == this) instance = nullptr;
}

void BLEServices::RemoveHandlers() {
    if (!helper) return;
    helper->ScanEnded.Remove(handlers_[0]);
    helper->Connected.Remove(handlers_[1]);
    helper->ConnectionFailed.Remove(handlers_[2]);
    helper->CharacteristicChanged.Remove(handlers_[3]);
    helper->CharacteristicNotFound.Remove(handlers_[4]);
    helper->ServiceNotFound.Remove(handlers_[5]);
}

std::optional<BLEServices::Pick> BLEServices::PickTrainer(
    const std::vector<NearbyDevice>& devices) const {
    for (const NearbyDevice& d : devices) {
        if (d.name == dvname) return Pick{d.name, TrainerKind::Box};
    }
    for (const NearbyDevice& d : devices) {
        const bool wanted =
            trainerName_.empty() ? d.Offers(FitnessUuids::kFitnessMachine) : d.name == trainerName_;
        if (wanted) return Pick{d.name, TrainerKind::Ftms};
    }
    return std::nullopt;
}

void BLEServices::ConnectTo(const std::string& name, TrainerKind kind) {
    kind_ = kind;
    if (helper->DeviceName() != name) helper->SetDeviceName(name);
    // Subscriptions left waiting by a failed attempt were meant for that device.
    helper->ForgetWaitingSubscriptions();
    if (kind == TrainerKind::Ftms) {
        // Before Connect: subscriptions made now are in place when Connected is raised, so the
        // console's first answer is not lost. The link forgets them with each connection.
        helper->Subscribe(CrossTrainerDataRef());
        helper->Subscribe(ControlPointRef());
    }
    helper->Connect();
}

void BLEServices::OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices) {
    // A scan that ends after a connect request went through (the bridge's own Connect at start)
    // has nothing left to find; nor has one that ends after the player's Disconnect.
    if (link.IsConnected() || link.IsConnecting() || closed_) return;
    try {
        if (auto pick = PickTrainer(devices)) {
            ConnectTo(pick->name, pick->kind);
        } else if (link.IsPaired()) {
            // Bonded but not heard: the trainer named last, of the kind it was.
            if (kind_ == TrainerKind::Ftms) {
                ConnectTo(link.DeviceName(), TrainerKind::Ftms);
            } else {
                link.ForgetWaitingSubscriptions();
                link.Connect();
            }
        } else {
            Search(link);
        }
    } catch (const std::exception& e) {
        // The link refused to start; scanning on is how the search goes on.
        Log::Warning("trainer link: " + std::string(e.what()));
        Search(link);
    }
}

void BLEServices::Search(BluetoothLink& link) {
    // Refused also while a scan runs already: its end goes on with the search, and a retry then
    // finds nothing to do.
    search_.Start(link, engine().time().time());
}

void BLEServices::OnConnected(BluetoothLink& link) {
    unsentNoticed_ = false;
    comments = "Connected";
    connectedOn = true;
    console_ = {};
    search_.Cancel();
    lastSpeedAt_ = engine().time().time();
    if (link.DeviceName() == dvname) kind_ = TrainerKind::Box;
    if (OnFtms()) {
        // Cross Trainer Data and the control point were subscribed before Connect; the handshake
        // starts at this frame's tick and asks again for the friction set last.
        lastControlWrite_.clear();
        control_.OnConnected();
        return;
    }
    // The speed, whatever was selected last: a battery request just before this frame leaves the
    // battery characteristic selected, and subscribing that would freeze the ride speed.
    link.Subscribe(GattCharacteristicRef(uuidSpeed, serviceUUID));
    if (frictionSent_) SendCommand(kFrictionUuid, std::to_string(frictionNO));
}

void BLEServices::OnConnectionFailed(BluetoothLink& link) {
    comments = "Connection failed";
    connectedOn = false;
    control_.OnDisconnected();
    OnLinkFailed.Invoke();
    Search(link);
}

void BLEServices::DropIfStale(double now) {
    if (!connectedOn || !helper || now - lastSpeedAt_ < kStaleSpeedSeconds) return;
    if (!staleSpell_) Log::Warning(kStaleLinkLog);
    staleSpell_ = true;
    // Closing raises nothing: the failure the radio would raise for a lost link is raised here.
    helper->Disconnect();
    OnConnectionFailed(*helper);
}

void BLEServices::OnServiceNotFound(BluetoothLink&, const std::string& service) {
    comments = service + " Not found";
}

void BLEServices::OnCharacteristicNotFound(BluetoothLink&, const std::string&,
                                           const std::string& characteristic) {
    comments = characteristic + " Not found";
}

void BLEServices::Connect() {
    closed_ = false;
    if (started_ && !helper) {
        // The link could not be had at start (Bluetooth off): the press that asks again gets it.
        if (!OpenLink()) return;
        engine().permissions().RequestUserPermission(kLocationPermission);
    }
    try {
        if (!helper) throw BluetoothError("the trainer link has not started yet");
        if (OnFtms()) {
            // The cross trainer picked before, as the box is named again below.
            ConnectTo(helper->DeviceName(), TrainerKind::Ftms);
        } else {
            helper->SetDeviceName(dvname);
            helper->ForgetWaitingSubscriptions();
            helper->Connect();
        }
        // A search alongside, as at start: a box that cannot be reached now is connected when a
        // scan finds it (a scan already running goes on).
        helper->Scan();
    } catch (const std::exception& e) {
        comments = std::string(e.what()) + " try again";
        return;
    }
    comments = "Connecting";
    speed = "0";
    batteryLavel = "0";
}

void BLEServices::DisConnect() {
    if (!helper || !helper->IsConnected()) return;
    if (vibrationOn) sendVBoff();
    frictionNO = 0;
    sendFriction();
    if (OnFtms() &&
        lastControlWrite_ != std::vector<std::uint8_t>{FtmsControl::kSetTargetResistance,
                                                       FtmsControl::ResistanceOf(0)}) {
        // The client holds the rest request back while another waits for its answer; the link
        // closes now, so it goes out at once.
        WriteControlPoint({FtmsControl::kSetTargetResistance, FtmsControl::ResistanceOf(0)});
    }
    helper->Disconnect();
    closed_ = true;
    search_.Cancel();
    control_.OnDisconnected();
    comments = "DisConnected";
    connectedOn = false;
    OnLinkClosed.Invoke();
}

void BLEServices::Quit() {
    if (helper && helper->IsConnected()) DisConnect();
    QuitOrLeave();
}

void BLEServices::QuitOrLeave() {
    if (leaving_) return;
    if (!leaveTo.empty() && !engine().quitRequested() &&
        engine().sceneManager().LoadScene(leaveTo)) {
        // The links outlive scene loads: once the game is gone they end (Update), as at the
        // program's end, and a game opened again makes its own.
        leaving_ = true;
        return;
    }
    engine().Quit();
}

void BLEServices::OnCharacteristicChanged(BluetoothLink&, const std::vector<std::uint8_t>& value,
                                          const GattCharacteristicRef& characteristic) {
    // The characteristic the value came from decides how it reads: a speed notification arriving
    // just after a battery request is still a speed.
    const UuidKey uuid(characteristic.uuid);
    if (OnFtms()) {
        if (uuid == crossTrainerKey_) {
            DecodeCrossTrainer(value, characteristic.uuid);
        } else if (uuid == controlPointKey_) {
            control_.OnIndication(value);
        }
        return;
    }
    if (uuid == batteryKey_) {
        DecodeBattery(value, characteristic.uuid);
    } else if (uuid == speedKey_) {
        DecodeSpeed(value, characteristic.uuid);
    }
}

void BLEServices::DecodeBattery(const std::vector<std::uint8_t>& value, const std::string& uuid) {
    auto level = DecodeTrainerBattery(value);
    if (!level) {
        Log::Warning("trainer link: ignored an empty value from " + uuid +
                     ": a battery level needs 1 byte");
        return;
    }
    batteryLavelI = *level;
    batteryLavel = std::to_string(batteryLavelI);
    if (batteryLavelI == 0) {
        // No reading: ask again, but not more than once a second.
        ReadBattery();
    } else {
        batteryRetryDue_ = false;
        OnGetBatteryLevel.Invoke(batteryLavelI);
    }
    SelectSpeed();
}

void BLEServices::DecodeSpeed(const std::vector<std::uint8_t>& value, const std::string& uuid) {
    auto reading = DecodeTrainerSpeed(value);
    if (!reading) {
        Log::Warning("trainer link: ignored a value of " + std::to_string(value.size()) +
                     " bytes from " + uuid + ": a speed needs 4");
        return;
    }
    speedGet = *reading;
    speed = std::to_string(speedGet);
    lastSpeedAt_ = engine().time().time();
    staleSpell_ = false;
}

void BLEServices::DecodeCrossTrainer(const std::vector<std::uint8_t>& value,
                                     const std::string& uuid) {
    const Decoded<CrossTrainerData> data = DecodeCrossTrainerData(value);
    if (!data) {
        Log::Warning("trainer link: ignored a value from " + uuid + ": " +
                     ShortValueText(kCrossTrainerDataName, data.refused));
        return;
    }
    const CrossTrainerData& d = *data.value;
    if (d.powerW) console_.powerW = *d.powerW;
    if (d.stepRate) console_.stepRate = *d.stepRate;
    if (d.heartRateBpm) console_.heartRateBpm = *d.heartRateBpm;
    if (d.totalEnergyKcal) console_.energyKcal = *d.totalEnergyKcal;
    // A notification without the instantaneous speed carries no speed reading.
    if (!data.value->speedKmh) return;
    speedGet = RawSpeedFromKmh(*data.value->speedKmh);
    speed = std::to_string(speedGet);
    lastSpeedAt_ = engine().time().time();
    staleSpell_ = false;
}

void BLEServices::WriteControlPoint(std::vector<std::uint8_t> bytes) {
    lastControlWrite_ = bytes;
    if (!helper) return;
    helper->WriteBytes(ControlPointRef(), bytes);
}

void BLEServices::SkipOnFtms() {
    if (!noVibrationLogged_) Log::Info(kNoVibrationLog);
    noVibrationLogged_ = true;
}

void BLEServices::ReadBattery() {
    batteryLavel = "0";
    batteryLavelI = 0;
    // A cross trainer has no battery characteristic: nothing to read.
    if (OnFtms()) return;
    const double now = engine().time().time();
    if (now - lastBatteryRequest_ < kBatteryRetrySeconds) {
        // Asked less than a second ago: the next per-frame step asks once the second is up.
        batteryRetryDue_ = true;
        return;
    }
    lastBatteryRequest_ = now;
    batteryRetryDue_ = false;
    const GattCharacteristicRef battery(uuidBT, serviceUUID);
    ch1 = battery;
    if (!helper) return;
    helper->ReadCharacteristic(battery);
    helper->Subscribe(battery);
}

void BLEServices::SelectSpeed() {
    // Every frame: copied over only when it changed, so a steady frame builds no UUID texts.
    if (ch1.uuid != uuidSpeed) ch1.uuid = uuidSpeed;
    if (ch1.serviceUuid != serviceUUID) ch1.serviceUuid = serviceUUID;
}

void BLEServices::SendCommand(const char* characteristicUuid, const std::string& text) {
    ch = GattCharacteristicRef(characteristicUuid, serviceUUID);
    if (!helper) {
        Log::Warning("trainer link: no link yet, \"" + text + "\" not sent");
        return;
    }
    // A closed link would drop each write with a warning of its own (the rest on quitting is
    // asked several times over): the first one says so for all that follow until it connects.
    if (!helper->IsConnected()) {
        if (!unsentNoticed_) {
            Log::Warning("trainer link: not connected: \"" + text +
                         "\" and the commands after it are not sent until it connects");
            unsentNoticed_ = true;
        }
        return;
    }
    helper->WriteText(ch, text);
}

void BLEServices::sendFriction() {
    Log::Info("sendfriction");
    // Kept for either kind: a trainer of the other kind that takes over later is sent it too.
    frictionSent_ = true;
    control_.SetFriction(frictionNO);
    if (OnFtms()) {
        // A target resistance, written now when nothing waits for an answer, else queued.
        control_.Tick(engine().time().time());
        return;
    }
    SendCommand(kFrictionUuid, std::to_string(frictionNO));
}

void BLEServices::sendVBon() {
    if (OnFtms()) {
        SkipOnFtms();
    } else {
        SendCommand(kVibrationUuid, "1");
    }
    vibrationOn = true;
}

void BLEServices::sendVBoff() {
    if (OnFtms()) {
        SkipOnFtms();
    } else {
        SendCommand(kVibrationUuid, "0");
    }
    vibrationOn = false;
}

void BLEServices::sendOTA() {
    sendFtype("OTA");
}

void BLEServices::sendHID() {
    sendFtype("HID");
}

void BLEServices::sendFtype(const std::string& typ) {
    if (OnFtms()) {
        SkipOnFtms();
    } else {
        SendCommand(kVibrationUuid, typ);
    }
    vibrationOn = true;
}

}  // namespace Tarnivo
