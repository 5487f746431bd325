// The real `tarnivo` reading a heart-rate strap through BlueZ's stand-in (python-dbusmock's bluez5
// template on a private bus): the test plays the strap, found by the game's scan and connected by
// its name, and notifies what the virtual strap never sends: a value cut short, a sensor that has
// lost skin contact, a rate without contact bits, then silence.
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
using Clock = std::chrono::steady_clock;

constexpr const char* kStrapAddress = "C8:FD:19:42:6B:0E";
constexpr const char* kHeartRate = "0000180d-0000-1000-8000-00805f9b34fb";
constexpr const char* kMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";

// Adds a GATT object to the stand-in and announces it, as BlueZ does once it resolved it.
void AddObject(
    BluezStandIn& bus, const std::string& path, const std::string& iface,
    const std::map<std::string, sdbus::Variant>& props,
    const std::vector<sdbus::Struct<std::string, std::string, std::string, std::string>>& methods) {
    bus.At("/")
        .callMethod("AddObject")
        .onInterface(BluezNames::kMockIface)
        .withArguments(path, iface, props, methods);
    std::map<std::string, std::map<std::string, sdbus::Variant>> added{{iface, props}};
    bus.At("/")
        .callMethod("EmitSignal")
        .onInterface(BluezNames::kMockIface)
        .withArguments(std::string(BluezNames::kObjectManagerIface), std::string("InterfacesAdded"),
                       std::string("oa{sa{sv}}"),
                       std::vector<sdbus::Variant>{sdbus::Variant(sdbus::ObjectPath(path)),
                                                   sdbus::Variant(added)});
}

// A chest strap named "HR Strap" on hci0: Heart Rate with its notifying measurement. Returns the
// device's path and sets `measurement` to the characteristic's.
std::string AddStrap(BluezStandIn& bus, std::string& measurement) {
    std::string path;
    bus.At("/")
        .callMethod("AddDevice")
        .onInterface(BluezNames::kBluezMockIface)
        .withArguments("hci0", std::string(kStrapAddress), std::string("HR Strap"))
        .storeResultsTo(path);
    const std::string service = path + "/service0010";
    AddObject(bus, service, BluezNames::kServiceIface,
              {{"UUID", sdbus::Variant(std::string(kHeartRate))},
               {"Device", sdbus::Variant(sdbus::ObjectPath(path))},
               {"Primary", sdbus::Variant(true)}},
              {});
    measurement = service + "/char0011";
    AddObject(bus, measurement, BluezNames::kCharIface,
              {{"UUID", sdbus::Variant(std::string(kMeasurement))},
               {"Service", sdbus::Variant(sdbus::ObjectPath(service))},
               {"Flags", sdbus::Variant(std::vector<std::string>{"notify"})},
               {"Notifying", sdbus::Variant(false)},
               {"Value", sdbus::Variant(std::vector<std::uint8_t>{})}},
              {{"StartNotify", "", "", ""}, {"StopNotify", "", "", ""}});
    return path;
}

class HeartRateBluez : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = BluezStandIn::Missing();
        if (!missing.empty()) GTEST_SKIP() << "BlueZ's stand-in cannot run: " << missing;
    }
    BluezStandIn bus_;
};

// The strap's notifications, by seconds since the subscription.
std::vector<std::uint8_t> StrapValue(double s) {
    if (s < 3.0) return {0x06, 80};  // contact detected
    if (s < 3.3) return {0x01, 90};  // a 16-bit rate cut to one byte
    if (s < 6.0) return {0x04, 99};  // contact supported, not detected
    return {0x00, 110};              // no contact bits
}
constexpr double kNotifySeconds = 9.0;

TEST_F(HeartRateBluez, FollowsTheStrapThroughAShortValueLostContactAndSilence) {
    ASSERT_EQ(bus_.Start(true), "");
    const std::string adapter = bus_.AddAdapter();
    BluezCallWatch watch(bus_.Address());
    ScratchDir dir;
    dir.Write("ride.json", R"({"input": {"keys": [[24.0, 24.1, "Escape"]]}})");
    BackgroundTarnivo run({"play", "--headless", "--trainer", "bluez", "--ride", "ride.json",
                           "--trace", "trace.jsonl"},
                          dir, {std::string(BluezRadio::kBusVariable) + "=" + bus_.Address()});

    ASSERT_TRUE(watch.Await(adapter, "StartDiscovery")) << "the game never scanned";
    std::string measurement;
    const std::string strap = AddStrap(bus_, measurement);
    ASSERT_TRUE(watch.Await(strap, "Connect")) << "the game never connected to the strap";
    bus_.SetProperty(strap, BluezNames::kDeviceIface, "Connected", sdbus::Variant(true));
    bus_.ResolveServices(strap);
    ASSERT_TRUE(watch.Await(measurement, "StartNotify")) << "the measurement was never subscribed";
    {
        const auto start = Clock::now();
        BluezNotifier notifier(
            bus_.Address(), measurement,
            [start] {
                return StrapValue(std::chrono::duration<double>(Clock::now() - start).count());
            },
            std::chrono::milliseconds(250));
        while (!run.Ended() && Clock::now() - start < std::chrono::duration<double>(kNotifySeconds))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const ProgramResult r = run.Wait();
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The rates traced, one entry per change, with the game time each began at.
    const std::vector<json> rows = Rows(dir.Read("trace.jsonl"));
    std::vector<std::pair<double, json>> changes;
    bool warned = false;
    for (const json& row : rows) {
        if (!row.contains("t") || !row.contains("hr")) continue;
        if (changes.empty() || changes.back().second != row["hr"])
            changes.emplace_back(row["t"].get<double>(), row["hr"]);
        for (const json& line : row["log"]) {
            if (line[1] ==
                "heart rate link: Heart rate measurement of 2 bytes is shorter than "
                "its flags announce (3)") {
                warned = true;
                // The reading before it stays.
                EXPECT_EQ(row["hr"], 80) << "at " << row["t"];
            }
        }
    }
    EXPECT_TRUE(warned);
    std::vector<json> values;
    for (const auto& [t, hr] : changes) values.push_back(hr);
    // None before the strap, 80, none while the sensor has no contact, 110, none once it is
    // silent for 5 s; the quit row has no link any more.
    ASSERT_EQ(values, (std::vector<json>{nullptr, 80, nullptr, 110, nullptr})) << json(values);
    // 110 was notified for 3 s and lasts 5 s past the last notification.
    const double held = changes[4].first - changes[3].first;
    EXPECT_GT(held, 6.0);
    EXPECT_LT(held, 10.0);
}

}  // namespace
}  // namespace Tarnivo::Testing
