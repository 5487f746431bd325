/*
 * Runs the strap's link as a small state machine. Update opens the link once; after that the
 * link's events do most of the work, and Update only starts a search when none is running and no
 * connection is being made. Search leads to OnScanEnded, which connects by name or searches again,
 * OnConnected subscribes, and OnCharacteristicChanged stores the reading and its time, which Bpm
 * turns into a rate or none. Only the registered instance does any of this.
 */
#include "trainer/HeartRateLink.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

std::vector<std::string>& StrapNameList() {
    static std::vector<std::string> names = HeartRateLink::DefaultStrapNames();
    return names;
}

}  // namespace

const std::vector<std::string>& HeartRateLink::DefaultStrapNames() {
    static const std::vector<std::string> names{"HR Strap"};
    return names;
}

void HeartRateLink::SetStrapNames(std::vector<std::string> names) {
    StrapNameList() = names.empty() ? DefaultStrapNames() : std::move(names);
}

const std::vector<std::string>& HeartRateLink::StrapNames() {
    return StrapNameList();
}

HeartRateLink& HeartRateLink::Instance() {
    if (!instance) {
        Engine* engine = Engine::Current();
        if (!engine) throw std::logic_error("HeartRateLink::Instance needs a running engine");
        // The return below dereferences instance, so Awake must have set it by the time
        // AddComponent returns.
        engine->persistentScene().CreateGameObject("HeartRateLink").AddComponent<HeartRateLink>();
    }
    return *instance;
}

void HeartRateLink::Awake() {
    if (instance) return;  // a second one stays, unregistered
    instance = this;
    gameObject().DontDestroyOnLoad();
    measurementKey_ = UuidKey(FitnessUuids::kHeartRateMeasurement);
}

double HeartRateLink::Now() const {
    return engine().time().time();
}

std::optional<int> HeartRateLink::CurrentBpm(const std::optional<HeartRateMeasurement>& reading,
                                             double ageSeconds) {
    if (!reading || reading->contact == SensorContact::NotDetected) return std::nullopt;
    // The limit itself still counts: a reading taken at 10.0 s gives a rate at 15.0 s and none at
    // 15.1 s.
    if (ageSeconds > kFreshSeconds) return std::nullopt;
    return reading->bpm;
}

std::optional<int> HeartRateLink::Bpm() const {
    if (!connected_) return std::nullopt;
    return CurrentBpm(last_, Now() - lastReadingAt_);
}

std::string HeartRateLink::StrapName() const {
    return connected_ && link_ ? link_->DeviceName() : std::string();
}

void HeartRateLink::Update() {
    if (instance != this) return;
    // The link is obtained in the first frame rather than at start, after the trainer's link
    // service has taken the shared link: the trainer's stays the process's first link.
    if (!link_) {
        // lastAttempt_ starts far in the past, so the first frame passes at once; after a failed
        // Open the next try waits kRetrySeconds.
        if (Now() - lastAttempt_ >= kRetrySeconds) Open();
        return;
    }
    // A search that could not start is tried again; one that runs ends in a scan result.
    if (!connected_ && !scanning_ && !link_->IsConnecting() &&
        Now() - lastAttempt_ >= kRetrySeconds) {
        Search();
    }
}

bool HeartRateLink::Open() {
    lastAttempt_ = Now();
    // Every link of the package speaks Low-Energy GATT in the game; this one must too.
    BluetoothLink::SetLowEnergyMode(true);
    try {
        // When Create throws, link_ stays null, which is what makes Update come back to Open.
        link_ = &BluetoothLink::Create();
    } catch (const std::exception& e) {
        Log::Warning("heart rate link: " + std::string(e.what()));
        return false;
    }
    // The slot order matters: RemoveHandlers pairs each index with the same event. The handlers
    // are added before Search so that they are in place for its result.
    handlers_[0] = link_->ScanEnded.Add(
        [this](BluetoothLink& l, const std::vector<NearbyDevice>& d) { OnScanEnded(l, d); });
    handlers_[1] = link_->Connected.Add([this](BluetoothLink& l) { OnConnected(l); });
    handlers_[2] = link_->ConnectionFailed.Add([this](BluetoothLink& l) { OnConnectionFailed(l); });
    handlers_[3] = link_->CharacteristicChanged.Add(
        [this](BluetoothLink& l, const std::vector<std::uint8_t>& v,
               const GattCharacteristicRef& c) { OnCharacteristicChanged(l, v, c); });
    Search();
    return true;
}

void HeartRateLink::Search() {
    lastAttempt_ = Now();
    // True holds Update back until OnScanEnded clears it; false lets Update try again after
    // kRetrySeconds.
    scanning_ = link_->Scan();
}

void HeartRateLink::OnScanEnded(BluetoothLink& link, const std::vector<NearbyDevice>& devices) {
    scanning_ = false;
    if (link.IsConnected() || link.IsConnecting()) return;
    // The first listed name a scan found, in the list's order of preference.
    for (const std::string& name : StrapNames()) {
        // The outer loop runs over the names, so the list's order wins over the scan's: with names
        // A, B and devices found as B, A, it picks A.
        const bool found = std::any_of(devices.begin(), devices.end(),
                                       [&](const NearbyDevice& d) { return d.name == name; });
        if (!found) continue;
        try {
            link.SetDeviceName(name);
            link.Connect();
            return;
        } catch (const std::exception& e) {
            Log::Warning("heart rate link: " + std::string(e.what()));
            // A throw ends the pass without trying later names; a new scan starts instead.
            break;
        }
    }
    Search();
}

void HeartRateLink::OnConnected(BluetoothLink& link) {
    connected_ = true;
    // A reading from an earlier connection must not pass as this one's.
    last_.reset();
    Log::Info("heart rate link: connected to " + link.DeviceName());
    link.Subscribe(
        GattCharacteristicRef(FitnessUuids::kHeartRateMeasurement, FitnessUuids::kHeartRate));
}

void HeartRateLink::OnConnectionFailed(BluetoothLink& link) {
    // A failed attempt and a lost strap both arrive here; connected_, read before it is cleared,
    // tells them apart.
    if (connected_) Log::Warning("heart rate link: lost " + link.DeviceName() + ", searching");
    connected_ = false;
    last_.reset();
    Search();
}

void HeartRateLink::OnCharacteristicChanged(BluetoothLink&, const std::vector<std::uint8_t>& value,
                                            const GattCharacteristicRef& characteristic) {
    if (UuidKey(characteristic.uuid) != measurementKey_) return;
    const Decoded<HeartRateMeasurement> decoded = DecodeHeartRateMeasurement(value);
    if (!decoded) {
        // The reading before stays, and ages as if nothing had arrived.
        Log::Warning("heart rate link: " +
                     ShortValueText(kHeartRateMeasurementName, decoded.refused));
        return;
    }
    last_ = decoded.value;
    // Stamped only for a decoded reading, so refused values cannot keep an old rate fresh.
    lastReadingAt_ = Now();
}

void HeartRateLink::RemoveHandlers() {
    if (!link_) return;
    link_->ScanEnded.Remove(handlers_[0]);
    link_->Connected.Remove(handlers_[1]);
    link_->ConnectionFailed.Remove(handlers_[2]);
    link_->CharacteristicChanged.Remove(handlers_[3]);
}

void HeartRateLink::OnDestroy() {
    if (instance != this) return;
    // Removed before Disconnect, so an event it raises cannot reach OnConnectionFailed and start
    // another search.
    RemoveHandlers();
    if (link_) link_->Disconnect();
    link_ = nullptr;
    instance = nullptr;
}

}  // namespace Tarnivo
