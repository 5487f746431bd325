// The real `tarnivo` on the BlueZ radio, against BlueZ's stand-in (python-dbusmock's bluez5
// template) on a private bus named by TARNIVO_BLUEZ_BUS: a ride from the scan that finds the box
// to the friction 0 written on quit, `auto` taking BlueZ only where a powered adapter answers, and
// `--trainer bluez` refused where none does. The test plays the box: it answers the connection
// as BlueZ would and notifies the speed while connected.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "platform/bluetooth/bluez/BluezBoxSide.h"
#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/bluez/BluezTestBus.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

constexpr const char* kRadioLabel = "Trainer: bluez hci0 (00:01:02:03:04:05)";
constexpr const char* kNoAdapter =
    "no Bluetooth adapter answers on the system bus (BlueZ's org.bluez)";

// The environment of a run whose BlueZ is on the bus at `address` (the harness points every run
// at a bus that is not there).
std::vector<std::string> OnBus(const std::string& address) {
    return {std::string(BluezRadio::kBusVariable) + "=" + address};
}

std::vector<std::uint8_t> Le32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

class BluezRide : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = BluezStandIn::Missing();
        if (!missing.empty()) GTEST_SKIP() << "BlueZ's stand-in cannot run: " << missing;
    }
    void StartBus(bool bluez = true) {
        const std::string why = bus_.Start(bluez);
        ASSERT_EQ(why, "");
    }
    BluezStandIn bus_;
};

// The box is pedalled at this speed.
constexpr std::int32_t kBoxSpeed = 40;

struct BoxCase {
    std::string what;
    std::uint8_t battery;  // the level its battery reads
    std::string menu;      // the menu's status line once the level came
    // How long the box takes to answer a friction write: a real one answers a write request a
    // connection interval or more later, when the game may already be closing.
    double writeAnswerSeconds;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezBoxRide : public BluezRide, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BluezBoxRide, FindsTheBoxByScanRidesOnItsNotificationsReadsTheBatteryAndLeavesItAtRest) {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    const std::string adapter = bus_.AddAdapter();
    BluezCallWatch watch(bus_.Address());
    ScratchDir dir;
    // Play once the box had time to be found and connected; Escape after a few seconds of riding.
    dir.Write("ride.json",
              R"({"input": {"click": [[3.0, "playButton"]], "keys": [[6.5, 6.6, "Escape"]]}})");
    BackgroundTarnivo run({"play", "--headless", "--trainer", "bluez", "--ride", "ride.json",
                           "--trace", "trace.jsonl"},
                          dir, OnBus(bus_.Address()));

    // The box turns up only once the game scans for it.
    ASSERT_TRUE(watch.Await(adapter, "StartDiscovery")) << "the game never scanned";
    const std::string box = bus_.AddBox();
    const std::string speed = bus_.CharacteristicPath(box, BluezBox::kSpeed);
    const std::string battery = bus_.CharacteristicPath(box, BluezBox::kBattery);
    const std::string friction = bus_.CharacteristicPath(box, BluezBox::kFriction);
    AnswerReads(bus_, battery, {GetParam().battery});
    if (GetParam().writeAnswerSeconds > 0)
        AnswerWritesAfter(bus_, friction, GetParam().writeAnswerSeconds);

    // BlueZ connects and resolves the services; the template only says Connected.
    ASSERT_TRUE(watch.Await(box, "Connect")) << "the game never connected to the box";
    bus_.SetProperty(box, BluezNames::kDeviceIface, "Connected", sdbus::Variant(true));
    bus_.ResolveServices(box);
    {
        BluezNotifier notifier(bus_.Address(), speed, [] { return Le32(kBoxSpeed); });
        // Connected until the game lets go of the box (or ends).
        while (!run.Ended() && watch.Count(box, "Disconnect") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        notifier.Stop();
        EXPECT_GT(notifier.Sent(), 20u) << "the ride was shorter than planned";
    }
    const ProgramResult r = run.Wait();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("[info] radio: bluez (as asked)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("paced to real time (the bluez radio answers in real time)"),
              std::string::npos)
        << r.out;

    // What the box was asked, in order: found, connected, speed subscribed, battery read once,
    // and at the end friction 0 (ASCII "0", with the box's answer) before the link let go.
    std::size_t reads = 0, notify = 0, lastFriction = 0, disconnect = 0;
    std::vector<std::uint8_t> lastFrictionBytes;
    std::string frictionType;
    const std::vector<BluezCallWatch::Call> calls = watch.Calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const BluezCallWatch::Call& c = calls[i];
        if (c.path == battery && c.method == "ReadValue") ++reads;
        if (c.path == speed && c.method == "StartNotify") notify = i + 1;
        if (c.path == box && c.method == "Disconnect" && !disconnect) disconnect = i + 1;
        if (c.path == friction && c.method == "WriteValue") {
            lastFriction = i + 1;
            lastFrictionBytes = c.args.at(0).get<std::vector<std::uint8_t>>();
            const auto options = c.args.at(1).get<std::map<std::string, sdbus::Variant>>();
            frictionType = options.count("type") ? options.at("type").get<std::string>() : "";
        }
    }
    EXPECT_GT(notify, 0u) << "the speed was never subscribed";
    EXPECT_EQ(reads, 1u) << "the battery is read once a connection";
    ASSERT_GT(lastFriction, 0u) << "no friction was written";
    EXPECT_EQ(lastFrictionBytes, std::vector<std::uint8_t>{'0'});
    EXPECT_EQ(frictionType, "request");
    ASSERT_GT(disconnect, 0u) << "the game quit without letting go of the box";
    EXPECT_LT(lastFriction, disconnect) << "friction 0 went out after the link was closed";

    // What the game made of it, frame by frame.
    const std::vector<json> rows = Rows(dir.Read("trace.jsonl"));
    ASSERT_GT(rows.size(), 60u);
    EXPECT_TRUE(rows.back()["quit"].get<bool>());
    std::size_t connected = rows.size(), batteryShown = rows.size(), riding = rows.size();
    double smooth = 0, score = 0;
    json wentBack;  // the first frame whose smoothed speed fell
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const json& row = rows[i];
        if (row["link"].is_null() || row["bridge"].is_null()) continue;
        ASSERT_EQ(row["bridge"]["radio"], kRadioLabel) << "frame " << row["frame"];
        if (connected == rows.size() && row["link"]["connectedOn"].get<bool>()) connected = i;
        if (batteryShown == rows.size() && row["link"]["batteryLavelI"] == GetParam().battery)
            batteryShown = i;
        const double s = row["link"]["smoothSpeed"].get<double>();
        if (s < smooth && wentBack.is_null()) wentBack = row["frame"];
        smooth = std::max(smooth, s);
        if (!row["run"].is_null() && row["run"]["game"].get<bool>()) {
            if (riding == rows.size()) riding = i;
            score = row["run"]["score"].get<double>();
        }
    }
    ASSERT_LT(connected, rows.size()) << "the link never connected";
    EXPECT_LT(rows[connected]["t"].get<double>(), 3.0) << "connected too late to play";
    ASSERT_LT(batteryShown, rows.size()) << "the battery level never showed";
    EXPECT_EQ(rows[batteryShown]["link"]["batteryLavel"], std::to_string(GetParam().battery));
    EXPECT_EQ(rows[batteryShown + 1]["bridge"]["menuText"], GetParam().menu);
    // The notified speed, smoothed toward (10 a second), moved the rider once the game began.
    const json& last = rows[rows.size() - 2];
    EXPECT_EQ(last["link"]["speedGet"], kBoxSpeed);
    EXPECT_GT(smooth, 20.0);
    EXPECT_TRUE(wentBack.is_null()) << "the speed fell at frame " << wentBack;
    ASSERT_LT(riding, rows.size()) << "the game never started";
    EXPECT_GT(score, 1.0) << "the rider did not move";
}

INSTANTIATE_TEST_SUITE_P(Table, BluezBoxRide,
                         ::testing::Values(BoxCase{"AnswersAtOnce", 85, "Connected", 0},
                                           BoxCase{"LowBatteryAnswersWritesLate", 1,
                                                   "Battery low plese charge battery", 0.5}),
                         [](const auto& info) { return info.param.what; });

struct AutoCase {
    std::string what;
    bool bluez;    // BlueZ's stand-in on the bus
    bool adapter;  // with an adapter
    bool powered;
    std::string logged;  // the radio's line
    std::string label;   // the menu's radio label
};

void PrintTo(const AutoCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezAuto : public BluezRide, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(BluezAuto, TakesBluezOnlyWhereAPoweredAdapterAnswers) {
    const AutoCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBus(c.bluez));
    if (c.adapter) bus_.AddAdapter(c.powered);
    ScratchDir dir;
    auto r = RunTarnivo(
        {"play", "--headless", "--frames", "20", "--trace", "trace.jsonl", "--trainer", "auto"},
        dir, 120, OnBus(bus_.Address()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("[info] " + c.logged + "\n"), std::string::npos) << r.err;
    const std::vector<json> rows = Rows(dir.Read("trace.jsonl"));
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[10]["bridge"]["radio"], c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BluezAuto,
    ::testing::Values(
        AutoCase{"Powered", true, true, true, "radio: auto chose bluez (the first radio it asks)",
                 kRadioLabel},
        AutoCase{"Unpowered", true, true, false, "radio: auto chose sim (no other radio responded)",
                 "Trainer: virtual (sim)"},
        AutoCase{"NoAdapter", true, false, false,
                 "radio: auto chose sim (no other radio responded)", "Trainer: virtual (sim)"},
        AutoCase{"NoBluez", false, false, false, "radio: auto chose sim (no other radio responded)",
                 "Trainer: virtual (sim)"}),
    [](const auto& info) { return info.param.what; });

struct RefusalCase {
    std::string what;
    bool bluez;
    bool adapter;
    std::string why;  // after the message, on stderr
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezRefused : public BluezRide, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BluezRefused, WithoutAnAdapterExitsNonZeroSayingWhyAndRidesNothing) {
    const RefusalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBus(c.bluez));
    if (c.adapter) bus_.AddAdapter(false);
    ScratchDir dir;
    auto r = RunTarnivo(
        {"play", "--headless", "--frames", "20", "--trace", "trace.jsonl", "--trainer", "bluez"},
        dir, 120, OnBus(bus_.Address()));
    ExpectRefusedBeforeRunning(r, dir,
                               std::string("tarnivo: --trainer bluez: ") + kNoAdapter + c.why);
}

INSTANTIATE_TEST_SUITE_P(Table, BluezRefused,
                         ::testing::Values(RefusalCase{"NoAdapter", true, false, "\n"},
                                           RefusalCase{"NoBluez", false, false,
                                                       " (BlueZ is not running)\n"},
                                           RefusalCase{"PoweredOff", true, true,
                                                       " (the adapter hci0 is switched off)\n"}),
                         [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace Tarnivo::Testing
