// The web radio's core through its browser seam: the chooser, connecting a chosen device, the
// browser's answers queued until the frame's dispatch, a lost link connected again without a
// new chooser, and the words for what went wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "LinkFixture.h"
#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/webradio/WebRadio.h"
#include "support/FakeBrowserBluetooth.h"
#include "support/RadioRecorder.h"

namespace Tarnivo {
namespace {

using Testing::FakeBrowserBluetooth;
using ::testing::HasSubstr;
using Testing::kBoxTable;

// The UUIDs come in pairs: the upper-case spelling is what callers hand to a link, the kWeb one is
// the lower-case form expected at the browser's side. Comparing against the right one of the two
// shows which side of the radio a string has passed.
constexpr const char* kService = "4FAFC201-1FB5-459E-8FCC-C5C9C331914B";
constexpr const char* kSpeed = "BEB5483E-36E1-4688-B7F5-EA07361C9EED";
constexpr const char* kBattery = "4A6EBD19-0072-4051-8E19-D20DDC73DECC";
constexpr const char* kFriction = "0ED5180C-FF47-4F82-BA62-D9CEA2C8CB12";
constexpr const char* kWebService = "4fafc201-1fb5-459e-8fcc-c5c9c331914b";
constexpr const char* kWebSpeed = "beb5483e-36e1-4688-b7f5-ea07361c9eed";
constexpr const char* kWebBattery = "4a6ebd19-0072-4051-8e19-d20ddc73decc";

// Short forms are padded with zeros to eight digits and completed with the Bluetooth base UUID, so
// "180D" becomes "0000180d" plus "-0000-1000-8000-00805f9b34fb". Full UUIDs are just lower-cased.
TEST(WebUuidTest, SpellsUuidsAsTheBrowserTakesThem) {
    const struct {
        const char* text;
        const char* web;
    } cases[] = {
        {"180D", "0000180d-0000-1000-8000-00805f9b34fb"},
        {"00001826-0000-1000-8000-00805F9B34FB", "00001826-0000-1000-8000-00805f9b34fb"},
        {kSpeed, kWebSpeed},
        {"0000FFA1", "0000ffa1-0000-1000-8000-00805f9b34fb"},
        {"no uuid", "no uuid"},  // left for the browser to refuse in its own words
    };
    for (const auto& c : cases) EXPECT_EQ(WebUuid(c.text), c.web) << c.text;
}

TEST(WebServiceTableTest, ReadsServicesCharacteristicsAndNotifyFlags) {
    // A line starting with "s" opens a service and a "c" line adds to the service opened last;
    // "bad line" fits neither and is skipped. The leading line break keeps it apart from the last
    // line of kBoxTable.
    const auto table = ParseServiceTable(std::string(kBoxTable) + "\nbad line\nc orphan n\n" +
                                         "s 0000180f-0000-1000-8000-00805f9b34fb\n"
                                         "c 00002a19-0000-1000-8000-00805f9b34fb r");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].uuid, kWebService);
    // Four characteristics come from kBoxTable itself and the fifth is the orphan line, which
    // precedes the next "s" line.
    ASSERT_EQ(table[0].characteristics.size(), 5u);  // "c orphan" belongs to the first service
    EXPECT_EQ(table[0].characteristics[0].uuid, kWebSpeed);
    EXPECT_TRUE(table[0].characteristics[0].notifies);
    EXPECT_FALSE(table[0].characteristics[1].notifies);
    EXPECT_EQ(table[1].characteristics.size(), 1u);
    // Its flag is "r"; it takes an "n" after the UUID to mark a characteristic as notifying.
    EXPECT_FALSE(table[1].characteristics[0].notifies);
    EXPECT_TRUE(ParseServiceTable("").empty());
    // Two spaces in "c  n" leave the UUID between them empty, so the "n" is not mistaken for one.
    EXPECT_TRUE(ParseServiceTable("s \nc  n\n").empty()) << "no UUID, no entry";
}

TEST(WebServiceTableTest, KeepsAsMuchAsADeviceCanSensiblyOffer) {
    std::string table;
    // A hundred services of a hundred characteristics each go past both limits. The surplus is
    // dropped without failing the parse, and the characteristic limit counts per service, not over
    // the whole table.
    for (int s = 0; s < 100; ++s) {
        table += "s " + std::to_string(s) + "\n";
        for (int c = 0; c < 100; ++c) table += "c " + std::to_string(c) + " n\n";
    }
    const auto parsed = ParseServiceTable(table);
    ASSERT_EQ(parsed.size(), kMaxTableServices);
    for (const auto& s : parsed) EXPECT_EQ(s.characteristics.size(), kMaxTableCharacteristics);
}

// The known error names get fixed words in which the browser's message does not appear.
// InvalidStateError has no words of its own, so its message is passed on after "Bluetooth: ".
TEST(WebErrorTextTest, SaysWhatWentWrongInWords) {
    const struct {
        const char* name;
        const char* message;
        const char* words;
    } cases[] = {
        {"NotFoundError", "User cancelled the requestDevice() chooser.",
         "No device chosen (the chooser was closed or found none)"},
        {"NotAllowedError", "Permission denied.", "Bluetooth permission refused"},
        {"SecurityError", "Must be handling a user gesture to show a permission request.",
         "The browser refused the chooser: it needs a press on Connect and a secure page (https "
         "or localhost)"},
        {"NoWebBluetooth", "",
         "This browser has no Web Bluetooth (Chrome or Edge have it; on Linux it must be "
         "switched on in chrome://flags)"},
        {"InvalidStateError", "Something else.", "Bluetooth: Something else."},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooserErrorText(c.name, c.message), c.words) << c.name;
    EXPECT_EQ(
        ConnectErrorText("Elliptical", "NetworkError", "Connection failed for unknown reason."),
        "Could not connect to Elliptical (out of range or switched off)");
}

// The package over a web radio whose browser is the stand-in.
class WebRadioTest : public LinkFixture {
  protected:
    // Both raw pointers are taken before their owners are moved away, since the unique_ptrs are
    // empty afterwards. The radio is installed before any test creates a link, and low-energy mode
    // is set because this radio refuses classic connections.
    void SetUp() override {
        LinkFixture::SetUp();
        auto api = std::make_unique<FakeBrowserBluetooth>();
        browser_ = api.get();
        auto radio = std::make_unique<WebRadio>(std::move(api));
        radio_ = radio.get();
        BluetoothLink::InstallRadio(std::move(radio));
        BluetoothLink::SetLowEnergyMode(true);
    }

    // Opens the trainer's chooser and has the rider pick `name` (device handle `handle`).
    std::optional<WebChooseResult> Choose(const std::string& name, int handle = 1) {
        // The callback writes into this local by reference, so the answer has to be dispatched
        // before the function returns; the Frame() below does that.
        std::optional<WebChooseResult> result;
        // The three lists are device names, services to filter by, and optional services. A device
        // is admitted by a matching name or by a matching service.
        radio_->Choose({{"Elliptical"}, {"1826"}, {kService}},
                       [&result](const WebChooseResult& r) { result = r; });
        // The request number ties the answer to the chooser just opened, so it is read after
        // Choose has set it.
        radio_->Chosen(browser_->lastRequest, handle, name, "id-" + name);
        Frame();
        return result;
    }

    // A link connected to the chosen box, its connect answered by the page.
    BluetoothLink& ConnectedBox() {
        // The choice has to come first: connecting to a device that was never chosen fails without
        // reaching the browser. Choose gives it handle 1 by default, the handle the connect is
        // answered with below.
        Choose("Elliptical");
        BluetoothLink& link = BluetoothLink::Create("Elliptical");
        link.Connect();
        radio_->GattConnected(1, browser_->lastAttempt, kBoxTable);
        Frame();
        EXPECT_TRUE(link.IsConnected());
        return link;
    }

    // Neither pointer owns anything. The radio holds the browser and InstallRadio took over the
    // radio, so both are good for as long as that radio stays installed.
    FakeBrowserBluetooth* browser_ = nullptr;
    WebRadio* radio_ = nullptr;
};

TEST_F(WebRadioTest, TheChooserOpensInsideThePressAndItsAnswerWaitsForTheFrame) {
    std::optional<WebChooseResult> result;
    EXPECT_TRUE(radio_->Choose({{"Elliptical"}, {"1826"}, {kService, "180F"}},
                               [&result](const WebChooseResult& r) { result = r; }));
    // Asked of the browser before Choose returned: the press's user activation is still there.
    ASSERT_EQ(browser_->calls, std::vector<std::string>{"requestDevice"});
    // Names go to the browser as given, while the short service UUIDs are widened to the full
    // lower-case form in both service lists.
    EXPECT_EQ(browser_->lastFilters.names, std::vector<std::string>{"Elliptical"});
    EXPECT_EQ(browser_->lastFilters.services,
              std::vector<std::string>{"00001826-0000-1000-8000-00805f9b34fb"});
    EXPECT_EQ(browser_->lastFilters.optionalServices,
              (std::vector<std::string>{kWebService, "0000180f-0000-1000-8000-00805f9b34fb"}));

    radio_->Chosen(browser_->lastRequest, 7, "Elliptical", "abc");
    EXPECT_FALSE(result) << "reported on the frame's dispatch, not from the browser's callback";
    Frame();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->chosen);
    EXPECT_EQ(result->deviceName, "Elliptical");
    EXPECT_TRUE(radio_->HasChosen("Elliptical"));
    // The choice outlives its callback: the radio remembers the device, which is what later scans
    // and connects draw on.
    EXPECT_EQ(radio_->PairedDevices().size(), 1u);
}

TEST_F(WebRadioTest, AScanListsTheChosenDevicesAndAFitnessMachineOffersItsService) {
    BluetoothLink& link = BluetoothLink::Create("x");
    std::vector<NearbyDevice> found;
    int ends = 0;
    link.ScanEnded.Add([&](BluetoothLink&, const std::vector<NearbyDevice>& d) {
        found = d;
        ++ends;
    });
    ASSERT_TRUE(link.Scan());
    // The extra 0.1 s carries the run past the scan's end. With no device chosen yet the scan
    // still ends once, with an empty list.
    Run(WebRadio::kScanSeconds + 0.1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(found.empty());

    // A device picked while a scan runs ends it at once.
    ASSERT_TRUE(link.Scan());
    Choose("CrossTrainer 7");
    Frame();
    ASSERT_EQ(ends, 2);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "CrossTrainer 7");
    // "CrossTrainer 7" is not among the names Choose asks for, so it can only have passed by the
    // 1826 service filter, which proves that it offers that service.
    EXPECT_TRUE(found[0].Offers("1826")) << "admitted by the fitness machine filter";

    // A handle of its own makes this a second device beside the first, and the scan then lists
    // both in the order they were chosen.
    Choose("Elliptical", 2);
    ASSERT_TRUE(link.Scan());
    Run(WebRadio::kScanSeconds + 0.1);
    ASSERT_EQ(found.size(), 2u);
    // A name match says nothing about services, so the device is not credited with 1826 even
    // though the same chooser also filtered by it.
    EXPECT_FALSE(found[1].Offers("1826")) << "admitted by its name";
}

TEST_F(WebRadioTest, ANotificationReachesTheLinkOnTheFrameInTheCallersSpelling) {
    BluetoothLink& link = ConnectedBox();
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> values;
    link.CharacteristicChanged.Add(
        [&](BluetoothLink&, const std::vector<std::uint8_t>& v, const GattCharacteristicRef& c) {
            values.emplace_back(c.uuid, v);
        });
    link.Subscribe(GattCharacteristicRef(kSpeed, kService));
    // The subscription reaches the browser during the call, without waiting for a frame. The 1 is
    // the device handle given in Choose.
    EXPECT_EQ(browser_->calls.back(), std::string("notify 1 ") + kWebService + " " + kWebSpeed);

    const std::uint8_t speed[] = {0x2C, 0x01, 0, 0};
    radio_->ValueChanged(1, kWebService, kWebSpeed, speed);
    EXPECT_TRUE(values.empty());
    Frame();
    ASSERT_EQ(values.size(), 1u);
    // The event came in with the lower-case UUID, yet the link reports the upper-case one it
    // subscribed with, so callers can compare it with their own constant.
    EXPECT_EQ(values[0].first, kSpeed);
    EXPECT_EQ(values[0].second, std::vector<std::uint8_t>(speed, speed + 4));

    // A characteristic nobody subscribed or read goes nowhere.
    radio_->ValueChanged(1, kWebService, kWebBattery, speed);
    Frame();
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(WebRadioTest, AReadIsAnsweredOnceByTheValueEventItFires) {
    BluetoothLink& link = ConnectedBox();
    std::vector<std::string> from;
    link.CharacteristicChanged.Add([&](BluetoothLink&, const std::vector<std::uint8_t>&,
                                       const GattCharacteristicRef& c) { from.push_back(c.uuid); });
    // The mixed case matches neither kBattery nor kWebBattery. The test therefore passes only if
    // the radio keeps the request's exact spelling, not if it converts the browser's to upper or
    // lower case.
    link.ReadCharacteristic(
        GattCharacteristicRef("4a6ebd19-0072-4051-8e19-d20ddc73DECC", kService));
    EXPECT_EQ(browser_->calls.back(), std::string("read 1 ") + kWebService + " " + kWebBattery);
    const std::uint8_t level[] = {87};
    radio_->ValueChanged(1, kWebService, kWebBattery, level);
    radio_->ValueChanged(1, kWebService, kWebBattery, level);  // no read waits for this one
    Frame();
    // Two events were queued but one entry arrives: the first used up the pending read, and
    // without a subscription the second has no taker.
    EXPECT_EQ(from, std::vector<std::string>{"4a6ebd19-0072-4051-8e19-d20ddc73DECC"});
}

TEST_F(WebRadioTest, WritesGoToTheBrowserInItsSpelling) {
    BluetoothLink& link = ConnectedBox();
    link.WriteText(GattCharacteristicRef(kFriction, kService), "3");
    EXPECT_EQ(browser_->calls.back(),
              std::string("write 1 ") + kWebService + " 0ed5180c-ff47-4f82-ba62-d9cea2c8cb12 3");
}

// At the seam itself: a write the browser confirmed is told to the trace in the spelling it was
// asked in, the browser's answers in the order it gives them.
TEST(WebRadioSeamTest, AConfirmedWriteIsToldInTheCallersSpelling) {
    auto api = std::make_unique<FakeBrowserBluetooth>();
    // The reference is taken before the move. The object itself stays where it is, now owned by
    // the radio, so the reference remains good while the radio lives.
    FakeBrowserBluetooth& browser = *api;
    WebRadio radio(std::move(api));
    Testing::RadioRecorder events;
    radio.Attach(events);
    radio.Choose({{"Elliptical"}, {}, {}}, [](const WebChooseResult&) {});
    radio.Chosen(browser.lastRequest, 3, "Elliptical", "id");
    // Link number 1 and device handle 3 differ on purpose of the check: events name the link by 1,
    // while the browser's answers below carry 3, so mixing them up would show.
    radio.Connect(1, "Elliptical", true);
    radio.GattConnected(3, browser.lastAttempt, kBoxTable);
    // The connect answer is merely queued until this dispatch; the writes below need the
    // connection and its service table in place.
    radio.Advance(0.1);
    radio.Write(1, GattCharacteristicRef(kFriction, kService), {'3'});
    // Same characteristic as the write before, in another spelling. Both confirmations will carry
    // the identical web UUID, so the UUID alone cannot tell which write is meant, and each must
    // still be reported in its own spelling.
    radio.Write(1, GattCharacteristicRef("0ed5180c-ff47-4f82-ba62-d9cea2c8CB12", kService), {'4'});
    const std::string web = "0ed5180c-ff47-4f82-ba62-d9cea2c8cb12";
    const std::uint8_t three[] = {'3'}, four[] = {'4'};
    radio.Written(3, kWebService, web, three);
    radio.Written(3, kWebService, web, four);
    radio.Advance(0.2);
    EXPECT_EQ(events.Lines(), (std::vector<std::string>{
                                  "connected 1",
                                  std::string("wrote Elliptical ") + kFriction + ": 3",
                                  "wrote Elliptical 0ed5180c-ff47-4f82-ba62-d9cea2c8CB12: 4",
                              }));
}

TEST_F(WebRadioTest, WhatTheDeviceLacksIsReportedAsNotFound) {
    BluetoothLink& link = ConnectedBox();
    std::string service, characteristic;
    link.ServiceNotFound.Add([&](BluetoothLink&, const std::string& s) { service = s; });
    link.CharacteristicNotFound.Add(
        [&](BluetoothLink&, const std::string&, const std::string& c) { characteristic = c; });
    const std::size_t before = browser_->calls.size();
    // The two requests miss at different levels: the device has no 180D service at all, while
    // kService exists but lacks 2A19. Each raises its own event, on the frame and in the caller's
    // spelling.
    link.Subscribe(GattCharacteristicRef("2A37", "180D"));
    link.ReadCharacteristic(GattCharacteristicRef("2A19", kService));
    Frame();
    EXPECT_EQ(service, "180D");
    EXPECT_EQ(characteristic, "2A19");
    EXPECT_EQ(browser_->calls.size(), before) << "nothing the device lacks is asked of it";
}

TEST_F(WebRadioTest, ALostLinkConnectsAgainToTheSameDeviceWithoutANewChooser) {
    BluetoothLink& link = ConnectedBox();
    std::vector<std::string> failures;
    // The status line is copied inside the handler, so the check sees the wording as it stood when
    // the failure was raised.
    link.ConnectionFailed.Add([&](BluetoothLink& l) { failures.push_back(l.StatusLine()); });
    link.Subscribe(GattCharacteristicRef(kSpeed, kService));

    radio_->GattDisconnected(1);  // gattserverdisconnected
    Frame();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("(Lost Elliptical)"));
    EXPECT_FALSE(link.IsConnected());
    // The old connection's subscriptions are gone with it.
    const std::uint8_t speed[] = {1, 0, 0, 0};
    int values = 0;
    link.CharacteristicChanged.Add([&](BluetoothLink&, const std::vector<std::uint8_t>&,
                                       const GattCharacteristicRef&) { ++values; });
    // The handle is still known to the radio, but the subscription made before the loss no longer
    // matches, so the value is dropped at dispatch.
    radio_->ValueChanged(1, kWebService, kWebSpeed, speed);
    Frame();
    EXPECT_EQ(values, 0);

    link.Connect();
    EXPECT_EQ(browser_->Count("requestDevice"), 1) << "the device chosen before, asked again";
    // One connect was made by ConnectedBox and one just now, both to handle 1; the radio found the
    // device again by its name.
    EXPECT_EQ(browser_->Count("connect 1"), 2);
    radio_->GattConnected(1, browser_->lastAttempt, kBoxTable);
    Frame();
    EXPECT_TRUE(link.IsConnected());
}

TEST_F(WebRadioTest, AnAnswerForAClosedOrEarlierAttemptIsDropped) {
    Choose("Elliptical");
    BluetoothLink& link = BluetoothLink::Create("Elliptical");
    int connected = 0, failed = 0;
    link.Connected.Add([&](BluetoothLink&) { ++connected; });
    link.ConnectionFailed.Add([&](BluetoothLink&) { ++failed; });
    link.Connect();
    // Kept aside because the next Connect replaces lastAttempt, and the late answers below must
    // carry the old number.
    const int first = browser_->lastAttempt;
    link.Disconnect();
    radio_->GattConnected(1, first, kBoxTable);  // the browser connected after all
    Frame();
    EXPECT_EQ(connected + failed, 0) << "no event follows a Disconnect";

    link.Connect();
    // This failure is queued ahead of the good answer and has the same device handle. Matched by
    // handle alone it would fail the new attempt; the attempt number is what tells them apart.
    radio_->GattConnectFailed(1, first, "NetworkError", "late");  // the earlier attempt's answer
    radio_->GattConnected(1, browser_->lastAttempt, kBoxTable);
    Frame();
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(failed, 0);

    link.Disconnect();
    EXPECT_EQ(browser_->calls.back(), "disconnect 1");

    // Connected, closed and asked again in one frame: the report queued for the first connection
    // is not taken for the second one's.
    link.Connect();
    // The report is queued while its attempt is still current and goes stale before Frame()
    // dispatches it, so the attempt has to be checked at dispatch and not just on arrival. The
    // count stays at 1 and the link goes on connecting.
    radio_->GattConnected(1, browser_->lastAttempt, kBoxTable);
    link.Disconnect();
    link.Connect();
    Frame();
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(link.IsConnecting());
    // By now lastAttempt belongs to the latest Connect, so this answer is accepted and the count
    // reaches 2.
    radio_->GattConnected(1, browser_->lastAttempt, kBoxTable);
    Frame();
    EXPECT_EQ(connected, 2);
    EXPECT_EQ(failed, 0);
}

TEST_F(WebRadioTest, ConnectingFailsInWordsForADeviceNotChosenOrOutOfReach) {
    BluetoothLink& link = BluetoothLink::Create("Elliptical");
    std::string reason;
    link.ConnectionFailed.Add([&](BluetoothLink& l) { reason = l.StatusLine(); });
    // Connect does not throw for an unchosen device; the refusal arrives as ConnectionFailed on
    // the next frame, like a failure from the browser.
    link.Connect();
    Frame();
    EXPECT_THAT(reason, HasSubstr("(Elliptical has not been chosen in the browser's chooser)"));
    EXPECT_EQ(browser_->Count("connect"), 0);

    Choose("Elliptical");
    link.Connect();
    radio_->GattConnectFailed(1, browser_->lastAttempt, "NetworkError",
                              "Connection failed for unknown reason.");
    Frame();
    EXPECT_THAT(reason,
                HasSubstr("Could not connect to Elliptical (out of range or switched off)"));

    try {
        // The last argument false asks for a classic link. That is refused at once by an exception
        // rather than by a later event, and the line after it runs only if nothing was thrown.
        radio_->Connect(99, "HC-05", false);
        ADD_FAILURE() << "a classic connect went through";
    } catch (const BluetoothError& e) {
        EXPECT_STREQ(e.what(),
                     "Classic Bluetooth serial links have no Web Bluetooth counterpart: HC-05");
    }
}

TEST_F(WebRadioTest, WithoutWebBluetoothTheChooserSaysSo) {
    browser_->available = false;
    std::optional<WebChooseResult> result;
    // The false return says no chooser was opened, yet the callback is still called on the next
    // frame, so a caller can show the error from there in either case.
    EXPECT_FALSE(radio_->Choose({{"Elliptical"}, {}, {}},
                                [&result](const WebChooseResult& r) { result = r; }));
    EXPECT_EQ(browser_->Count("requestDevice"), 0);
    Frame();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->chosen);
    EXPECT_NE(result->error.find("no Web Bluetooth"), std::string::npos) << result->error;
    EXPECT_FALSE(radio_->Enabled());
}

TEST_F(WebRadioTest, AClosedChooserIsReportedInWords) {
    std::optional<WebChooseResult> result;
    radio_->Choose({{"Elliptical"}, {}, {}}, [&result](const WebChooseResult& r) { result = r; });
    // A failed chooser is answered under its request number just as a choice is, and also waits
    // for the frame.
    radio_->ChooseFailed(browser_->lastRequest, "NotFoundError",
                         "User cancelled the requestDevice() chooser.");
    Frame();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->chosen);
    EXPECT_EQ(result->error, "No device chosen (the chooser was closed or found none)");
    // A chooser that ends without a pick leaves no device behind for scans or connects.
    EXPECT_TRUE(radio_->PairedDevices().empty());
}

}  // namespace
}  // namespace Tarnivo
