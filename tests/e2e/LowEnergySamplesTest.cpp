// The Low-Energy samples BLE and BLEServicesManager: each run headless in its own scene against
// the virtual "raspberrypi" board and "HC-08" module, read from the trace's log lines, links and
// writes; and in-process on the real engine for what the virtual devices never do by themselves
// (a missing service, chosen bytes, a reconnection made by another user of the shared link).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/TraceRows.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/Radio.h"
#include "platform/bluetooth/peers/PeerScript.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "platform/scene/Engine.h"
#include "samples/BLE.h"
#include "samples/BLEServicesManager.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

constexpr double kDt = 1.0 / 60;
constexpr const char* kLed = "19B10001-E8F2-537E-4F6C-D104768A1214";

// The info lines the sample logged: the permission service's own lines left out.
std::vector<std::string> SampleLines(const std::vector<LogLine>& lines, double from = 0,
                                     double to = 1e9) {
    std::vector<std::string> out;
    for (const LogLine& l : lines) {
        if (l.t < from - 1e-9 || l.t >= to - 1e-9) continue;
        if (l.text.rfind("Permission ", 0) == 0 || l.text.rfind("Allow ", 0) == 0) continue;
        if (l.text.rfind("scene picker", 0) == 0) continue;
        out.push_back(l.level == "info" ? l.text : l.level + " " + l.text);
    }
    return out;
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l == text;
    return n;
}

bool LinkConnected(const json& row, const std::string& name) {
    for (const json& l : row["ble"]["links"]) {
        if (l["name"] == name && l["connected"].get<bool>()) return true;
    }
    return false;
}

// Game times at which the named link went from not connected to connected.
std::vector<double> Connections(const std::vector<json>& rows, const std::string& name) {
    std::vector<double> out;
    bool was = false;
    for (const json& r : rows) {
        const bool is = LinkConnected(r, name);
        if (is && !was) out.push_back(r["t"]);
        was = is;
    }
    return out;
}

struct Write {
    double t;
    std::string uuid, hex;
};

std::vector<Write> WritesTo(const std::vector<json>& rows, const std::string& device) {
    std::vector<Write> out;
    for (const json& r : rows) {
        for (const json& w : r["ble"]["writes"]) {
            if (w["device"] == device) out.push_back({r["t"], w["uuid"], w["hex"]});
        }
    }
    return out;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- BLE, headless ----

TEST(BLESample, ConnectedItLogsTheGattTableThenEveryValueNotifiedOnFFA1) {
    SceneRun run = RunScene("BLE", SampleRide("BLE-session.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    // Scan 0 to 1 s, connected 0.2 s later; the board notifies "pi N" once a second from then.
    EXPECT_EQ(
        SampleLines(LogLines(run.rows)),
        (std::vector<std::string>{
            "Service : [FFA0]", "Characteristic : [FFA1]",
            "Update valud for characteristic [FFA1] of service [FFA0]", "New value : [pi 1]",
            "Update valud for characteristic [FFA1] of service [FFA0]", "New value : [pi 2]"}));
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(run.rows.back()["texts"]["status"], "New value : [pi 2]");
    EXPECT_TRUE(Logged(run.rows, "info",
                       "Permission android.permission.ACCESS_COARSE_LOCATION requested: granted"));
}

struct ScanLoopCase {
    const char* ride;
    double connectedAt;               // the first scan that sees the board ends 0.2 s before
    std::vector<std::string> before;  // what is logged before that
};

TEST(BLESample, ScansAgainAtOnceWhileTheBoardIsNotPairedAndAfterEachFailedConnection) {
    const std::vector<ScanLoopCase> cases{
        {"BLE-session.json", 1.2, {}},
        // Absent until 4.5 s: the scans ending at 1, 2, 3 and 4 s each start the next at once.
        {"BLE-unpaired.json", 5.2, {}},
        // Refusing until 2.5 s: connect at 1.0 fails at 1.2, the scan then ends at 2.2 and its
        // connect fails at 2.4, the scan after ends at 3.4.
        {"BLE-refused.json", 3.6, {"Connection failed", "Connection failed"}},
    };
    for (const ScanLoopCase& c : cases) {
        SCOPED_TRACE(c.ride);
        SceneRun run = RunScene("BLE", SampleRide(c.ride));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        const std::vector<double> connected = Connections(run.rows, "raspberrypi");
        ASSERT_EQ(connected.size(), 1u);
        // Each chained scan may start a frame after the one before ended.
        EXPECT_NEAR(connected[0], c.connectedAt, 4 * kDt);
        const std::vector<LogLine> lines = LogLines(run.rows);
        EXPECT_EQ(SampleLines(lines, 0, connected[0]), c.before);
        EXPECT_EQ(SampleLines(lines, connected[0], connected[0] + kDt / 2),
                  (std::vector<std::string>{"Service : [FFA0]", "Characteristic : [FFA1]"}));
    }
}

// ---- Both: a scan that cannot start, or no link while Bluetooth is off ----

struct NoScanCase {
    const char* name;
    const char* scene;  // opened first ("Scenes": the picker, which the ride clicks on)
    const char* ride;
    const char* device;
    std::string said;  // "level text", logged once for the whole spell
    double saidAt;
    double connectedAt;
};

void PrintTo(const NoScanCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr const char* kBLENoScan =
    "warning Cannot scan for raspberrypi (Bluetooth off or scans refused), trying again each "
    "second";
constexpr const char* kManagerNoScan =
    "warning Cannot scan (Bluetooth off or scans refused), trying again each second";

class NoScan : public ::testing::TestWithParam<NoScanCase> {};

// Tried again each second until it gets through, then on as ever; the label says what holds it
// up meanwhile, never that it scans.
TEST_P(NoScan, IsSaidOnceAndTriedAgainEachSecondUntilTheSampleConnects) {
    const NoScanCase& c = GetParam();
    SceneRun run = RunScene(c.scene, SampleRide(c.ride), {"--dt", "0.1"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    std::vector<std::string> failures;
    for (const LogLine& l : LogLines(run.rows)) {
        if (l.level == "info") continue;
        failures.push_back(l.level + " " + l.text);
        EXPECT_NEAR(l.t, c.saidAt, 1e-6) << failures.back();
    }
    EXPECT_EQ(failures, std::vector<std::string>{c.said});
    const json& waiting = run.rows[FirstRowAt(run.rows, c.saidAt + 0.5)];
    EXPECT_EQ(c.said.substr(c.said.find(' ') + 1), waiting["texts"]["status"]);
    const std::vector<double> connected = Connections(run.rows, c.device);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_NEAR(connected[0], c.connectedAt, 0.15);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoScan,
    ::testing::Values(
        // Refused until 2 s: tried at 1 and 2 s; the scan from 2 s finds the board at 3 s.
        NoScanCase{"BLERefusedScans", "BLE", "LowEnergy-scan-refused.json", "raspberrypi",
                   kBLENoScan, 0.1, 3.2},
        // The first scan is cut off empty at 1 s; the one after is refused until 1.5 s.
        NoScanCase{"BLEAdapterOff", "BLE", "LowEnergy-adapter-off.json", "raspberrypi", kBLENoScan,
                   1.0, 3.2},
        NoScanCase{"BLEOpenedWithTheAdapterOff", "Scenes", "BLE-adapter-off-at-creation.json",
                   "raspberrypi", "error Bluetooth is not enabled", 0.3, 3.4},
        NoScanCase{"BLEServicesManagerRefusedScans", "BLEServicesManager",
                   "LowEnergy-scan-refused.json", "HC-08", kManagerNoScan, 0.1, 3.2},
        NoScanCase{"BLEServicesManagerAdapterOff", "BLEServicesManager",
                   "LowEnergy-adapter-off.json", "HC-08", kManagerNoScan, 1.0, 3.2},
        NoScanCase{"BLEServicesManagerOpenedWithTheAdapterOff", "Scenes",
                   "BLEServicesManager-adapter-off-at-creation.json", "HC-08",
                   "error Bluetooth is not enabled", 0.3, 3.4}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- In process: a radio whose devices lack what a test hides, and notify what it says ----

// Forwards everything to the sim radio over the standard virtual devices, except that the named
// device lacks one service or characteristic (its table leaves it out and requests naming it
// come back not found), and values queued by the test are notified on the link's subscription.
// Its reports go out from Advance, as the sim radio's do.
class RiggedRadio final : public Radio {
  public:
    std::string device;                // the device whose table is cut
    std::string hiddenService;         // a service it lacks ...
    std::string hiddenCharacteristic;  // ... or one characteristic of that service

    RiggedRadio() : sim_(SimWorld()) {}

    // The value, notified in the next Advance on each subscription to this characteristic.
    void Notify(const std::string& characteristic, std::vector<std::uint8_t> value) {
        notifications_.push_back({characteristic, std::move(value)});
    }

    std::string Kind() const override { return "sim"; }
    bool Enabled() const override { return sim().Enabled(); }
    void SetEnabled(bool on) override { sim().SetEnabled(on); }
    std::vector<NearbyDevice> PairedDevices() const override { return sim().PairedDevices(); }
    bool StartScan(int id, bool le) override { return sim().StartScan(id, le); }
    void Connect(int id, const std::string& name, bool le) override {
        names_[id] = name;
        sim().Connect(id, name, le);
    }
    void Disconnect(int id) override { sim().Disconnect(id); }
    void SendSerial(int id, std::vector<std::uint8_t> b) override { sim().SendSerial(id, b); }
    void Subscribe(int id, const GattCharacteristicRef& ref) override {
        if (Missing(id, ref)) return;
        subscriptions_.push_back({id, ref});
        sim().Subscribe(id, ref);
    }
    void SubscribeService(int id, const GattServiceRef& s) override {
        sim().SubscribeService(id, s);
    }
    void Write(int id, const GattCharacteristicRef& ref, std::vector<std::uint8_t> b) override {
        if (!Missing(id, ref)) sim().Write(id, ref, std::move(b));
    }
    void Read(int id, const GattCharacteristicRef& ref) override {
        if (!Missing(id, ref)) sim().Read(id, ref);
    }
    std::vector<GattServiceRef> Services(int id) const override {
        std::vector<GattServiceRef> out;
        for (GattServiceRef s : sim().Services(id)) {
            if (!Cut(id) || !SameUuid(s.uuid, hiddenService)) {
                out.push_back(std::move(s));
                continue;
            }
            if (hiddenCharacteristic.empty()) continue;
            std::erase_if(s.characteristics, [&](const GattCharacteristicRef& c) {
                return SameUuid(c.uuid, hiddenCharacteristic);
            });
            out.push_back(std::move(s));
        }
        return out;
    }
    void Advance(double t) override {
        sim().Advance(t);
        for (auto& report : reports_) report();
        reports_.clear();
        for (const auto& [characteristic, value] : notifications_) {
            for (const auto& [id, ref] : subscriptions_) {
                if (SameUuid(ref.uuid, characteristic))
                    Events()->CharacteristicChanged(id, ref, value);
            }
        }
        notifications_.clear();
    }
    void SetAsyncDelivery(bool on) override { sim().SetAsyncDelivery(on); }

  private:
    SimRadio& sim() const {
        if (!attached_) {
            sim_.Attach(*Events());
            attached_ = true;
        }
        return sim_;
    }
    bool Cut(int id) const {
        auto it = names_.find(id);
        return it != names_.end() && it->second == device;
    }
    // Queues the not-found report for a request that names what the device lacks.
    bool Missing(int id, const GattCharacteristicRef& ref) {
        if (!Cut(id) || !SameUuid(ref.serviceUuid, hiddenService)) return false;
        if (hiddenCharacteristic.empty()) {
            reports_.push_back(
                [this, id, s = ref.serviceUuid] { Events()->ServiceNotFound(id, s); });
            return true;
        }
        if (!SameUuid(ref.uuid, hiddenCharacteristic)) return false;
        reports_.push_back(
            [this, id, ref] { Events()->CharacteristicNotFound(id, ref.serviceUuid, ref.uuid); });
        return true;
    }

    mutable SimRadio sim_;
    mutable bool attached_ = false;
    std::map<int, std::string> names_;
    std::vector<std::pair<int, GattCharacteristicRef>> subscriptions_;
    std::vector<std::function<void()>> reports_;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> notifications_;
};

// A sample scene on the real engine at 60 frames a second, on the rigged radio.
class InProcess {
  public:
    explicit InProcess(const char* peers = "{}") {
        BluetoothLink::ResetForTesting();
        auto problem = ConfigurePeersFromScript(nullptr, json::parse(peers), SimWorld());
        EXPECT_FALSE(problem) << *problem;
        auto radio = std::make_unique<RiggedRadio>();
        radio_ = radio.get();
        BluetoothLink::InstallRadio(std::move(radio));
        engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(kDt));
        engine_->SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });
    }
    ~InProcess() {
        engine_.reset();
        BluetoothLink::ResetForTesting();
    }

    RiggedRadio& radio() { return *radio_; }
    Engine& engine() { return *engine_; }
    LogCapture& log() { return log_; }

    void Load(const char* scene) { ASSERT_TRUE(engine_->LoadSceneNow(scene)); }
    template <class T>
    T& Sample(const char* object) {
        GameObject* go = engine_->Find(object);
        EXPECT_NE(go, nullptr);
        return *go->GetComponent<T>();
    }
    // Runs frames until game time t, collecting the trace's writes to `device`.
    void RunUntil(double t, const std::string& device = "") {
        while (engine_->time().time() < t - 1e-9) {
            engine_->Step();
            const json ble = json::parse(BluetoothLink::TraceJson());
            for (const json& w : ble["writes"]) {
                if (w["device"] == device) {
                    writes.push_back({engine_->time().time(), w["uuid"], w["hex"]});
                }
            }
        }
    }
    std::vector<std::string> Infos() {
        std::vector<std::string> out;
        for (const auto& l : log_.Take()) {
            if (l.text.rfind("Permission ", 0) == 0) continue;
            out.push_back(l.level == LogLevel::Info ? l.text : "warning/error " + l.text);
        }
        return out;
    }

    std::vector<Write> writes;

  private:
    LogCapture log_;
    RiggedRadio* radio_ = nullptr;
    std::unique_ptr<Engine> engine_;
};

struct MissingCase {
    const char* name;
    const char* hiddenService;
    const char* hiddenCharacteristic;
    std::vector<std::string> expected;  // logged once connected, in order
};

TEST(BLESampleInProcess, AMissingServiceOrCharacteristicIsLoggedWithItsUuidsInTheirBrackets) {
    const std::vector<MissingCase> cases{
        {"no FFA0", "FFA0", "", {"Service [FFA0] not found"}},
        {"FFA0 without FFA1",
         "FFA0",
         "FFA1",
         {"Service : [FFA0]", "Characteristic [FFA1] of service [FFA0] not found"}},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        InProcess run;
        run.radio().device = "raspberrypi";
        run.radio().hiddenService = c.hiddenService;
        run.radio().hiddenCharacteristic = c.hiddenCharacteristic;
        run.Load("BLE");
        run.RunUntil(4.0);  // connected at 1.2; the board would have notified three times
        EXPECT_EQ(run.Infos(), c.expected);
        EXPECT_TRUE(run.Sample<BLE>("BLE").helper->IsConnected());
    }
}

struct ValueCase {
    std::vector<std::uint8_t> value;
    std::string shown;
};

TEST(BLESampleInProcess, ANotifiedValueIsLoggedAsItsAsciiTextAfterTheUpdateLine) {
    const std::vector<ValueCase> cases{
        {{0x61, 0x62, 0x63}, "abc"},
        {{}, ""},
        {{0x68, 0x69, 0xC3, 0xA9}, "hi??"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.shown);
        InProcess run;
        run.Load("BLE");
        run.RunUntil(1.5);
        (void)run.Infos();
        run.radio().Notify("FFA1", c.value);
        run.RunUntil(1.6);  // before the board's own "pi 1" at 2.2
        EXPECT_EQ(run.Infos(), (std::vector<std::string>{
                                   "Update valud for characteristic [FFA1] of service [FFA0]",
                                   "New value : [" + c.shown + "]"}));
    }
}

TEST(BLESampleInProcess, WriteSendsTheTextsAsciiBytesToFFA1) {
    InProcess run;
    run.Load("BLE");
    run.RunUntil(1.5, "raspberrypi");
    run.Sample<BLE>("BLE").Write("abc");
    run.RunUntil(1.6, "raspberrypi");
    ASSERT_EQ(run.writes.size(), 1u);
    EXPECT_EQ(run.writes[0].uuid, "FFA1");
    EXPECT_EQ(run.writes[0].hex, "616263");
    auto* board = SimWorld().FindAs<PiBoard>("raspberrypi");
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->Written(), std::vector<std::string>{"abc"});
}

TEST(BLESampleInProcess, DestroyedItLeavesTheSharedLinkWithoutItsHandlersAndDisconnected) {
    InProcess run;
    run.Load("BLE");
    run.RunUntil(1.5);
    BluetoothLink& link = BluetoothLink::Shared();
    ASSERT_TRUE(link.IsConnected());
    run.engine().LoadSceneNow("empty", [](Scene&) {});
    EXPECT_FALSE(link.IsConnected());
    (void)run.Infos();
    ASSERT_TRUE(link.Scan());
    run.RunUntil(3.0);
    EXPECT_EQ(run.Infos(), std::vector<std::string>{});
}

// ---- BLEServicesManager, headless ----

// What the connected handler logs for the virtual HC-08's GATT table.
std::vector<std::string> Hc08Table() {
    return {"Service : ffe0",
            "ffe1",
            "Service : 19B10000-E8F2-537E-4F6C-D104768A1214",
            "19B10001-E8F2-537E-4F6C-D104768A1214",
            "Service : 180A",
            "2A24"};
}

const std::vector<std::string> kAllDevices{"Elliptical",           "HC-08",   "raspberrypi",
                                           "HUAWEI Y7 Prime 2018", "ChatPad", "Kelmo Tab",
                                           "Lab Terminal"};

TEST(BLEServicesManagerSample,
     AllGrantedAtCreationItSetsUpConnectsAndWritesTheLedEveryFiveSeconds) {
    SceneRun run = RunScene("BLEServicesManager", SampleRide("BLEServicesManager-session.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<double> connected = Connections(run.rows, "HC-08");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_NEAR(connected[0], 1.2, 2 * kDt);

    const std::vector<LogLine> lines = LogLines(run.rows);
    std::vector<std::string> opening{"HI", "FOund " + std::to_string(kAllDevices.size())};
    opening = Concat(Concat(opening, kAllDevices), {"Connecting"});
    EXPECT_EQ(SampleLines(lines, 0, connected[0]), opening);
    EXPECT_EQ(SampleLines(lines, connected[0], connected[0] + kDt / 2),
              Concat(Hc08Table(), {"Connected"}));
    // "HC-08 1\n" a second after connecting: the characteristic, then "H" as a number.
    EXPECT_EQ(SampleLines(lines, connected[0] + 0.5, connected[0] + 1.5),
              (std::vector<std::string>{"ffe1", "72"}));

    // Connected from 1.2 to 13.2 s: writes after 5 and 10 s of it, none after the drop.
    const std::vector<Write> writes = WritesTo(run.rows, "HC-08");
    ASSERT_EQ(writes.size(), 2u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].uuid, kLed);
        EXPECT_EQ(writes[i].hex, "31323334");
        EXPECT_NEAR(writes[i].t, connected[0] + 5.0 * double(i + 1), 2 * kDt) << "write " << i;
    }
    EXPECT_EQ(Count(SampleLines(lines), "Sending"), 2u);
    // The drop is only logged: no scan follows, so nothing more.
    const std::vector<std::string> after = SampleLines(lines, 13.0);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "Connection failed");
    EXPECT_EQ(Count(after, "Connection failed"), 1u);
    for (const auto& l : after) EXPECT_NE(l.rfind("FOund", 0), 0u) << l;
    EXPECT_EQ(run.rows.back()["texts"]["status"], "Connection failed");
}

struct PermissionCase {
    const char* ride;
    std::vector<std::string> answers;  // the callbacks' lines, one per permission
    bool setUp;
};

TEST(BLEServicesManagerSample, ItSetsUpOnceOnTheFirstGrantAndNotAtAllWhenEveryPermissionIsDenied) {
    const std::vector<PermissionCase> cases{
        {"BLEServicesManager-granted.json",
         {"android.permission.BLUETOOTH_SCAN PermissionCallbacks_PermissionGranted",
          "android.permission.BLUETOOTH_ADVERTISE PermissionCallbacks_PermissionGranted",
          "android.permission.BLUETOOTH_CONNECT PermissionCallbacks_PermissionGranted"},
         true},
        {"BLEServicesManager-denied.json",
         {"android.permission.BLUETOOTH_SCAN PermissionCallbacks_PermissionDenied",
          "android.permission.BLUETOOTH_ADVERTISE PermissionDeniedAndDontAskAgain",
          "android.permission.BLUETOOTH_CONNECT PermissionCallbacks_PermissionDenied"},
         false},
    };
    for (const PermissionCase& c : cases) {
        SCOPED_TRACE(c.ride);
        SceneRun run = RunScene("BLEServicesManager", SampleRide(c.ride));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        const std::vector<std::string> lines = SampleLines(LogLines(run.rows));
        std::vector<std::string> answers;
        for (const auto& l : lines) {
            if (l.rfind("android.permission.", 0) == 0) answers.push_back(l);
        }
        EXPECT_EQ(answers, c.answers);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.answers[0]) << "nothing before the first answer";
        EXPECT_EQ(Count(lines, "HI"), c.setUp ? 1u : 0u);
        EXPECT_EQ(Count(lines, "FOund " + std::to_string(kAllDevices.size())), c.setUp ? 1u : 0u);
        EXPECT_EQ(Connections(run.rows, "HC-08").size(), c.setUp ? 1u : 0u);
        if (!c.setUp) {
            EXPECT_EQ(lines, c.answers);
            EXPECT_TRUE(run.rows.back()["ble"]["links"].empty()) << "no link was obtained";
        }
    }
}

struct ScanCase {
    const char* ride;
    std::vector<std::string> beforeConnected;
    double connectedAt;  // -1: never
};

TEST(BLEServicesManagerSample, AnEmptyScanScansAgainAndAnyOtherConnectsToHc08ByName) {
    std::vector<std::string> withoutHc08;
    for (const auto& d : kAllDevices) {
        if (d != "HC-08") withoutHc08.push_back(d);
    }
    const std::vector<ScanCase> cases{
        // Nothing in range until 2.5 s: two empty scans, no connect attempt, then the third.
        {"BLEServicesManager-empty.json",
         Concat(Concat({"HI", "FOund 0", "FOund 0", "FOund 7"}, kAllDevices), {"Connecting"}), 3.2},
        // HC-08 is not among the devices found, and is connected to all the same.
        {"BLEServicesManager-no-hc08.json",
         Concat(Concat({"HI", "FOund 6"}, withoutHc08), {"Connecting"}), 1.2},
        // A refused attempt is logged and nothing more: no scan follows it.
        {"BLEServicesManager-refused.json",
         Concat(Concat({"HI", "FOund 7"}, kAllDevices), {"Connecting", "Connection failed"}), -1},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.ride);
        SceneRun run = RunScene("BLEServicesManager", SampleRide(c.ride));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        const std::vector<double> connected = Connections(run.rows, "HC-08");
        const std::vector<LogLine> lines = LogLines(run.rows);
        if (c.connectedAt < 0) {
            EXPECT_TRUE(connected.empty());
            EXPECT_EQ(SampleLines(lines), c.beforeConnected);
            continue;
        }
        ASSERT_EQ(connected.size(), 1u);
        EXPECT_NEAR(connected[0], c.connectedAt, 3 * kDt);
        EXPECT_EQ(SampleLines(lines, 0, connected[0]), c.beforeConnected);
    }
}

TEST(BLEServicesManagerSample, LeftForTheListItHearsNothingMoreOfTheSharedLink) {
    // Opened from the picker and connected, left at 3 s, then BLE on the same shared link.
    SceneRun run = RunScene("Scenes", SampleRide("BLEServicesManager-picker.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<LogLine> lines = LogLines(run.rows);
    EXPECT_EQ(Connections(run.rows, "HC-08").size(), 1u);
    EXPECT_EQ(
        SampleLines(lines, 3.1),
        (std::vector<std::string>{
            "Service : [FFA0]", "Characteristic : [FFA1]",
            "Update valud for characteristic [FFA1] of service [FFA0]", "New value : [pi 1]",
            "Update valud for characteristic [FFA1] of service [FFA0]", "New value : [pi 2]"}));
}

TEST(BLEServicesManagerSample, ANotifiedValueIsLoggedAsItsCharacteristicThenItsFirstByte) {
    // HC-08 notifies 41, 41 42, ff, 00 and an empty value on "ffe1" from 1.5 s, once connected
    // and before its own first line at 2.2 s.
    SceneRun run = RunScene("BLEServicesManager", SampleRide("BLEServicesManager-notifies.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<std::pair<double, std::string>> cases{
        {1.5, "65"}, {1.6, "65"}, {1.7, "255"}, {1.8, "0"}, {1.9, "empty"}};
    const std::vector<LogLine> lines = LogLines(run.rows);
    for (const auto& [t, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(SampleLines(lines, t, t + 0.1), (std::vector<std::string>{"ffe1", shown}));
    }
}

// ---- BLEServicesManager, in process ----

TEST(BLEServicesManagerInProcess, AReconnectionFinishesTheFiveSecondsUnderWay) {
    // Connected at 1.2, written at 6.2; HC-08 leaves at 8.2 with 2 s counted and is back at 9.
    InProcess run(R"({"HC-08": {"present": [[0, true], [8.2, false], [9.0, true]]}})");
    run.Load("BLEServicesManager");
    auto& sample = run.Sample<BLEServicesManager>("BLEServicesManager");
    run.RunUntil(8.5, "HC-08");
    ASSERT_EQ(run.writes.size(), 1u);
    EXPECT_NEAR(run.writes[0].t, 6.2, 2 * kDt);
    ASSERT_NE(sample.bluetoothLink, nullptr);
    EXPECT_FALSE(sample.bluetoothLink->IsConnected());
    EXPECT_NEAR(sample.timer, 2.0, 2 * kDt);
    run.RunUntil(10.0, "HC-08");
    EXPECT_NEAR(sample.timer, 2.0, 2 * kDt) << "kept while the link is down";

    // Another user of the shared link connects it again; 3 s more make the period.
    sample.bluetoothLink->Connect();
    run.RunUntil(17.0, "HC-08");
    ASSERT_EQ(run.writes.size(), 2u);
    EXPECT_NEAR(run.writes[1].t, 10.2 + 3.0, 3 * kDt);
    EXPECT_EQ(run.writes[1].uuid, kLed);
    EXPECT_EQ(run.writes[1].hex, "31323334");
}

}  // namespace
}  // namespace Tarnivo::Testing
