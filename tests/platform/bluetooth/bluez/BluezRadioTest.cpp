// The BlueZ radio at the seam, against BlueZ's stand-in (python-dbusmock's bluez5 template) on a
// private bus: the probe and the factory's refusal, the Low-Energy scan, connecting by name,
// subscriptions, reads and writes, and losing the device, the adapter or the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "BluezTestBus.h"
#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/bluez/BluezRadio.h"

namespace Tarnivo {
namespace {

// Upper-case spellings of the same UUIDs that BluezBox holds in lower case. Tests pass these to
// the radio, so a match proves that it compares UUIDs without regard to case.
constexpr const char* kService = "4FAFC201-1FB5-459E-8FCC-C5C9C331914B";
constexpr const char* kSpeed = "BEB5483E-36E1-4688-B7F5-EA07361C9EED";
constexpr const char* kFriction = "0ED5180C-FF47-4F82-BA62-D9CEA2C8CB12";
constexpr const char* kVibration = "541D88BF-11B8-43CC-9FB5-842067B2AD59";
constexpr const char* kBattery = "4A6EBD19-0072-4051-8E19-D20DDC73DECC";

// A private bus per test; the radio reaches it through TARNIVO_BLUEZ_BUS.
class BluezBusTest : public ::testing::Test {
  protected:
    // The skip only ends this function and marks the test skipped. gtest then leaves out the test
    // body, but a derived SetUp that called this one carries on unless it asks IsSkipped itself.
    void SetUp() override {
        const std::string missing = BluezStandIn::Missing();
        if (!missing.empty()) GTEST_SKIP() << "BlueZ's stand-in cannot run: " << missing;
    }
    // The radio goes first, while its bus still runs. The variable is process-wide, so left set it
    // would point the next test in this process at a bus that is gone.
    void TearDown() override {
        radio_.reset();
        ::unsetenv(BluezRadio::kBusVariable);
    }
    // Must run before any BluezRadio is made or probed, since the address reaches the radio only
    // through the environment. The fatal assertion returns from this helper alone, so callers that
    // must stop wrap it in ASSERT_NO_FATAL_FAILURE.
    void StartBus(bool bluez = true) {
        const std::string why = bus_.Start(bluez);
        ASSERT_EQ(why, "");
        ::setenv(BluezRadio::kBusVariable, bus_.Address().c_str(), 1);
    }
    void OpenRadio() {
        radio_ = std::make_unique<BluezRadio>();
        radio_->Attach(events_);
    }
    // Connects link 1 to the box: the radio asks BlueZ, which reports Connected, then the
    // resolved services.
    void ConnectBox(int link = 1) {
        const std::size_t before = bus_.Count(device_, "Connect");
        radio_->Connect(link, "Elliptical", true);
        ASSERT_TRUE(bus_.AwaitCall(device_, "Connect", before + 1));
        bus_.ResolveServices(device_);
        // Await gives back the text of the matching report, or an empty string when none came.
        ASSERT_NE(events_.Await("connected " + std::to_string(link)), "") << events_.Listing();
    }
    // The devices the link's first scan found, as "name@address,...", once it ended.
    std::string Found(int link) {
        // The words in brackets can't equal a "name@address" list, so a scan that never ended
        // fails the caller's comparison with a readable reason.
        if (events_.Await("scan " + std::to_string(link)).empty()) return "(no scan)";
        const std::vector<RadioReport> scans = events_.Of(ReportKind::ScanEnded, link);
        std::string out;
        for (const NearbyDevice& d : scans.front().devices)
            out += (out.empty() ? "" : ",") + d.name + "@" + d.address;
        return out;
    }
    // Returns once the radio has taken in every signal sent so far: the box's Paired flips, and
    // signals come in order, so its paired list shows the flip only after the earlier ones.
    void Settle() {
        // With paired_ now true the loop below runs while the list is empty; with false it runs
        // while the list still has an entry. Either way it ends when the radio's view equals the
        // value just set. This counts on the box being the only device that can be paired.
        paired_ = !paired_;
        bus_.SetProperty(device_, BluezNames::kDeviceIface, "Paired", sdbus::Variant(paired_));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (radio_->PairedDevices().empty() == paired_) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the radio took no signal in";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Takes the lower-case BluezBox constants, not the upper-case ones above: CharacteristicPath
    // compares exactly and gives the battery's path for whatever it doesn't recognise.
    std::string Char(const char* uuid) const { return bus_.CharacteristicPath(device_, uuid); }

    // The bus and the recorder are declared before the radio, and members are destroyed in reverse
    // order, so the radio never outlives either of them.
    BluezStandIn bus_;
    RadioRecorder events_;
    std::unique_ptr<BluezRadio> radio_;
    std::string device_;
    // The last Paired value that Settle wrote. It starts false because the box is added unpaired,
    // which makes the first Settle a real change; if it started out of step, Settle would see the
    // awaited state at once and wait for nothing.
    bool paired_ = false;
};

// One row of the probe table. A row without bluez must also have adapter false, because AddAdapter
// is itself a call to org.bluez.
struct ProbeCase {
    std::string what;
    bool bluez;    // org.bluez is on the bus
    bool adapter;  // it has an adapter
    bool powered;
    bool answers;
};

// gtest finds this by argument type and prints the row's name in failure messages instead of its
// raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezProbe : public BluezBusTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(BluezProbe, AnswersOnlyForAPoweredAdapterAndTheFactoryRefusesWithoutOne) {
    const ProbeCase& c = GetParam();
    StartBus(c.bluez);
    if (c.adapter) bus_.AddAdapter(c.powered);
    EXPECT_EQ(BluezRadio::Probe(), c.answers);
    // A switched-off adapter can still be opened and described: in the Unpowered row Probe says
    // no, yet the radio is built, gives its name and address, and merely reports itself not
    // enabled.
    if (c.adapter) {
        BluezRadio radio;
        EXPECT_EQ(radio.Enabled(), c.powered);
        EXPECT_EQ(radio.AdapterName(), "hci0");
        EXPECT_EQ(radio.AdapterAddress(), "00:01:02:03:04:05");
        EXPECT_EQ(DescribeBluezRadio(radio), "bluez hci0 (00:01:02:03:04:05)");
        return;
    }
    // Both rows without an adapter come here, so a missing BlueZ and a BlueZ with no adapter must
    // be refused in the same words.
    try {
        MakeBluezRadio("");
        // Reached only if nothing was thrown. Without it, a factory that returned a radio would
        // let the test pass unnoticed.
        ADD_FAILURE() << "made a radio without an adapter";
    } catch (const BluetoothError& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "no Bluetooth adapter answers on the system bus (BlueZ's org.bluez)"),
                  std::string::npos)
            << e.what();
    }
}

// The generator turns each row's name into the test's suffix, so the names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BluezProbe,
                         ::testing::Values(ProbeCase{"NoBluez", false, false, false, false},
                                           ProbeCase{"NoAdapter", true, false, false, false},
                                           ProbeCase{"Unpowered", true, true, false, false},
                                           ProbeCase{"Powered", true, true, true, true}),
                         [](const auto& info) { return info.param.what; });

TEST_F(BluezBusTest, BluezProbeIsQuickToSayNoWithoutABus) {
    ::setenv(BluezRadio::kBusVariable, "unix:path=/nonexistent/tarnivo-bus", 1);
    // StartBus is not called here, and the address names a socket that doesn't exist. Probe has to
    // turn the failed connection into a plain false; an exception that escaped it would fail the
    // test.
    EXPECT_FALSE(BluezRadio::Probe());
}

TEST_F(BluezBusTest, ABoxThatAppearsWhileTheRadioRunsIsFoundAndServed) {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    bus_.AddAdapter();
    OpenRadio();
    // The scan starts before the box is added, so the radio can't have read the box in when it
    // opened. It has to learn of the device and its GATT objects from the signals sent while it
    // runs.
    ASSERT_TRUE(radio_->StartScan(1, true));
    device_ = bus_.AddBox();
    EXPECT_EQ(Found(1), std::string("Elliptical@") + BluezBox::kAddress);
    ASSERT_NO_FATAL_FAILURE(ConnectBox());
    const std::vector<GattServiceRef> services = radio_->Services(1);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_TRUE(SameUuid(services[0].uuid, kService));
    std::vector<std::string> characteristics;
    for (const GattCharacteristicRef& c : services[0].characteristics)
        characteristics.push_back(c.uuid);
    // The order in which the radio lists characteristics is not part of the test. Sorted as text
    // they come out as 0ed5..., 4a6e..., 541d..., beb5..., which is the order expected below.
    std::sort(characteristics.begin(), characteristics.end());
    EXPECT_EQ(characteristics, (std::vector<std::string>{BluezBox::kFriction, BluezBox::kBattery,
                                                         BluezBox::kVibration, BluezBox::kSpeed}));
}

// A scan lists each device's advertised services as Device1's "UUIDs" says, known when the radio
// starts and as the property changes after.
TEST_F(BluezBusTest, AScanReportsTheServicesDevice1Advertises) {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    bus_.AddAdapter();
    device_ = bus_.AddBox();
    const std::string ftms = "00001826-0000-1000-8000-00805f9b34fb";
    const std::string box = "4fafc201-1fb5-459e-8fcc-c5c9c331914b";
    // Set before the radio opens, so the first scan tests what the radio reads at its start; the
    // second Set, further down, tests the change signal.
    bus_.SetProperty(device_, BluezNames::kDeviceIface, "UUIDs",
                     sdbus::Variant(std::vector<std::string>{ftms, box}));
    OpenRadio();
    // Runs the n-th scan of link 1 and returns the services of the one device found. The recorder
    // keeps earlier reports, so it waits until n scans have ended and takes the last. Failures
    // come back as bracketed words because gtest's ASSERT macros can't be used in a function that
    // returns a value.
    auto scan = [&](std::size_t n) -> std::vector<std::string> {
        if (!radio_->StartScan(1, true)) return {"(no scan)"};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (events_.Count(ReportKind::ScanEnded, 1) < n) {
            if (std::chrono::steady_clock::now() > end) return {"(scan never ended)"};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::vector<RadioReport> scans = events_.Of(ReportKind::ScanEnded, 1);
        if (scans.back().devices.size() != 1) return {"(not one device)"};
        return scans.back().devices[0].services;
    };
    EXPECT_EQ(scan(1), (std::vector<std::string>{ftms, box}));
    bus_.SetProperty(device_, BluezNames::kDeviceIface, "UUIDs",
                     sdbus::Variant(std::vector<std::string>{box}));
    // The new list has to replace the old one: ftms must be gone, not kept beside box.
    EXPECT_EQ(scan(2), std::vector<std::string>{box});
}

class BluezRadioTest : public BluezBusTest {
  protected:
    // The box exists before the radio opens, so these tests cover devices already known at its
    // start. The order matters: the bus gives the radio its address, and AddBox needs the adapter
    // hci0.
    void SetUp() override {
        BluezBusTest::SetUp();
        if (IsSkipped()) return;
        StartBus();
        adapter_ = bus_.AddAdapter();
        device_ = bus_.AddBox();
        OpenRadio();
    }
    std::string adapter_;
};

TEST_F(BluezRadioTest, ScanSetsTheLowEnergyFilterBeforeDiscoveryAndFindsTheBox) {
    ASSERT_TRUE(radio_->StartScan(1, true));
    // The first scan is still running, so the second request must be turned down and must send
    // nothing; the exact call list at the end would show an extra StartDiscovery.
    EXPECT_FALSE(radio_->StartScan(1, true)) << "a link scans once at a time";
    EXPECT_EQ(Found(1), std::string("Elliptical@") + BluezBox::kAddress);
    ASSERT_TRUE(bus_.AwaitCall(adapter_, "StopDiscovery"));
    std::vector<std::string> discovery;
    for (const auto& call : bus_.Calls(adapter_)) {
        if (call.method == "SetDiscoveryFilter") {
            const auto filter = call.args.at(0).get<std::map<std::string, sdbus::Variant>>();
            // A fatal check, because at() on the next line would throw if the key were absent.
            ASSERT_TRUE(filter.count("Transport"));
            EXPECT_EQ(filter.at("Transport").get<std::string>(), "le");
        }
        discovery.push_back(call.method);
    }
    EXPECT_EQ(discovery,
              (std::vector<std::string>{"SetDiscoveryFilter", "StartDiscovery", "StopDiscovery"}));
}

TEST_F(BluezRadioTest, ScanStopsADiscoveryAlreadyInProgressAndStartsItsOwn) {
    // Makes the first StartDiscovery raise InProgress and later ones succeed.
    bus_.BusyDiscoveryOnce();
    ASSERT_TRUE(radio_->StartScan(1, true));
    EXPECT_EQ(Found(1), std::string("Elliptical@") + BluezBox::kAddress);
    // Two stops are due: the first ends the discovery that was in the way, the second ends the
    // radio's own scan. The list below also shows that the filter is set again before the second
    // start.
    ASSERT_TRUE(bus_.AwaitCall(adapter_, "StopDiscovery", 2));
    EXPECT_EQ(bus_.Methods(adapter_),
              (std::vector<std::string>{"SetDiscoveryFilter", "StartDiscovery", "StopDiscovery",
                                        "SetDiscoveryFilter", "StartDiscovery", "StopDiscovery"}));
}

TEST_F(BluezRadioTest, ConnectWaitsForTheResolvedServicesThatComeAfterConnected) {
    // ConnectBox is not used here because it resolves the services straight away, and this test
    // looks at the time between Connected and ServicesResolved.
    radio_->Connect(1, "Elliptical", true);
    ASSERT_TRUE(bus_.AwaitCall(device_, "Connect"));
    // The template's Connect signalled Connected.
    ASSERT_NO_FATAL_FAILURE(Settle());
    // Checking for an absent report means something only after Settle: by then the radio has taken
    // in the Connected signal and had its chance to report too soon.
    EXPECT_EQ(events_.Count("connected"), 0u) << "connected before its services were resolved";
    EXPECT_TRUE(radio_->Services(1).empty());

    bus_.ResolveServices(device_);
    ASSERT_NE(events_.Await("connected 1"), "") << events_.Listing();
    const std::vector<GattServiceRef> services = radio_->Services(1);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].uuid, BluezBox::kService) << "BlueZ's own spelling";
    EXPECT_EQ(services[0].characteristics.size(), 4u);
}

// One way for an attempt to fail before its services are resolved. `then` runs once BlueZ has been
// asked to connect and may be null, as in Refused, where the answer to Connect is itself the
// failure.
struct AttemptCase {
    std::string what;
    bool refuse;  // BlueZ answers Connect with an error
    std::function<void(BluezStandIn&, const std::string& device)> then;
    std::string reason;  // in the failure's words
};

void PrintTo(const AttemptCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezAttempt : public BluezRadioTest, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(BluezAttempt, FailsOnceAndNeverConnects) {
    const AttemptCase& c = GetParam();
    if (c.refuse) {
        // Replaces the device's Connect with one that raises an error. Its message, "Page
        // Timeout", is what the Refused row expects to find in the brackets of the radio's report.
        bus_.At(device_)
            .callMethod("AddMethod")
            .onInterface(BluezNames::kMockIface)
            .withArguments(std::string(BluezNames::kDeviceIface), std::string("Connect"),
                           std::string(""), std::string(""),
                           std::string("raise dbus.exceptions.DBusException('Page Timeout', "
                                       "name='org.bluez.Error.Failed')"));
    }
    radio_->Connect(1, "Elliptical", true);
    // The Refused call is logged too, though it raises, so this wait serves all rows. For the
    // others it makes sure the device is lost during the attempt and not before it.
    ASSERT_TRUE(bus_.AwaitCall(device_, "Connect"));
    if (c.then) c.then(bus_, device_);
    const std::string failed = events_.Await("failed 1");
    EXPECT_NE(failed.find(c.reason), std::string::npos) << failed;
    // A late ServicesResolved changes nothing (the device is still there but for one case).
    if (c.what != "DeviceRemoved") {
        bus_.ResolveServices(device_);
        ASSERT_NO_FATAL_FAILURE(Settle());
    }
    EXPECT_EQ(events_.Count("connected"), 0u) << events_.Listing();
    // Counted after the late signal, so a second failure caused by it would show up as 2.
    EXPECT_EQ(events_.Count("failed 1"), 1u) << events_.Listing();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BluezAttempt,
    ::testing::Values(
        AttemptCase{"DeviceRemoved", false,
                    [](BluezStandIn& bus, const std::string& device) { bus.RemoveDevice(device); },
                    "Elliptical went away"},
        AttemptCase{
            "Disconnected", false,
            [](BluezStandIn& bus, const std::string& device) {
                bus.At(device).callMethod("Disconnect").onInterface(BluezNames::kDeviceIface);
            },
            "Cannot connect to Elliptical (it disconnected)"},
        AttemptCase{"Refused", true, nullptr, "Cannot connect to Elliptical (Page Timeout)"}),
    [](const auto& info) { return info.param.what; });

TEST_F(BluezRadioTest, AClassicConnectToTheUnpairedBoxAndAnUnknownNameFail) {
    // The last argument false asks for a classic link, which needs a paired device. The box was
    // added unpaired, so the attempt fails although the name is known.
    radio_->Connect(1, "Elliptical", false);
    EXPECT_NE(events_.Await("failed 1").find("not paired"), std::string::npos) << events_.Listing();
    // Link 1 never opened, so sending on it must do nothing and not throw.
    EXPECT_NO_THROW(radio_->SendSerial(1, {1}));
    radio_->Connect(2, "Nobody", true);
    EXPECT_NE(events_.Await("failed 2").find("Nobody"), std::string::npos) << events_.Listing();
}

TEST_F(BluezRadioTest, AnAttemptWhoseServicesNeverResolveTimesOutAndIsCancelled) {
    // Replaces the radio from SetUp with one whose connection limit is 300 ms, so the test needn't
    // wait out the usual one. The recorder has to be attached again, as it was given to the old
    // radio. ResolveServices is never called, so only the limit can end the attempt.
    radio_ = std::make_unique<BluezRadio>(BluezRadio::kOpenTimeout, std::chrono::milliseconds(300));
    radio_->Attach(events_);
    radio_->Connect(1, "Elliptical", true);
    EXPECT_EQ(events_.Await("failed 1"),
              "failed 1: Cannot connect to Elliptical (no answer within 300 ms)");
    // Reporting the failure is not enough: the radio must also tell BlueZ to give up, or the
    // device could still connect after the caller was told it had not.
    EXPECT_TRUE(bus_.AwaitCall(device_, "Disconnect")) << "BlueZ still connecting";
    EXPECT_EQ(events_.Count("connected"), 0u);
}

TEST_F(BluezRadioTest, ANotifiedValueArrivesWithTheCallersSpelling) {
    ASSERT_NO_FATAL_FAILURE(ConnectBox());
    const GattCharacteristicRef speed(kSpeed, kService);
    radio_->Subscribe(1, speed);
    // The value is changed only after StartNotify is logged, so the notification can't come before
    // the subscription.
    ASSERT_TRUE(bus_.AwaitCall(Char(BluezBox::kSpeed), "StartNotify"));
    bus_.Notify(Char(BluezBox::kSpeed), {42, 0, 0, 0});
    ASSERT_NE(events_.Await("changed 1"), "") << events_.Listing();
    const auto changes = events_.Changes();
    ASSERT_EQ(changes.size(), 1u);
    // The report must carry a reference equal to the one subscribed with, although BlueZ knows the
    // characteristic by its lower-case UUID.
    EXPECT_EQ(changes[0].characteristic, speed);
    EXPECT_EQ(changes[0].bytes, (std::vector<std::uint8_t>{42, 0, 0, 0}));
}

TEST_F(BluezRadioTest, WritesGoAsRequestOrCommandByTheFlagsAndReadsComeBack) {
    ASSERT_NO_FATAL_FAILURE(ConnectBox());
    // The caller doesn't say how to write; the radio picks by the flags in AddBox. Friction has
    // "write", so it goes as a request; vibration has only "write-without-response", so it goes as
    // a command.
    radio_->Write(1, {kFriction, kService}, {'5'});
    radio_->Write(1, {kVibration, kService}, {'1'});
    radio_->Read(1, {kBattery, kService});
    // The last two calls each miss at a different level: service FFFF doesn't exist at all, while
    // kService exists but has no 2A19. Each has a report of its own.
    radio_->Write(1, {kFriction, "FFFF"}, {'5'});
    radio_->Read(1, {"2A19", kService});
    ASSERT_NE(events_.Await("no characteristic 1"), "") << events_.Listing();
    ASSERT_NE(events_.Await("changed 1"), "") << events_.Listing();

    struct Expected {
        const char* characteristic;
        const char* type;
        char byte;
    };
    for (const Expected& e : {Expected{BluezBox::kFriction, "request", '5'},
                              Expected{BluezBox::kVibration, "command", '1'}}) {
        const auto calls = bus_.Calls(Char(e.characteristic));
        // Exactly one call each. For friction this also shows that the write addressed to service
        // FFFF was not sent to the characteristic of the same UUID under kService.
        ASSERT_EQ(calls.size(), 1u) << e.characteristic;
        ASSERT_EQ(calls[0].method, "WriteValue");
        EXPECT_EQ(calls[0].args.at(0).get<std::vector<std::uint8_t>>(),
                  std::vector<std::uint8_t>{std::uint8_t(e.byte)});
        const auto options = calls[0].args.at(1).get<std::map<std::string, sdbus::Variant>>();
        EXPECT_EQ(options.at("type").get<std::string>(), e.type) << e.characteristic;
    }
    EXPECT_NE(events_.Await(std::string("wrote Elliptical ") + kVibration + ": 1"), "")
        << events_.Listing();
    EXPECT_EQ(events_.Count(std::string("wrote Elliptical ") + kFriction), 1u) << events_.Listing();
    EXPECT_EQ(events_.Count("no service 1: FFFF"), 1u) << events_.Listing();
    EXPECT_EQ(events_.Count(std::string("no characteristic 1: ") + kService + " 2A19"), 1u)
        << events_.Listing();
    const auto changes = events_.Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].characteristic, GattCharacteristicRef(kBattery, kService));
    EXPECT_EQ(changes[0].bytes, (std::vector<std::uint8_t>{7, 0, 0, 0}));
}

TEST_F(BluezRadioTest, ADropMidRideFailsOnceAndTheReconnectionSubscribesAgain) {
    ASSERT_NO_FATAL_FAILURE(ConnectBox());
    radio_->Subscribe(1, {kSpeed, kService});
    ASSERT_TRUE(bus_.AwaitCall(Char(BluezBox::kSpeed), "StartNotify"));

    bus_.Drop(device_);
    const std::string failed = events_.Await("failed 1");
    EXPECT_NE(failed.find("Elliptical"), std::string::npos) << failed;
    EXPECT_TRUE(radio_->Services(1).empty());

    // Subscribe is not called again. The radio has to remember the subscription across the drop
    // and send the second StartNotify by itself.
    ASSERT_NO_FATAL_FAILURE(ConnectBox());
    ASSERT_TRUE(bus_.AwaitCall(Char(BluezBox::kSpeed), "StartNotify", 2))
        << "subscription not renewed";
    bus_.Notify(Char(BluezBox::kSpeed), {9, 0, 0, 0});
    ASSERT_NE(events_.Await("changed 1"), "") << events_.Listing();
    // Still 1 after the reconnection: the drop signals both Connected and ServicesResolved going
    // false, and the two together must make a single failure.
    EXPECT_EQ(events_.Count("failed 1"), 1u) << events_.Listing();
}

TEST_F(BluezRadioTest, DisconnectEndsTheLinkWithoutAReport) {
    ASSERT_NO_FATAL_FAILURE(ConnectBox());
    radio_->Disconnect(1);
    ASSERT_TRUE(bus_.AwaitCall(device_, "Disconnect"));
    // Ending a link that has already ended must be harmless and must not produce a report either.
    radio_->Disconnect(1);
    // Takes ServicesResolved back to false, as BlueZ does after a disconnection, so that the
    // second ConnectBox sets it to true as a real change.
    bus_.ResolveServices(device_, false);
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_TRUE(radio_->Services(1).empty());
    // Connecting as link 2 shows that the box was fully released by link 1.
    ASSERT_NO_FATAL_FAILURE(ConnectBox(2));
    // The text has no link number, so a failure on either link would be counted.
    EXPECT_EQ(events_.Count("failed"), 0u) << events_.Listing();
}

struct LossCase {
    std::string what;
    // Receives the radio as well, since one row switches the adapter off through the radio and not
    // from BlueZ's side.
    std::function<void(BluezStandIn&, const std::string& adapter, BluezRadio&)> lose;
};

void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezLoss : public BluezRadioTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(BluezLoss, FailsTheConnectionOnce) {
    ASSERT_NO_FATAL_FAILURE(ConnectBox());
    GetParam().lose(bus_, adapter_, *radio_);
    EXPECT_NE(events_.Await("failed 1"), "") << events_.Listing();
    EXPECT_EQ(events_.Count("failed 1"), 1u) << events_.Listing();
    // Holds for every row: whether the adapter is off, removed or out of reach, the radio reports
    // itself not enabled and refuses a new scan, here on a link not used before.
    EXPECT_FALSE(radio_->Enabled());
    EXPECT_FALSE(radio_->StartScan(3, true));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BluezLoss,
    ::testing::Values(LossCase{"PoweredOff",
                               [](BluezStandIn& bus, const std::string& adapter, BluezRadio&) {
                                   bus.SetProperty(adapter, BluezNames::kAdapterIface, "Powered",
                                                   sdbus::Variant(false));
                               }},
                      LossCase{"SwitchedOffHere",
                               [](BluezStandIn&, const std::string&, BluezRadio& radio) {
                                   radio.SetEnabled(false);
                               }},
                      LossCase{"AdapterRemoved",
                               [](BluezStandIn& bus, const std::string&, BluezRadio&) {
                                   bus.At("/")
                                       .callMethod("RemoveAdapter")
                                       .onInterface(BluezNames::kBluezMockIface)
                                       .withArguments("hci0");
                               }},
                      LossCase{"BluezStopped", [](BluezStandIn& bus, const std::string&,
                                                  BluezRadio&) { bus.StopBluez(); }},
                      LossCase{"BusGone", [](BluezStandIn& bus, const std::string&,
                                             BluezRadio&) { bus.KillBus(); }}),
    [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace Tarnivo
