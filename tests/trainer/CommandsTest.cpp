/*
 * Checks the texts the link service writes to the virtual trainer box, and the order in which each
 * way of leaving a ride puts that box at rest. Two tables drive parameterized tests that connect,
 * note how many writes the box already holds, act, let the engine run briefly and compare only the
 * writes made since. The other tests cover the log line of the friction command, a box that is
 * absent, where rest can be asked for but no write arrives, and the bridge's own vibration and
 * friction calls.
 */
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/log/Log.h"
#include "trainer/TrainerFixture.h"

namespace Tarnivo::Testing {
namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;

// One row of the command table. Because send is a plain function pointer, the lambdas cannot
// capture, so a value such as frictionNO is set on the service inside the lambda.
struct CommandCase {
    const char* name;
    void (*send)(BLEServices&);
    const char* characteristic;
    const char* text;
    std::optional<bool> vibrationAfter;  // nullopt: left as it was
};

class Command : public TrainerFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Command, WritesExactlyItsTextToItsCharacteristic) {
    const auto& c = GetParam();
    Start();
    RunUntilConnected();
    // Both starting values are needed: begun only from true, the "on" row would pass even if
    // sendVBon never touched the flag.
    for (bool initially : {false, true}) {
        link_->vibrationOn = initially;
        const std::size_t before = box().Writes().size();
        c.send(*link_);
        Run(0.1);
        // Comparing the whole list catches a doubled or stray write as well as a missing one.
        EXPECT_EQ(WritesSince(before), (Writes{{c.characteristic, c.text}})) << c.name;
        // Friction rows hold nullopt, so they expect false in the first pass and true in the
        // second; "OTA" expects true in both.
        EXPECT_EQ(link_->vibrationOn, c.vibrationAfter.value_or(initially)) << c.name;
    }
}

// OTA, HID and the mode texts share the vibration characteristic with "1" and "0", and their rows
// expect the flag to be true afterwards, as if vibration had been switched on.
INSTANTIATE_TEST_SUITE_P(
    Table, Command,
    ::testing::Values(CommandCase{"friction 12",
                                  [](BLEServices& s) {
                                      s.frictionNO = 12;
                                      s.sendFriction();
                                  },
                                  TrainerBox::kFriction, "12", std::nullopt},
                      CommandCase{"friction -5",
                                  [](BLEServices& s) {
                                      // A negative level must go out with its sign, not clamped to
                                      // 0.
                                      s.frictionNO = -5;
                                      s.sendFriction();
                                  },
                                  TrainerBox::kFriction, "-5", std::nullopt},
                      CommandCase{"on", [](BLEServices& s) { s.sendVBon(); },
                                  TrainerBox::kVibration, "1", true},
                      CommandCase{"off", [](BLEServices& s) { s.sendVBoff(); },
                                  TrainerBox::kVibration, "0", false},
                      CommandCase{"OTA", [](BLEServices& s) { s.sendOTA(); },
                                  TrainerBox::kVibration, "OTA", true},
                      CommandCase{"HID", [](BLEServices& s) { s.sendHID(); },
                                  TrainerBox::kVibration, "HID", true},
                      CommandCase{"mode", [](BLEServices& s) { s.sendFtype("M2"); },
                                  TrainerBox::kVibration, "M2", true},
                      CommandCase{"empty mode", [](BLEServices& s) { s.sendFtype(""); },
                                  TrainerBox::kVibration, "", true}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "friction -5" becomes
        // "friction__5". Names must stay unique after this mapping. The cast to unsigned char
        // matters because std::isalnum is undefined for negative values other than EOF.
        std::string n;
        for (char ch : std::string(info.param.name))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(TrainerFixture, FrictionLogsSendfrictionBeforeWriting) {
    Start();
    RunUntilConnected();
    // Capturing begins after the connection, so lines logged while connecting cannot take index 0.
    LogCapture log;
    link_->sendFriction();
    auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], (LogCapture::Line{LogLevel::Info, "sendfriction"}));
}

// One way of leaving the ride. The act function receives fixture, bridge and service so that each
// row can use the one it needs; vibration says whether the bridge switches it on beforehand.
struct RestPath {
    const char* name;
    bool vibration;
    void (*act)(TrainerFixture&, BikeManager&, BLEServices&);
    Writes expected;
};

class PathToRest : public TrainerFixture, public ::testing::WithParamInterface<RestPath> {};

TEST_P(PathToRest, LeavesTheTrainerAtRestBeforeTheLinkCloses) {
    const auto& c = GetParam();
    Start();
    RunUntilConnected();
    Run(0.2);
    if (c.vibration) bridge_->VBon();
    Run(0.1);
    // Counted only after VBon has had time to reach the box, so its write is not mistaken for part
    // of the rest sequence.
    const std::size_t before = box().Writes().size();
    c.act(*this, *bridge_, *link_);
    Run(0.1);
    EXPECT_EQ(WritesSince(before), c.expected) << c.name;
    EXPECT_FALSE(SimWorld().Trainer().VibrationOn()) << c.name;
    EXPECT_EQ(SimWorld().Trainer().FrictionLevel(), 0) << c.name;
    // A row may leave no registered service, so it is looked up afresh and the link is checked
    // only if there is one; link_ could by now point to a destroyed object.
    auto* shared = BLEServices::Registered() ? BLEServices::Registered()->link() : nullptr;
    if (shared) {
        EXPECT_FALSE(shared->IsConnected()) << c.name;
    }
}

constexpr const char* kFR = TrainerBox::kFriction;
constexpr const char* kVB = TrainerBox::kVibration;

// Order within each list is part of the check. Closing the link writes vibration "0" only if
// vibration is on, then friction "0", which is why the row without vibration expects a single
// write.
INSTANTIATE_TEST_SUITE_P(
    Table, PathToRest,
    ::testing::Values(
        RestPath{"DisConnect with vibration",
                 true,
                 [](TrainerFixture&, BikeManager&, BLEServices& s) { s.DisConnect(); },
                 {{kVB, "0"}, {kFR, "0"}}},
        RestPath{"DisConnect without vibration",
                 false,
                 [](TrainerFixture&, BikeManager&, BLEServices& s) { s.DisConnect(); },
                 {{kFR, "0"}}},
        RestPath{"Quit",
                 true,
                 [](TrainerFixture&, BikeManager&, BLEServices& s) { s.Quit(); },
                 {{kVB, "0"}, {kFR, "0"}}},
        RestPath{"bridge disabled",
                 true,
                 [](TrainerFixture&, BikeManager& b, BLEServices&) { b.SetEnabled(false); },
                 {{kVB, "0"}, {kFR, "0"}}},
        // Friction 0, vibration off, then the link's own rest sequence: friction 0 again.
        RestPath{"QuitRide",
                 true,
                 [](TrainerFixture&, BikeManager& b, BLEServices&) { b.QuitRide(); },
                 {{kFR, "0"}, {kVB, "0"}, {kFR, "0"}}},
        RestPath{"application quit",
                 true,
                 [](TrainerFixture&, BikeManager&, BLEServices& s) { s.engine().Shutdown(); },
                 {{kFR, "0"}, {kVB, "0"}, {kFR, "0"}}}),
    [](const auto& info) {
        std::string n;
        for (char ch : std::string(info.param.name))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(TrainerFixture, DisConnectOnALinkThatIsNotConnectedSendsNothing) {
    Start(R"({"present": [[0, false]]})");
    Run(0.5);
    // No frame runs between this copy and the comparison, so a changed status could only come from
    // DisConnect.
    const std::string status = link_->comments;
    LogCapture log;
    link_->DisConnect();
    EXPECT_EQ(link_->comments, status);
    EXPECT_FALSE(log.Contains("sendfriction"));
    EXPECT_TRUE(box().Writes().empty());
}

TEST_F(TrainerFixture, QuitRideWithoutALinkStillAsksForRestAndQuits) {
    Start(R"({"present": [[0, false]]})");
    Run(0.5);
    // Set by hand because no box is connected; otherwise the false checked below could simply be
    // the starting value.
    link_->vibrationOn = true;
    LogCapture log;
    bridge_->QuitRide();
    EXPECT_TRUE(log.Contains(LogLevel::Info, "sendfriction"));
    EXPECT_FALSE(link_->vibrationOn);  // the vibration-off command was issued
    EXPECT_TRUE(engine_->quitRequested());
    EXPECT_TRUE(box().Writes().empty());  // nothing reached a box that is not there
}

// The two objects trade places: PlayBridge is active while vibration is on, playGameA while it is
// off.
TEST_F(TrainerFixture, VibrationZonesSwitchTheBridgeObjects) {
    Start();
    RunUntilConnected();
    bridge_->VBon();
    EXPECT_TRUE(bridge_->PlayBridge->activeSelf());
    EXPECT_FALSE(bridge_->playGameA->activeSelf());
    bridge_->VBoff();
    EXPECT_FALSE(bridge_->PlayBridge->activeSelf());
    EXPECT_TRUE(bridge_->playGameA->activeSelf());
    bridge_->SetFriction(4);
    Run(0.1);
    EXPECT_EQ(box().FrictionLevel(), 4);
}

}  // namespace
}  // namespace Tarnivo::Testing
