/*
 * Tests how a speed or battery value from the trainer box becomes a decoded number, a smoothed
 * speed, a ride speed and a menu text. Most tests script the box over game time, start the Game
 * scene, wait for the connection and step frames until the value under test appears. The decoding
 * test instead raises values on the link by hand. Start has to come first, because it sets the
 * link, bridge and engine pointers that everything else uses.
 */
#include "platform/log/Log.h"
#include "trainer/TrainerFixture.h"

namespace Tarnivo::Testing {
namespace {

// The iterator-pair constructor converts each int to a byte, so tables can hold plain literals. A
// number above 255 would wrap without an error.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> b) {
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// WithParamInterface supplies only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one TrainerFixture already has.
class SmoothingAtFrameRate : public TrainerFixture, public ::testing::WithParamInterface<double> {};

TEST_P(SmoothingAtFrameRate, Reaches25AfterTwoAndAHalfSecondsAndDropsToZeroAtOnce) {
    const double dt = GetParam();
    Start(R"({"speed": [[0, 0], [2.0, 25], [8.0, 0]]})", dt);
    RunUntilConnected();
    // Waits for the raw reading first, so the clock taken next marks the start of the smoothing.
    // At 10 units a second, 25 units take 2.5 s, and the tolerance allows about one frame either
    // way.
    ASSERT_TRUE(RunUntil([&] { return link_->speedGetValue() == 25; }));
    const double reading = engine_->time().time();
    ASSERT_TRUE(RunUntil([&] { return link_->SmoothSpeed() == 25.0f; }));
    // Smoothing runs in the frame after the reading arrived: 2.5 s of frame time from there.
    EXPECT_NEAR(engine_->time().time() - reading, 2.5, dt * 1.01 + 1e-9) << "dt " << dt;
    ASSERT_TRUE(RunUntil([&] { return link_->speedGetValue() == 0; }));
    // A single frame is enough for the fall from 25 to 0: the drop is not smoothed.
    engine_->Step();
    EXPECT_EQ(link_->SmoothSpeed(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, SmoothingAtFrameRate,
                         ::testing::Values(1.0 / 30, 1.0 / 60, 1.0 / 144));

TEST_F(TrainerFixture, RideSpeedComesDownInStepsOfSixFromAJumpThenTakesTheReading) {
    Start(R"({"speed": [[0, 1]]})");
    RunUntilConnected();
    ASSERT_TRUE(RunUntil([&] { return link_->SmoothSpeed() == 1.0f; }));
    // Planted only after the smoothed speed has settled at 1, so the sequence below comes from the
    // step rule alone.
    bridge_->SetOldSpeedForTesting(100);
    std::vector<int> seen;
    for (int i = 0; i < 13; ++i) {
        engine_->Step();
        seen.push_back(bridge_->deviceSpeed);
    }
    // Twelve steps of 6 lead from 100 to 28. At 34 the gap to 1 is 33, more than 30, so another
    // step follows; at 28 it is 27, and the reading is taken directly.
    EXPECT_EQ(seen, (std::vector<int>{94, 88, 82, 76, 70, 64, 58, 52, 46, 40, 34, 28, 1}));
}

struct JumpCase {
    double dt;          // one smoothing step of dt x 10 units, so one frame jumps by that much
    int expectedSpeed;  // the ride speed on that frame
};

class RideSpeedJump : public TrainerFixture, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(RideSpeedJump, UpToThirtyPassesAndMoreBecomesOneStepOfSix) {
    // The target of 200 lies far above one smoothing step, so the frame length alone sets the
    // jump: 3.0 gives 30, which passes, and 3.1 gives 31, which becomes 6.
    Start(R"({"speed": [[0, 200]]})", GetParam().dt);
    RunUntilConnected();
    // From rest the first non-zero ride speed is measured against 0.
    ASSERT_TRUE(RunUntil([&] { return bridge_->deviceSpeed != 0; }));
    EXPECT_EQ(bridge_->deviceSpeed, GetParam().expectedSpeed);
}

INSTANTIATE_TEST_SUITE_P(Table, RideSpeedJump,
                         ::testing::Values(JumpCase{3.0, 30}, JumpCase{3.1, 6}));

struct ChangedValue {
    const char* characteristic;
    std::vector<std::uint8_t> value;
    bool batteryFirst;        // a battery request was just made
    std::int32_t speedGet;    // afterwards
    std::int32_t battery;     // batteryLavelI afterwards
    std::vector<int> events;  // battery events raised
    const char* warning;      // logged, or ""
};

class Decoding : public TrainerFixture, public ::testing::WithParamInterface<ChangedValue> {};

TEST_P(Decoding, TheCharacteristicTheValueCameFromDecidesHowItReads) {
    const auto& c = GetParam();
    // With the box scripted as not present, the value raised below is the one being decoded. The
    // short run gives the link service a few frames first.
    Start(R"({"present": [[0, false]]})");
    Run(0.1);
    std::vector<int> events;
    link_->OnGetBatteryLevel.Add([&](std::int32_t l) { events.push_back(l); });
    LogCapture log;
    // This selects the battery characteristic. A value from another characteristic leaves that
    // selection in place, which the last expectation allows for.
    if (c.batteryFirst) link_->ReadBattery();
    BluetoothLink& l = *link_->link();
    l.CharacteristicChanged.Raise(
        l, c.value, GattCharacteristicRef(c.characteristic, BLEServices::kServiceUuid));
    EXPECT_EQ(link_->speedGetValue(), c.speedGet);
    EXPECT_EQ(link_->batteryLavelI, c.battery);
    EXPECT_EQ(events, c.events);
    if (*c.warning) {
        EXPECT_TRUE(log.Contains(LogLevel::Warning, c.warning));
    }
    // After any battery decode, the speed characteristic is selected again.
    EXPECT_EQ(link_->selectedCharacteristic().uuid,
              c.batteryFirst && !SameUuid(c.characteristic, BLEServices::kBatteryUuid)
                  ? BLEServices::kBatteryUuid
                  : BLEServices::kSpeedUuid);
}

constexpr const char* kSpeed = BLEServices::kSpeedUuid;
constexpr const char* kBattery = BLEServices::kBatteryUuid;

// Speeds read as signed 32-bit little-endian from the first four bytes: 0x19 0 0 0 is 25, FE FF FF
// FF is -2, and a fifth byte is ignored. For a battery value the last byte counts, so 0x10 0x55
// gives 85. Lower-case UUIDs match too. A battery level of 0 raises no event, and a value from an
// unrelated characteristic changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    ::testing::Values(
        ChangedValue{kSpeed, Bytes({0x19, 0, 0, 0, 0xFF}), false, 25, 0, {}, ""},
        ChangedValue{kSpeed, Bytes({0xFE, 0xFF, 0xFF, 0xFF}), false, -2, 0, {}, ""},
        // A speed arriving right after a battery request is still a speed.
        ChangedValue{kSpeed, Bytes({0x19, 0, 0, 0}), true, 25, 0, {}, ""},
        ChangedValue{
            "beb5483e-36e1-4688-b7f5-ea07361c9eed", Bytes({3, 0, 0, 0}), false, 3, 0, {}, ""},
        ChangedValue{kBattery, Bytes({0x10, 0x55}), true, 0, 85, {85}, ""},
        ChangedValue{"4a6ebd19-0072-4051-8e19-d20ddc73decc", Bytes({0x2A}), false, 0, 42, {42}, ""},
        // A battery value is a battery level even when no request preceded it.
        ChangedValue{kBattery, Bytes({0x01}), false, 0, 1, {1}, ""},
        ChangedValue{kBattery, Bytes({0x00}), true, 0, 0, {}, ""},
        ChangedValue{kSpeed,
                     Bytes({0x19, 0}),
                     false,
                     0,
                     0,
                     {},
                     "trainer link: ignored a value of 2 bytes from "
                     "BEB5483E-36E1-4688-B7F5-EA07361C9EED: a speed needs 4"},
        ChangedValue{kBattery,
                     Bytes({}),
                     false,
                     0,
                     0,
                     {},
                     "trainer link: ignored an empty value from "
                     "4A6EBD19-0072-4051-8E19-D20DDC73DECC: a battery level needs 1 byte"},
        ChangedValue{"180A", Bytes({1, 2, 3, 4}), false, 0, 0, {}, ""}));

TEST_F(TrainerFixture, BatteryTextsFollowTheLevel) {
    Start(R"({"battery": [[0, 85], [3.0, 2], [5.0, 1]]})");
    RunUntilConnected();
    Run(2);
    EXPECT_EQ(menuText(), "Connected");
    // Runs to an absolute game time of 3.5 s, however long connecting took, which is between the
    // scripted changes at 3 s and 5 s. Level 2 still counts as charged; the next run ends near 5.5
    // s, where level 1 brings the warning.
    Run(3.5 - engine_->time().time());
    EXPECT_EQ(link_->batteryLavelI, 2);
    EXPECT_EQ(menuText(), "Connected");
    Run(2);
    EXPECT_EQ(link_->batteryLavelI, 1);
    EXPECT_EQ(menuText(), "Battery low plese charge battery");
    Run(2);  // the gate is closed: the warning stays
    EXPECT_EQ(menuText(), "Battery low plese charge battery");
}

TEST_F(TrainerFixture, AZeroBatteryReadingAsksAgainAtMostOnceASecond) {
    Start(R"({"battery": [[0, 0], [5.5, 40]]})");
    RunUntilConnected();
    int batteryValues = 0;
    // Listens on the link itself, because zero readings arrive there but never reach
    // OnGetBatteryLevel.
    link_->link()->CharacteristicChanged.Add(
        [&](BluetoothLink&, const std::vector<std::uint8_t>&, const GattCharacteristicRef& c) {
            if (SameUuid(c.uuid, BLEServices::kBatteryUuid)) ++batteryValues;
        });
    std::vector<int> events;
    link_->OnGetBatteryLevel.Add([&](std::int32_t l) { events.push_back(l); });
    const double from = engine_->time().time();
    Run(5.0 - from);
    EXPECT_GE(batteryValues, 2);
    // One request a second plus two for the edges of the interval: connected at 1.0 s, the limit
    // would be 4 + 2 = 6. The lower bound of 2 shows that the request is repeated.
    EXPECT_LE(batteryValues, static_cast<int>(5.0 - from) + 2);
    EXPECT_TRUE(events.empty());
    // Passes 5.5 s, when the box starts to report 40. Exactly one event is expected, although the
    // run goes on for more than a second after that.
    Run(2);
    EXPECT_EQ(events, (std::vector<int>{40}));
}

}  // namespace
}  // namespace Tarnivo::Testing
