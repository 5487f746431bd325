// The ride script's "trainer", "peers" and "radio" sections, applied to the virtual devices and the
// local adapter and seen through a link: appear, vanish, refuse, drop, adapter off and on, scans
// refused, a board kept unpaired, scripted heart rates and notified values (an empty one too);
// and the error texts for bad entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/bluetooth/LinkFixture.h"
#include "platform/bluetooth/peers/PeerScript.h"

namespace Tarnivo {
namespace {

using nlohmann::json;

// Feeds JSON fragments of the ride script to the script parser and checks what the virtual devices
// or a link then do. A fragment is applied at time zero, before a link connects or scans, and Run
// and Frame then move the simulated clock past the timeline entries. Some tests ask the world's
// objects directly for a value at a time, while others attach an EventLog and compare the exact
// order of events. The parameterized suite at the end feeds bad fragments and compares the
// returned error text word for word.
class PeerScript : public LinkFixture {
  protected:
    // Both sections are always handed over, so a test that needs only one passes "null" for the
    // other, which counts as nothing to configure. The result is empty on success and otherwise
    // holds the error text, which is why callers compare with std::nullopt.
    std::optional<std::string> Apply(const char* trainer, const char* peers) {
        return ConfigurePeersFromScript(json::parse(trainer), json::parse(peers), World());
    }
    // The radio section acts on the link class's one local adapter, not on the world, so it
    // affects links to whichever device.
    std::optional<std::string> ApplyRadio(const char* radio) {
        return ConfigureAdapterFromScript(json::parse(radio), BluetoothLink::LocalAdapter());
    }
};

// Presence has two edges here: the trainer exists from 1.0 s up to, but not including, 4.0 s. The
// first half asks the box for values at chosen times without moving the clock; the second half
// lives through the same timeline over a link.
TEST_F(PeerScript, TrainerTimelinesDriveSpeedBatteryRateAndPresence) {
    ASSERT_EQ(Apply(R"({"present": [[0, false], [1.0, true], [4.0, false]],
                        "speed": [[0, 0], [2.0, 25]], "battery": [[0, 85], [3.0, 0]],
                        "notify_hz": 20})",
                    "null"),
              std::nullopt);
    TrainerBox& box = World().Trainer();
    EXPECT_FALSE(box.PresentAt(0.5));
    EXPECT_TRUE(box.PresentAt(1.0));
    // An entry holds from exactly its own time until the next one: at 1.99 s the entry [0, 0]
    // still counts, at 2.0 s [2.0, 25] has taken over. After the last entry its value stays, as
    // the battery shows at 3.5 s.
    EXPECT_EQ(box.SpeedAt(1.99), 0);
    EXPECT_EQ(box.SpeedAt(2.0), 25);
    EXPECT_EQ(box.Battery().At(3.5), 0);
    EXPECT_DOUBLE_EQ(box.NotifyHz(), 20);

    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Shared("Elliptical");
    EventLog log(link);
    link.Connect();
    Run(0.5);
    EXPECT_EQ(log.lines, std::vector<std::string>{"failed"}) << "absent at first";
    Run(0.5);
    // The clock stands at 1.0 s, the first moment the trainer is present. The failed attempt is
    // not repeated by the link, so a second call is needed. Running 3.0 s more ends exactly on the
    // 4.0 s entry, and the lost connection is logged as "failed", just like a refused attempt.
    link.Connect();
    Run(3.0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"failed", "connected", "failed"}))
        << "connected at 1 s, dropped at 4 s";
}

// A setting may be a plain value, which holds throughout, or a timeline: "paired" is given both
// ways here. Pairing and presence are independent, so a device can be bonded while it is out of
// range.
TEST_F(PeerScript, PeerSettingsMakeDevicesRefusePairAndChangeSignal) {
    ASSERT_EQ(Apply("null", R"({"HC-08": {"fail_connect": [[0, true], [1.0, false]],
                                          "rssi": [[0, -90], [1.0, -40]]},
                               "HC-05": {"paired": false},
                               "raspberrypi": {"paired": [[0, true]], "present": false}})"),
              std::nullopt);
    EXPECT_TRUE(World().Find("HC-08")->FailsConnectAt(0.5));
    EXPECT_FALSE(World().Find("HC-08")->FailsConnectAt(1.0));
    EXPECT_EQ(World().Find("HC-08")->RssiAt(2.0), -40);
    EXPECT_FALSE(BluetoothLink::Shared("HC-05").IsPaired());
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& pi = BluetoothLink::Shared("raspberrypi");
    EXPECT_TRUE(pi.IsPaired()) << "bonded, though out of range";
}

// The name is not among the built-in devices, so "kind": "chat" is what makes the script add one
// instead of reporting an unknown device.
TEST_F(PeerScript, NewChatDevicesAppearInScansWithTheirReplies) {
    ASSERT_EQ(Apply("null", R"({"Bench Rig": {"kind": "chat", "rssi": -33,
                                              "replies": {"hello": "42"}}})"),
              std::nullopt);
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Shared();
    std::vector<NearbyDevice> found;
    link.ScanEnded.Add([&](BluetoothLink&, const auto& d) { found = d; });
    link.Scan();
    // A scan lasts one second, so 1.1 s is enough for ScanEnded to have filled the list. The added
    // device is expected at its end.
    Run(1.1);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().name, "Bench Rig");
    EXPECT_EQ(found.back().rssi, -33);
    link.SetDeviceName("Bench Rig");
    link.SetTerminatorFraming("\n");
    link.Connect();
    Run(0.25);
    // Listening starts only after the connection is up, because StartListening throws on a link
    // that is not connected. The log is attached later still, so it holds the reply alone and no
    // "connected" line.
    link.StartListening();
    EventLog log(link);
    link.SendText("hello");
    Frame();
    EXPECT_EQ(log.lines, std::vector<std::string>{"data 42"});
}

// One connection is up and one attempt is under way when the adapter goes off at 1.0 s; each must
// end with a single "failed". While it is off, Scan answers false, whereas Connect and Shared
// throw. Links obtained earlier can still be asked for their status.
TEST_F(PeerScript, AdapterSwitchedOffEndsConnectionsAndAttemptsUntilSwitchedOnAgain) {
    ASSERT_EQ(ApplyRadio(R"({"adapter": [[1.0, false], [2.0, true]]})"), std::nullopt);
    BluetoothLink& serial = Connected("HC-05", false);
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& pending = BluetoothLink::Create("Elliptical");
    EventLog serialLog(serial), pendingLog(pending);
    // Connecting the board has already used some time, so the run is given as the remainder up to
    // 0.9 s. The Low-Energy attempt started there takes 0.2 s and is therefore still open when the
    // switch comes at 1.0 s.
    Run(0.9 - now_);
    pending.Connect();  // due at 1.1, after the switch
    Run(0.1);
    EXPECT_FALSE(BluetoothLink::IsBluetoothEnabled());
    EXPECT_EQ(serialLog.lines, std::vector<std::string>{"failed"});
    EXPECT_EQ(pendingLog.lines, std::vector<std::string>{"failed"});
    EXPECT_EQ(serial.StatusLine(), "HC-05: not connected (Bluetooth was switched off)");
    EXPECT_FALSE(serial.Scan());
    EXPECT_THROW(serial.Connect(), BluetoothNotEnabled);
    EXPECT_THROW(BluetoothLink::Shared(), BluetoothNotEnabled);
    // This passes 1.1 s, when the pending attempt would have completed, and proves that the
    // cancelled attempt does not report a second time.
    Run(0.5);
    EXPECT_EQ(pendingLog.lines, std::vector<std::string>{"failed"}) << "one outcome per attempt";
    Run(0.5);
    ASSERT_TRUE(BluetoothLink::IsBluetoothEnabled()) << "switched on at 2 s";
    // The adapter coming back does not restore the connection: "connected" appears only after this
    // new call.
    serial.Connect();
    Run(0.25);
    EXPECT_EQ(serialLog.lines, (std::vector<std::string>{"failed", "connected"}));
}

// A plain false acts as one switch, carried out in the first frame and not when the script is
// applied. Because it is spent after that frame, EnableBluetooth wins and the adapter is still on
// a second later.
TEST_F(PeerScript, AdapterOffFromTheStartCanBeSwitchedOnByTheProgram) {
    ASSERT_EQ(ApplyRadio(R"({"adapter": false})"), std::nullopt);
    EXPECT_TRUE(BluetoothLink::IsBluetoothEnabled()) << "switches take effect in the frames";
    Frame();
    EXPECT_FALSE(BluetoothLink::IsBluetoothEnabled());
    BluetoothLink::EnableBluetooth();
    Run(1.0);
    EXPECT_TRUE(BluetoothLink::IsBluetoothEnabled()) << "a switch is not held as a level";
    EXPECT_TRUE(Connected("HC-05", false).IsConnected());
}

// Refusal runs from 0.5 s to 1.5 s. The scan begun at 0 s is accepted and finishes at 1.0 s inside
// that window, since only the start of a scan is checked.
TEST_F(PeerScript, ScansAreRefusedWhileTheTimelineSaysSo) {
    ASSERT_EQ(ApplyRadio(R"({"scan_refused": [[0.5, true], [1.5, false]]})"), std::nullopt);
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Shared("HC-08");
    EventLog log(link);
    ASSERT_TRUE(link.Scan());
    Run(1.0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"scan 7"}) << "a scan already running ends";
    EXPECT_FALSE(link.Scan());
    EXPECT_TRUE(BluetoothLink::IsBluetoothEnabled()) << "refusing scans leaves the adapter on";
    link.Connect();
    // The clock moves from 1.0 s to 1.45 s, so the next Scan is still refused; the 0.05 s after it
    // reach the 1.5 s entry and the same call succeeds.
    Run(0.45);
    EXPECT_TRUE(link.IsConnected()) << "connecting still works";
    link.Disconnect();
    EXPECT_FALSE(link.Scan());
    Run(0.05);
    EXPECT_TRUE(link.Scan());
}

TEST_F(PeerScript, TheBoardIsPairedOnlyOnceAScanFoundItSoAnAbsentBoardKeepsTheRescansGoing) {
    ASSERT_EQ(Apply("null", R"({"raspberrypi": {"present": [[0, false], [2.5, true]]}})"),
              std::nullopt);
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Shared("raspberrypi");
    std::vector<bool> pairedAfterScan;
    // The handler starts the next scan from inside ScanEnded, so the link must already accept a
    // new one at that point. Once the board is paired the chain stops: the 4.0 s run has room for
    // a fourth scan, yet three results are expected.
    link.ScanEnded.Add([&](BluetoothLink& l, const std::vector<NearbyDevice>&) {
        pairedAfterScan.push_back(l.IsPaired());
        if (!l.IsPaired()) l.Scan();
    });
    EXPECT_FALSE(link.IsPaired()) << "present or not, nothing has found it yet";
    ASSERT_TRUE(link.Scan());
    Run(4.0);
    EXPECT_EQ(pairedAfterScan, (std::vector<bool>{false, false, true}))
        << "scans ending at 1 s and 2 s miss it, the one ending at 3 s finds it";
    EXPECT_TRUE(link.IsPaired());
}

// Measurements arrive one second apart counted from the connection at 0.2 s, so at 1.2, 2.2 and
// 3.2 s. These fall before the first entry, between the two, and after the second: the built-in
// rate, 90, then 300, which is 0x012C and is sent low byte first as 2C 01.
TEST_F(PeerScript, TheScriptedHeartRateIsNotifiedInTheStandardMeasurementFormat) {
    ASSERT_EQ(Apply("null", R"({"HUAWEI Y7 Prime 2018": {"heart_rate": [[1.5, 90], [2.5, 300]]}})"),
              std::nullopt);
    BluetoothLink& link = Connected("HUAWEI Y7 Prime 2018", true);  // at 0.2 s
    EventLog log(link);
    link.Subscribe(GattCharacteristicRef("2A37", "180D"));
    Run(3.0);
    ASSERT_EQ(log.values.size(), 3u) << "one measurement a second";
    EXPECT_EQ(log.values[0], (std::vector<std::uint8_t>{
                                 0x00, static_cast<std::uint8_t>(HeartRatePhone::BeatsAt(1.2))}))
        << "the built-in swing before the first entry";
    EXPECT_EQ(log.values[1], (std::vector<std::uint8_t>{0x00, 90})) << "8-bit: flag bit 0 clear";
    EXPECT_EQ(log.values[2], (std::vector<std::uint8_t>{0x01, 0x2C, 0x01}))
        << "above 255: flag bit 0 set, 16-bit little-endian";
}

// Values are written as hex digits, and two entries may share a time: both are delivered, in
// script order, as separate events. An empty string is a real notification without bytes.
TEST_F(PeerScript, ScriptedNotificationsReachTheClientEmptyOnesIncluded) {
    ASSERT_EQ(Apply("null", R"({"HC-08": {"notifies": [[0.1, "41"], [1.4, ""], [1.4, "4243"]]}})"),
              std::nullopt);
    BluetoothLink& link = Connected("HC-08", true);  // at 0.2 s: the first is gone unheard
    EventLog log(link);
    link.Subscribe(GattCharacteristicRef("ffe1", "ffe0"));
    Run(1.5);
    std::vector<std::vector<std::uint8_t>> scripted;
    for (const auto& v : log.values) {
        // The empty check must come first, because back() on an empty vector is undefined. The
        // module's counter lines end in a newline, which none of the scripted values does.
        if (v.empty() || v.back() != '\n') scripted.push_back(v);  // not the module's own lines
    }
    EXPECT_EQ(scripted, (std::vector<std::vector<std::uint8_t>>{{}, {0x42, 0x43}}));
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "changed ffe1"), 3)
        << "the counter line at 1.2 s and the two scripted values";
}

// One faulty script: usually one section holds the mistake and the other is "null". The name
// becomes part of the test's name, so it may hold only letters and digits and must be unique.
struct BadCase {
    const char* name;
    const char* trainer;
    const char* peers;
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class PeerScriptErrors : public PeerScript, public ::testing::WithParamInterface<BadCase> {};

// The whole text is compared, so rewording a message in the parser means changing its case here. A
// script that is wrongly accepted fails too, as an empty result never equals a text.
TEST_P(PeerScriptErrors, NameTheEntryAndTheProblem) {
    const BadCase& c = GetParam();
    EXPECT_EQ(Apply(c.trainer, c.peers), std::optional<std::string>(c.error));
}

// The text starts with the path to the fault: section, device, setting, and a zero-based index
// when the value is a timeline, so a third bad entry reads speed[2]. A plain value has no index,
// as in peers.ChatPad.rssi. Limits can depend on the device: heart_rate goes up to 65535 on the
// phone but to 255 on the cross trainer. "notifies" accepts an empty value, "sends" needs at least
// one byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeerScriptErrors,
    ::testing::Values(
        BadCase{"NotAPair", R"({"speed": [[0, 1], [1, 2], [2]]})", "null",
                "trainer.speed[2]: expected [time, value]"},
        BadCase{"SpeedNotAnInteger", R"({"speed": [[0, 1.5]]})", "null",
                "trainer.speed[0]: expected an integer"},
        BadCase{"SpeedOutOfRange", R"({"speed": [[0, 3000000000]]})", "null",
                "trainer.speed[0]: expected a value from -2147483648 to 2147483647"},
        BadCase{"TimesGoBack", R"({"present": [[2, true], [1, false]]})", "null",
                "trainer.present[1]: times must not decrease"},
        BadCase{"NegativeTime", R"({"battery": [[-1, 5]]})", "null",
                "trainer.battery[0]: time must not be negative"},
        BadCase{"BatteryRange", R"({"battery": [[0, 300]]})", "null",
                "trainer.battery[0]: expected a value from 0 to 255"},
        BadCase{"Rate", R"({"notify_hz": 0})", "null",
                "trainer.notify_hz: expected a rate above 0 and at most 1000 per second"},
        BadCase{"NotifyingNotBool", R"({"notifying": [[0, true], [2.0, 0]]})", "null",
                "trainer.notifying[1]: expected true or false"},
        BadCase{"UnknownTrainerKey", R"({"sped": []})", "null", "trainer.sped: unknown setting"},
        BadCase{"UnknownDevice", "null", R"({"HC-09": {}})",
                "peers.HC-09: no such device (give \"kind\": \"chat\" to add a chat device)"},
        BadCase{"RepliesOnABoard", "null", R"({"HC-05": {"replies": {"a": "b"}}})",
                "peers.HC-05.replies: only a chat device answers with replies"},
        BadCase{"PresentNotBool", "null", R"({"HC-05": {"present": [[0, 1]]}})",
                "peers.HC-05.present[0]: expected true or false"},
        BadCase{"RssiRange", "null", R"({"ChatPad": {"rssi": -200}})",
                "peers.ChatPad.rssi: expected a value from -127 to 20"},
        BadCase{"PeersNotObject", "null", "[1]", "peers: expected an object of device names"},
        BadCase{"HeartRateOnABoard", "null", R"({"HC-08": {"heart_rate": 80}})",
                "peers.HC-08.heart_rate: only \"HUAWEI Y7 Prime 2018\" and \"FTMS Cross Trainer\" "
                "have a heart rate"},
        BadCase{"HeartRateRange", "null",
                R"({"HUAWEI Y7 Prime 2018": {"heart_rate": [[0, 80], [1, 70000]]}})",
                "peers.HUAWEI Y7 Prime 2018.heart_rate[1]: expected a value from 0 to 65535"},
        BadCase{"HeartRateNotANumber", "null",
                R"({"HUAWEI Y7 Prime 2018": {"heart_rate": [[0, "fast"]]}})",
                "peers.HUAWEI Y7 Prime 2018.heart_rate[0]: expected an integer"},
        BadCase{"NotifiesOnTheTrainer", "null", R"({"Elliptical": {"notifies": [[0, ""]]}})",
                "peers.Elliptical.notifies: only \"HC-08\" and the chat devices notify scripted "
                "values"},
        BadCase{"NotifiesOddHex", "null", R"({"HC-08": {"notifies": [[0, "123"]]}})",
                "peers.HC-08.notifies[0]: expected 0 to 4096 bytes as pairs of hex digits"},
        BadCase{"EmptySend", "null", R"({"HC-05": {"sends": [[0, ""]]}})",
                "peers.HC-05.sends[0]: expected 1 to 4096 bytes as pairs of hex digits"},
        BadCase{"ConsoleSpeedOnTheBox", "null", R"({"Elliptical": {"speed_kmh": 10}})",
                "peers.Elliptical.speed_kmh: only \"FTMS Cross Trainer\" has this setting"},
        BadCase{"ConsoleSpeedRange", "null",
                R"({"FTMS Cross Trainer": {"speed_kmh": [[0, 10], [1, 700]]}})",
                "peers.FTMS Cross Trainer.speed_kmh[1]: expected a number from 0 to 655.35"},
        BadCase{"ConsoleSpeedNotANumber", "null",
                R"({"FTMS Cross Trainer": {"speed_kmh": "fast"}})",
                "peers.FTMS Cross Trainer.speed_kmh: expected a number from 0 to 655.35"},
        BadCase{"ConsoleHeartRateRange", "null", R"({"FTMS Cross Trainer": {"heart_rate": 300}})",
                "peers.FTMS Cross Trainer.heart_rate: expected a value from 0 to 255"},
        BadCase{"ConsoleResistanceRange", "null",
                R"({"FTMS Cross Trainer": {"resistance": [[0, 40000]]}})",
                "peers.FTMS Cross Trainer.resistance[0]: expected a value from -32768 to 32767"},
        BadCase{"AnswersControlNotBool", "null",
                R"({"FTMS Cross Trainer": {"answers_control": "no"}})",
                "peers.FTMS Cross Trainer.answers_control: expected true or false"},
        BadCase{"AnswersControlOnTheStrap", "null", R"({"HR Strap": {"answers_control": true}})",
                "peers.HR Strap.answers_control: only \"FTMS Cross Trainer\" has this setting"},
        BadCase{"BpmOnThePhone", "null", R"({"HUAWEI Y7 Prime 2018": {"bpm": 80}})",
                "peers.HUAWEI Y7 Prime 2018.bpm: only \"HR Strap\" has a bpm"},
        BadCase{"BpmRange", "null", R"({"HR Strap": {"bpm": [[0, 80], [2, 256]]}})",
                "peers.HR Strap.bpm[1]: expected a value from 0 to 255"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Tarnivo
