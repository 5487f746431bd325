// The trainer link on a fitness machine cross trainer: which trainer a scan picks, the cross
// trainer's data read as the box's raw speed, the control point driven from the ride (handshake,
// friction as target resistance, rest on quitting, a silent console), and a reconnection that
// renews it all. The real Game scene on the simulated radio with the virtual "FTMS Cross Trainer".
#include <optional>

#include "platform/log/Log.h"
#include "trainer/FitnessData.h"
#include "trainer/TrainerFixture.h"

namespace Tarnivo::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = FtmsControl::State;

constexpr const char* kNoBox = R"({"present": false})";

class FtmsLink : public TrainerFixture {
  protected:
    void TearDown() override {
        BLEServices::SetTrainerName("");
        TrainerFixture::TearDown();
    }
    FtmsCrossTrainer& console() {
        return *SimWorld().FindAs<FtmsCrossTrainer>(FtmsCrossTrainer::kName);
    }
    // The console's control point writes from index `from` on.
    std::vector<Bytes> ConsoleWritesSince(std::size_t from) {
        std::vector<Bytes> out;
        const auto& writes = console().Writes();
        for (std::size_t i = from; i < writes.size(); ++i) out.push_back(writes[i].bytes);
        return out;
    }
    void StartOnTheConsole(const char* console = R"({"speed_kmh": 36})") {
        const std::string peers = std::string(R"({"FTMS Cross Trainer": )") + console + "}";
        Start(kNoBox, 1.0 / 60.0, peers.c_str());
        ASSERT_TRUE(RunUntil([&] { return link_->connectedOn; }));
        ASSERT_EQ(link_->Kind(), BLEServices::TrainerKind::Ftms);
    }
};

struct PickCase {
    const char* name;
    const char* trainer;
    const char* peers;
    const char* trainerName;
    std::optional<BLEServices::TrainerKind> kind;  // empty: no trainer is ever connected
    const char* device;
};

class TrainerPick : public FtmsLink, public ::testing::WithParamInterface<PickCase> {};

TEST_P(TrainerPick, TheBoxFirstThenTheNamedOrFirstFitnessMachine) {
    const PickCase& c = GetParam();
    BLEServices::SetTrainerName(c.trainerName);
    Start(c.trainer, 1.0 / 60.0, c.peers);
    const bool connected = RunUntil([&] { return link_->connectedOn; }, 6);
    EXPECT_EQ(connected, c.kind.has_value());
    EXPECT_EQ(link_->Kind(), c.kind);
    if (connected) {
        EXPECT_EQ(link_->link()->DeviceName(), c.device);
    }
}

using Kind = BLEServices::TrainerKind;

INSTANTIATE_TEST_SUITE_P(
    Table, TrainerPick,
    ::testing::Values(PickCase{"BoxPreferred", "{}", R"({"FTMS Cross Trainer": {}})", "", Kind::Box,
                               "Elliptical"},
                      PickCase{"BoxAppearingLateStillFirst",
                               R"({"present": [[0, false], [0.5, true]]})",
                               R"({"FTMS Cross Trainer": {"present": [[0, false], [0.5, true]]}})",
                               "", Kind::Box, "Elliptical"},
                      PickCase{"FirstFitnessMachine", kNoBox, R"({"FTMS Cross Trainer": {}})", "",
                               Kind::Ftms, "FTMS Cross Trainer"},
                      PickCase{"NamedFitnessMachine", kNoBox, R"({"FTMS Cross Trainer": {}})",
                               "FTMS Cross Trainer", Kind::Ftms, "FTMS Cross Trainer"},
                      PickCase{"ANameNoDeviceHas", kNoBox, R"({"FTMS Cross Trainer": {}})",
                               "Nobody", std::nullopt, ""},
                      PickCase{"NoTrainerAtAll", kNoBox, "null", "", std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtmsLink, TheConsolesSpeedRidesAsTheBoxsRawSpeed) {
    ASSERT_NO_FATAL_FAILURE(StartOnTheConsole(R"({"speed_kmh": [[0, 36], [3.0, 10]]})"));
    ASSERT_TRUE(RunUntil([&] { return link_->speedGetValue() == RawSpeedFromKmh(36); }));
    EXPECT_EQ(link_->speedGetValue(), 80);
    ASSERT_TRUE(RunUntil([&] { return link_->speedGetValue() == 22; }));
    // The smoothing and the bridge run on it as on the box's reading.
    ASSERT_TRUE(RunUntil([&] { return bridge_->deviceSpeed == 22; }));
    EXPECT_EQ(link_->batteryLavelI, 0) << "a cross trainer has no battery to read";
    // Data keeps coming four times a second: the stale-speed watchdog never drops it.
    LogCapture log;
    Run(5);
    EXPECT_TRUE(link_->connectedOn);
    EXPECT_FALSE(log.Contains(BLEServices::kStaleLinkLog));
}

struct DataCase {
    const char* name;
    const char* characteristic;
    Bytes value;
    int speedGet;         // after the value, from a reading of 80
    const char* warning;  // the refusal after the warning's prefix; "" for none
};

class CrossTrainerData : public FtmsLink, public ::testing::WithParamInterface<DataCase> {};

TEST_P(CrossTrainerData, ReadsOnlyWholeSpeedsOfTheCrossTrainerData) {
    const DataCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartOnTheConsole());
    ASSERT_TRUE(RunUntil([&] { return link_->speedGetValue() == 80; }));
    LogCapture log;
    BluetoothLink& l = *link_->link();
    l.CharacteristicChanged.Raise(
        l, c.value, GattCharacteristicRef(c.characteristic, FtmsCrossTrainer::kService));
    EXPECT_EQ(link_->speedGetValue(), c.speedGet);
    if (*c.warning) {
        const std::string line = std::string("trainer link: ignored a value from ") +
                                 c.characteristic + ": " + c.warning;
        EXPECT_TRUE(log.Contains(LogLevel::Warning, line)) << c.name;
    } else {
        EXPECT_TRUE(log.Lines().empty()) << c.name << ": " << log.Lines().front().text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrossTrainerData,
    ::testing::Values(
        // 18.00 km/h: raw 40.
        DataCase{"Speed", FtmsCrossTrainer::kData, Bytes{0, 0, 0, 0x08, 0x07}, 40, ""},
        DataCase{"ShortSpellingOfTheUuid", "2ace", Bytes{0, 0, 0, 0x08, 0x07}, 40, ""},
        DataCase{"ShortKeepsTheLastReading", FtmsCrossTrainer::kData, Bytes{0, 0, 0, 0x08}, 80,
                 "Cross trainer data of 4 bytes is shorter than its flags announce (5)"},
        DataCase{"CutInsideTheFlags", FtmsCrossTrainer::kData, Bytes{0x84}, 80,
                 "Cross trainer data of 1 bytes is shorter than its flags announce (3)"},
        // Flag bit 0 set: no instantaneous speed, only the resistance.
        DataCase{"NoSpeedField", FtmsCrossTrainer::kData, Bytes{0x81, 0, 0, 40, 0}, 80, ""},
        // The box's speed characteristic means nothing on a cross trainer.
        DataCase{"TheBoxsSpeedIsNotRead", BLEServices::kSpeedUuid, Bytes{0x19, 0, 0, 0}, 80, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtmsLink, HandshakeThenFrictionAsTargetResistanceThenRestOnQuitting) {
    ASSERT_NO_FATAL_FAILURE(StartOnTheConsole());
    ASSERT_TRUE(RunUntil([&] { return link_->ControlState() == State::InControl; }, 1));
    EXPECT_TRUE(console().Started());
    bridge_->SetFriction(4);
    Run(0.1);
    EXPECT_EQ(console().TargetResistance(), 40);
    bridge_->SetFriction(30);  // beyond the top level: its resistance
    Run(0.1);
    EXPECT_EQ(console().TargetResistance(), 250);
    EXPECT_EQ(ConsoleWritesSince(0), (std::vector<Bytes>{{0x00}, {0x07}, {0x04, 40}, {0x04, 250}}));
    // Vibration and modes have no counterpart: nothing written, the flag as the game expects.
    LogCapture log;
    bridge_->VBon();
    bridge_->SendFtype("HID");
    EXPECT_TRUE(link_->vibrationOn);
    EXPECT_TRUE(log.Contains(BLEServices::kNoVibrationLog));
    EXPECT_EQ(console().Writes().size(), 4u);
    EXPECT_EQ(menuText(), "Connected");

    const std::size_t before = console().Writes().size();
    bridge_->QuitRide();
    EXPECT_FALSE(link_->vibrationOn);
    EXPECT_EQ(ConsoleWritesSince(before).back(), (Bytes{0x04, 0}));
}

TEST_F(FtmsLink, QuittingMidHandshakeStillAsksForRest) {
    ASSERT_NO_FATAL_FAILURE(StartOnTheConsole(R"({"answers_control": false})"));
    bridge_->SetFriction(6);
    Run(0.5);
    ASSERT_EQ(link_->ControlState(), State::Requesting);
    bridge_->QuitRide();
    ASSERT_FALSE(console().Writes().empty());
    EXPECT_EQ(console().Writes().back().bytes, (Bytes{0x04, 0}));
}

TEST_F(FtmsLink, ASilentConsoleIsRiddenWithoutControlAndTheMenuSaysSo) {
    ASSERT_NO_FATAL_FAILURE(StartOnTheConsole(R"({"speed_kmh": 36, "answers_control": false})"));
    bridge_->SetFriction(3);
    const double connectedAt = engine_->time().time();
    ASSERT_TRUE(RunUntil([&] { return link_->ControlState() == State::NoControl; }, 5));
    // Three tries of a second each, never holding the ride up.
    EXPECT_NEAR(engine_->time().time() - connectedAt, 3.0, 0.05);
    EXPECT_EQ(link_->speedGetValue(), 80);
    Run(0.1);
    EXPECT_EQ(menuText(), BikeManager::kNoControlText);
    EXPECT_EQ(console().TargetResistance(), 30) << "written unanswered, still taken";
    EXPECT_EQ(ConsoleWritesSince(0),
              (std::vector<Bytes>{{0x00}, {0x00}, {0x00}, {0x07}, {0x04, 30}}));
    bridge_->SetFriction(5);
    Run(0.1);
    EXPECT_EQ(ConsoleWritesSince(0).back(), (Bytes{0x04, 50}));
}

TEST_F(FtmsLink, AReconnectionSubscribesAgainAndRenewsTheHandshake) {
    ASSERT_NO_FATAL_FAILURE(StartOnTheConsole(
        R"({"speed_kmh": [[0, 36], [3.0, 18]], "present": [[0, true], [2.0, false], [2.5, true]]})"));
    ASSERT_TRUE(RunUntil([&] { return link_->ControlState() == State::InControl; }, 1));
    bridge_->SetFriction(4);
    ASSERT_TRUE(RunUntil([&] { return !link_->connectedOn; }, 3));
    EXPECT_EQ(link_->ControlState(), State::Idle);
    const std::size_t before = console().Writes().size();
    ASSERT_TRUE(RunUntil([&] { return link_->ControlState() == State::InControl; }, 4));
    // Speed comes again (the data subscription is renewed) and the friction is asked again.
    ASSERT_TRUE(RunUntil([&] { return link_->speedGetValue() == 40; }, 2));
    Run(0.1);
    EXPECT_EQ(ConsoleWritesSince(before), (std::vector<Bytes>{{0x00}, {0x07}, {0x04, 40}}));
    EXPECT_EQ(console().TargetResistance(), 40);
}

// The friction level set last reaches a trainer of the other kind connected after it, as it
// reaches the same trainer connected again: a run that loses its cross trainer rides on with the
// box at the course's level, and one that loses its box rides on with the cross trainer at it.
struct SwitchCase {
    const char* name;
    const char* trainer;
    const char* peers;
    Kind first, then;
};

class TrainerSwitch : public FtmsLink, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(TrainerSwitch, TheFrictionSetLastReachesTheTrainerThatTakesOver) {
    const SwitchCase& c = GetParam();
    Start(c.trainer, 1.0 / 60.0, c.peers);
    RunUntilConnected();
    ASSERT_EQ(link_->Kind(), c.first);
    bridge_->SetFriction(4);
    ASSERT_TRUE(RunUntil([&] { return !link_->connectedOn; }, 3));
    ASSERT_TRUE(RunUntil([&] { return link_->connectedOn; }, 4));
    ASSERT_EQ(link_->Kind(), c.then);
    Run(0.2);
    if (c.then == Kind::Box) {
        EXPECT_EQ(box().FrictionLevel(), 4);
    } else {
        EXPECT_EQ(console().TargetResistance(), 40);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrainerSwitch,
    ::testing::Values(
        SwitchCase{
            "CrossTrainerThenBox", R"({"present": [[0, false], [2.5, true]]})",
            R"({"FTMS Cross Trainer": {"speed_kmh": 36, "present": [[0, true], [2.0, false]]}})",
            Kind::Ftms, Kind::Box},
        SwitchCase{
            "BoxThenCrossTrainer", R"({"present": [[0, true], [2.0, false]], "speed": 80})",
            R"({"FTMS Cross Trainer": {"speed_kmh": 36, "present": [[0, false], [2.0, true]]}})",
            Kind::Box, Kind::Ftms}),
    [](const auto& info) { return std::string(info.param.name); });

// A cross trainer that goes before its connection completes, then the box: the box's connection
// carries nothing that was meant for the cross trainer.
TEST_F(FtmsLink, AFailedConnectionToACrossTrainerLeavesNothingForTheBoxAfterIt) {
    Start(R"({"present": [[0, false], [1.5, true]], "speed": [[0, 80]]})", 1.0 / 60.0,
          R"({"FTMS Cross Trainer": {"present": [[0, true], [1.05, false]]}})");
    ASSERT_TRUE(RunUntil([&] { return link_->comments == "Connection failed"; }, 3));
    ASSERT_TRUE(RunUntil([&] { return link_->connectedOn; }, 4));
    EXPECT_EQ(link_->Kind(), Kind::Box);
    Run(1.0);
    EXPECT_EQ(link_->comments, "Connected");
    EXPECT_EQ(link_->speedGetValue(), 80);
}

}  // namespace
}  // namespace Tarnivo::Testing
