// Low-Energy GATT through the link and the sim radio: subscribe, read, write, service
// subscription made before connecting, discovery and the not-found events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "LinkFixture.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

// Exercises GATT requests on links to the simulated devices and compares the bytes that come back.
// Subscriptions, reads and missing parts all answer through events, which EventLog collects as
// texts and raw values once a frame has been dispatched. Writes are different: they reach the
// device inside the call, so its record can be checked without a frame. Connected leaves game time
// at about 0.2 s, and expected counts and script times are measured from there.
class LinkGatt : public LinkFixture {
  protected:
    static std::int32_t Int32(const std::vector<std::uint8_t>& v) {
        std::uint32_t u = 0;
        // Starts at byte 3 and shifts down to byte 0, so the lowest byte comes first in the value:
        // FD FF FF FF gives 0xFFFFFFFD, which is -3 as a signed number. A value shorter than four
        // bytes makes at() throw instead of being read past its end.
        for (int i = 3; i >= 0; --i) u = (u << 8) | v.at(static_cast<std::size_t>(i));
        return static_cast<std::int32_t>(u);
    }
    // The characteristic comes first and its service second, in these references as in every other
    // one below.
    const GattCharacteristicRef speed_{TrainerBox::kSpeed, TrainerBox::kService};
    const GattCharacteristicRef battery_{TrainerBox::kBattery, TrainerBox::kService};
    const GattCharacteristicRef friction_{TrainerBox::kFriction, TrainerBox::kService};
};

TEST_F(LinkGatt, SpeedSubscriptionNotifiesAtTheConfiguredRateWithTheCallersReference) {
    // The script holds each value until the next time is reached. Value 15 arrives at about 1.8 s
    // and so is the full 25, not something between 25 and -3.
    World().Trainer().Speed().Set({{0, 0}, {1.0, 25}, {2.0, -3}});
    BluetoothLink& link = Connected("Elliptical", true);
    EventLog log(link);
    // Lower-case text: matching is the package's business, the reference comes back unchanged.
    GattCharacteristicRef lower("beb5483e-36e1-4688-b7f5-ea07361c9eed",
                                "4fafc201-1fb5-459e-8fcc-c5c9c331914b");
    link.Subscribe(lower);
    Run(3.0);
    // An assert, because the lines below index up to value 29.
    ASSERT_EQ(log.values.size(), 30u) << "10 notifications a second";
    EXPECT_EQ(log.lines.front(), "changed beb5483e-36e1-4688-b7f5-ea07361c9eed");
    EXPECT_EQ(Int32(log.values[0]), 0);
    EXPECT_EQ(Int32(log.values[15]), 25);
    EXPECT_EQ(Int32(log.values[29]), -3);
    EXPECT_EQ(log.values[29], (std::vector<std::uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
}

TEST_F(LinkGatt, NotifyRateFollowsTheSettingAtAnyFrameRate) {
    World().Trainer().SetNotifyHz(4);
    BluetoothLink& link = Connected("Elliptical", true);
    EventLog log(link);
    link.Subscribe(speed_);
    // One long frame covers several notification times.
    BluetoothLink::Tick(now_ + 2.0);
    EXPECT_EQ(log.values.size(), 8u);
}

TEST_F(LinkGatt, BatteryReadArrivesAsCharacteristicChangedWithTheLevelInTheLastByte) {
    World().Trainer().Battery().SetConstant(85);
    BluetoothLink& link = Connected("Elliptical", true);
    EventLog log(link);
    link.ReadCharacteristic(battery_);
    EXPECT_TRUE(log.values.empty()) << "the value comes with the next dispatch";
    Frame();
    ASSERT_EQ(log.values.size(), 1u);
    // 0x55 is 85, the level set above. Only the last byte is checked, as that is where the level
    // is found.
    EXPECT_EQ(log.values[0].back(), 0x55);
    EXPECT_EQ(log.lines[0], std::string("changed ") + TrainerBox::kBattery);
}

TEST_F(LinkGatt, WritesReachTheTrainerUnchangedAndAreRecordedWithGameTime) {
    BluetoothLink& link = Connected("Elliptical", true);
    // Lets game time move on, so that the time stored with the first write is clearly not zero.
    Run(1.0);
    link.WriteText(friction_, "12");
    link.WriteText({TrainerBox::kVibration, TrainerBox::kService}, "1");
    const std::vector<std::uint8_t> ota{'O', 'T', 'A'};
    link.WriteBytes({TrainerBox::kVibration, TrainerBox::kService}, ota);
    link.WriteText({TrainerBox::kVibration, TrainerBox::kService}, "");
    TrainerBox& box = World().Trainer();
    ASSERT_EQ(box.Writes().size(), 4u);
    EXPECT_EQ(box.Writes()[0], (TrainerBox::Write{Sim().Now(), TrainerBox::kFriction, "12"}));
    EXPECT_EQ(box.Writes()[2].text, "OTA");
    EXPECT_EQ(box.Writes()[3].text, "") << "an empty write is still a write";
    EXPECT_EQ(box.FrictionLevel(), 12);
    // Vibration was switched on by "1" and is still on after "OTA" and the empty write, so neither
    // of those counts as off.
    EXPECT_TRUE(box.VibrationOn());
    link.WriteText({TrainerBox::kVibration, TrainerBox::kService}, "0");
    EXPECT_FALSE(box.VibrationOn());
}

TEST_F(LinkGatt, RequestsWhileNotConnectedAreDroppedWithAWarning) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create("Elliptical");
    LogCapture log;
    // Neither request throws when there is no connection. A caller that needs the write to arrive
    // has to check the connection itself.
    link.WriteText(friction_, "0");
    link.ReadCharacteristic(battery_);
    EXPECT_TRUE(World().Trainer().Writes().empty());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, std::string("Bluetooth: write to ") +
                                                    TrainerBox::kFriction +
                                                    " dropped: Elliptical is not connected"));
    EXPECT_TRUE(link.Services().empty());
}

TEST_F(LinkGatt, ServiceSubscriptionMadeBeforeConnectingIsCarriedOutOnConnection) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create();
    EventLog log(link);
    GattServiceRef heart("180D");
    heart.AddCharacteristic("2A37").AddCharacteristic("2A38").AddCharacteristic("2A39");
    // The link has neither a name nor a connection yet, so the subscription has to be kept by the
    // link and survive the naming below.
    link.Subscribe(heart);
    link.SetDeviceName("HUAWEI Y7 Prime 2018");
    link.Connect();
    // The connection is up at 0.2 s and measurements follow at 1.2, 2.2 and 3.2 s, so 3.25 s
    // covers exactly three.
    Run(3.25);
    ASSERT_GE(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "connected");
    EXPECT_EQ(log.lines[1], "changed 2A37");
    EXPECT_EQ(log.values.size(), 3u) << "one measurement a second";
    // The first measurement is taken one second after the connection, hence the beat at 1.2 s.
    EXPECT_EQ(log.values[0], (std::vector<std::uint8_t>{
                                 0x00, static_cast<std::uint8_t>(HeartRatePhone::BeatsAt(1.2))}));
}

TEST_F(LinkGatt, WholeServiceWithoutCharacteristicsSubscribesItsNotifyingOnes) {
    BluetoothLink& link = Connected("raspberrypi", true);
    EventLog log(link);
    link.Subscribe(GattServiceRef("ffa0"));
    Run(2.0);
    ASSERT_EQ(log.values.size(), 2u);
    // The subscription named only the service, so the event carries the device's own spelling of
    // the characteristic.
    EXPECT_EQ(log.lines[0], "changed FFA1");
    EXPECT_EQ(std::string(log.values[1].begin(), log.values[1].end()), "pi 2");
}

// A reference the device cannot satisfy, with the text EventLog records for it. That text puts the
// service before the characteristic, the reverse of the order in ref.
struct NotFoundCase {
    const char* name;
    GattCharacteristicRef ref;
    std::string expected;
};

void PrintTo(const NotFoundCase& c, std::ostream* os) {
    *os << c.name;
}

class GattNotFound : public LinkFixture, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(GattNotFound, SubscribeReadAndWriteReportTheMissingPart) {
    const NotFoundCase& c = GetParam();
    BluetoothLink& link = Connected("raspberrypi", true);
    EventLog log(link);
    link.Subscribe(c.ref);
    link.ReadCharacteristic(c.ref);
    link.WriteText(c.ref, "x");
    Frame();
    // Each of the three requests reports the missing part separately; repeated reports are not
    // merged.
    EXPECT_EQ(log.lines, (std::vector<std::string>{c.expected, c.expected, c.expected}));
    EXPECT_TRUE(World().FindAs<PiBoard>("raspberrypi")->Written().empty());
}

// In the first case FFA1 exists on the board, but under FFA0 and not FFB0. The missing service is
// what gets reported, so the service is looked up before the characteristic.
INSTANTIATE_TEST_SUITE_P(
    Cases, GattNotFound,
    ::testing::Values(NotFoundCase{"Service", {"FFA1", "FFB0"}, "no service FFB0"},
                      NotFoundCase{
                          "Characteristic", {"FFA2", "FFA0"}, "no characteristic FFA0 FFA2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkGatt, DiscoveredServicesListTheDevicesTable) {
    BluetoothLink& link = Connected("HC-08", true);
    std::vector<GattServiceRef> services = link.Services();
    ASSERT_EQ(services.size(), 3u);
    EXPECT_EQ(services[0].uuid, "ffe0");
    EXPECT_EQ(services[0].characteristics, (std::vector<GattCharacteristicRef>{{"ffe1", "ffe0"}}));
    EXPECT_EQ(services[1].uuid, SerialModule::kLedService);
    EXPECT_EQ(services[2].characteristics[0].uuid, "2A24");
    link.Disconnect();
    EXPECT_TRUE(link.Services().empty());
}

TEST_F(LinkGatt, LedWriteAndModelReadOfTheSerialModule) {
    BluetoothLink& link = Connected("HC-08", true);
    EventLog log(link);
    link.WriteText({SerialModule::kLedCharacteristic, SerialModule::kLedService}, "1234");
    // Checked before any frame has run, since the write takes effect at once. The read below needs
    // a frame for its value.
    EXPECT_EQ(World().FindAs<SerialModule>("HC-08")->LedText(), "1234");
    link.ReadCharacteristic({"2A24", "180A"});
    Frame();
    ASSERT_EQ(log.values.size(), 1u);
    EXPECT_EQ(std::string(log.values[0].begin(), log.values[0].end()), "HC-08");
}

TEST_F(LinkGatt, PendingSubscriptionsAreBounded) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create("Elliptical");
    LogCapture log;
    // The uuids run from 1000 to 1099 and are all different, so none can be taken for a repeat.
    // The link never connects, so nothing leaves the waiting list and the next subscription is one
    // too many.
    for (int i = 0; i < 100; ++i)
        link.Subscribe(GattCharacteristicRef(std::to_string(1000 + i), "FFA0"));
    link.Subscribe(speed_);
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             std::string("Bluetooth: too many subscriptions wait for Elliptical; "
                                         "dropped the one to ") +
                                 TrainerBox::kSpeed));
}

// Values on either side of the size a report carries in place arrive whole, and a handler that
// steps the package again from inside the event (so the link raises the next value meanwhile)
// still holds the value and reference it was given.
TEST_F(LinkGatt, ValuesOfEverySizeArriveWholeAndStayWhileAHandlerTicksAgain) {
    BluetoothLink& link = Connected("ChatPad", true);
    link.Subscribe(GattCharacteristicRef("ffe1", "ffe0"));
    Frame();
    std::vector<std::string> got;
    std::string nestedLine;
    int depth = 0;
    link.CharacteristicChanged.Add(
        [&](BluetoothLink& l, const std::vector<std::uint8_t>& v, const GattCharacteristicRef& c) {
            // Copied before the nested frame, to have something to compare v with once that frame
            // has raised another value.
            const std::string before(v.begin(), v.end());
            if (depth == 0 && !nestedLine.empty()) {
                ++depth;
                // The exchange empties nestedLine before the inner frame runs. Together with depth
                // this keeps the inner event from nesting again.
                l.SendText(std::exchange(nestedLine, "") + "\n");
                Frame();
                --depth;
                EXPECT_EQ(std::string(v.begin(), v.end()), before) << "changed under its handler";
                EXPECT_EQ(c.uuid, "ffe1");
                EXPECT_EQ(c.serviceUuid, "ffe0");
            }
            got.push_back(before);
        });
    // With the line end added the values are 2, 31, 32, 33 and 301 bytes long.
    const std::vector<std::string> lines = {"a", std::string(30, 'b'), std::string(31, 'c'),
                                            std::string(32, 'd'), std::string(300, 'e')};
    for (const std::string& line : lines) {
        link.SendText(line + "\n");
        Frame();
    }
    // Set only after the plain lines have gone through, so nesting happens just for the "ff" line.
    nestedLine = std::string(40, 'g');
    link.SendText(std::string(2, 'f') + "\n");
    Frame();
    std::vector<std::string> want;
    for (const std::string& line : lines) want.push_back(line + "\n");
    // The inner value is raised (and kept) before the outer handler finishes with its own.
    want.push_back(std::string(40, 'g') + "\n");
    want.push_back("ff\n");
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace Tarnivo
