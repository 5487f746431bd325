#include <nlohmann/json.hpp>

#include "platform/bluetooth/peers/PeerScript.h"
#include "platform/log/Log.h"
#include "trainer/TrainerFixture.h"

namespace Tarnivo::Testing {
namespace {

TEST_F(TrainerFixture, ScansWithoutPauseWhileTheBoxIsAbsentThenConnectsAndReadsTheBatteryOnce) {
    Start(R"({"present": [[0, false], [3.0, true]], "battery": [[0, 85]]})");
    int scans = 0;
    link_->link()->ScanEnded.Add(
        [&](BluetoothLink&, const std::vector<NearbyDevice>&) { ++scans; });
    std::vector<int> levels;
    link_->OnGetBatteryLevel.Add([&](std::int32_t l) { levels.push_back(l); });

    // Stops just short of 3.0 s, when the script brings the box in, so the checks up to the next
    // wait all describe a search without a box.
    Run(2.9);
    EXPECT_FALSE(link_->connectedOn);
    EXPECT_EQ(link_->comments, "Connection failed");  // the bridge's first Connect found no box
    EXPECT_EQ(menuText(), "Connection Failed");
    EXPECT_GE(scans, 2);  // one scan after another, each about a second long
    EXPECT_FALSE(bridge_->playButton->activeSelf());

    RunUntilConnected();
    EXPECT_GE(engine_->time().time(), 3.0);
    EXPECT_EQ(link_->comments, "Connected");
    // The extra seconds give a repeated battery read time to show up; the list must still hold a
    // single 85.
    Run(5);
    EXPECT_EQ(menuText(), "Connected");
    EXPECT_TRUE(bridge_->playButton->activeSelf());
    EXPECT_FALSE(bridge_->ConnectButtonObject->activeSelf());
    EXPECT_EQ(levels, (std::vector<int>{85}));
    EXPECT_EQ(link_->batteryLavel, "85");
    EXPECT_TRUE(bridge_->okFirst());
}

TEST_F(TrainerFixture, ALostLinkFailsScansAgainAndReconnectsWithAFreshBatteryRead) {
    Start(R"({"present": [[0, true], [4.0, false], [6.0, true]], "battery": [[0, 85]]})");
    std::vector<int> levels;
    link_->OnGetBatteryLevel.Add([&](std::int32_t l) { levels.push_back(l); });
    RunUntilConnected();
    // Runs to 4.5 s of game time however long connecting took: after a connection at 1.2 s it
    // would run 3.3 s more. That falls between the box leaving at 4.0 and returning at 6.0.
    Run(4.5 - engine_->time().time());
    EXPECT_FALSE(link_->connectedOn);
    EXPECT_EQ(link_->comments, "Connection failed");
    EXPECT_EQ(menuText(), "Connection Failed");
    EXPECT_TRUE(bridge_->ConnectButtonObject->activeSelf());
    EXPECT_FALSE(bridge_->playButton->activeSelf());

    RunUntilConnected();
    Run(1);
    EXPECT_EQ(menuText(), "Connected");
    // The second 85 shows that reconnecting reads the level again instead of relying on the
    // earlier reading.
    EXPECT_EQ(levels, (std::vector<int>{85, 85}));
}

TEST_F(TrainerFixture, OnceConnectedTheSearchStops) {
    // The bridge's Connect at start goes through while the first scan still runs.
    Start();
    RunUntilConnected();
    // Counting starts only once connected, so earlier scans do not weigh on the limit below.
    int scans = 0;
    link_->link()->ScanEnded.Add(
        [&](BluetoothLink&, const std::vector<NearbyDevice>&) { ++scans; });
    LogCapture log;
    Run(5);
    EXPECT_LE(scans, 1);  // the scan that was already running may still end
    EXPECT_TRUE(link_->connectedOn);
    for (auto& line : log.Lines())
        EXPECT_EQ(line.text.find("Already connected"), std::string::npos);
}

TEST_F(TrainerFixture, ConnectBeforeStartOnlyReportsWhyInTheStatus) {
    BluetoothLink::ResetForTesting();
    engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(1.0 / 60));
    BLEServices& s = BLEServices::Instance();  // created, not started
    // A recognisable value, so that a Connect that reset the speed despite failing would be
    // noticed.
    s.speed = "7";
    s.Connect();
    EXPECT_EQ(s.comments, "the trainer link has not started yet try again");
    EXPECT_EQ(s.speed, "7");
    EXPECT_EQ(s.batteryLavel, "0");
}

TEST_F(TrainerFixture, InstanceIsOneObjectAndASecondServiceIsNotRegistered) {
    Start();
    EXPECT_EQ(&BLEServices::Instance(), link_);
    EXPECT_EQ(link_->gameObject().name, "BLEServices");
    EXPECT_EQ(&link_->gameObject().scene(), &engine_->persistentScene());
    // Added directly rather than through Instance(), so a second component really exists while the
    // first stays the registered one.
    auto& second = engine_->activeScene()->CreateGameObject("another").AddComponent<BLEServices>();
    EXPECT_EQ(&BLEServices::Instance(), link_);
    EXPECT_NE(&second, link_);
}

TEST_F(TrainerFixture, DestroyedServiceTakesItsHandlersOffTheSharedLink) {
    // The link service alone, without a bridge that would ask for a new one.
    engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(1.0 / 60));
    engine_->SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });
    engine_->LoadSceneNow("empty", [](Scene&) {});
    BLEServices& s = BLEServices::Instance();
    // At 1/60 s a frame, 120 steps allow two seconds of game time to connect; the assertion then
    // ends the test if that was not enough.
    for (int i = 0; i < 120 && !s.connectedOn; ++i) engine_->Step();
    ASSERT_TRUE(s.connectedOn);
    // Fetched while the service is alive, because s must not be touched once it has been
    // destroyed, whereas the shared link lives on.
    BluetoothLink* shared = s.link();
    // Seeing one handler first gives the zero counts below their meaning: handlers were removed,
    // not merely never added.
    EXPECT_EQ(shared->ConnectionFailed.Count(), 1u);
    engine_->persistentScene().Destroy(s.gameObject());
    engine_->Step();
    EXPECT_EQ(BLEServices::Registered(), nullptr);
    for (std::size_t n :
         {shared->ScanEnded.Count(), shared->Connected.Count(), shared->ConnectionFailed.Count(),
          shared->CharacteristicChanged.Count(), shared->CharacteristicNotFound.Count(),
          shared->ServiceNotFound.Count()}) {
        EXPECT_EQ(n, 0u);
    }
    EXPECT_FALSE(shared->IsConnected());
}

TEST_F(TrainerFixture, TheBridgeTakesANewLinkServiceWhenTheOldOneWasDestroyed) {
    Start();
    RunUntilConnected();
    BLEServices* old = link_;
    // From here old and link_ lead to an object about to go away, so the test finds the
    // replacement through Registered() and repoints link_ before waiting again.
    engine_->persistentScene().Destroy(old->gameObject());
    Run(0.1);
    BLEServices* now = BLEServices::Registered();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(bridge_->link(), now);
    // Only the new service listens on the shared link; it connects again.
    EXPECT_EQ(now->link()->Connected.Count(), 1u);
    link_ = now;
    RunUntilConnected();
}

TEST_F(TrainerFixture, ABatteryRequestInTheFrameBeforeTheConnectionStillSubscribesTheSpeed) {
    // Frames of a second: every battery request goes out at once, so one is always the last thing
    // the service did before the frame in which the connection completes.
    Start(R"({"speed": [[0, 17]]})", 1.0);
    // The condition itself sends the request: each evaluation asks for the battery and then tests
    // the connection, so a request goes out right up to the moment the link is found connected.
    ASSERT_TRUE(RunUntil([&] {
        link_->ReadBattery();
        return link_->connectedOn;
    }));
    Run(3);
    EXPECT_EQ(link_->speedGetValue(), 17);
    EXPECT_EQ(link_->speed, "17");
}

TEST_F(TrainerFixture, EscapeOrBreakGoingDownQuitsConnectedOrNot) {
    for (Key key : {Key::Escape, Key::Pause}) {
        // Each key gets a fresh link and engine, so the second pass does not inherit the first
        // one's ended state.
        BluetoothLink::ResetForTesting();
        Start(R"({"present": [[0, false]]})");
        struct Press : InputSource {
            Key key;
            void Poll(double t, InputFrame& f) override {
                f.held.reset();
                // Held only after half a second, so the engine first sees frames with the key up
                // and then sees it go down.
                if (t > 0.5) f.held.set(static_cast<std::size_t>(key));
            }
        } press;
        press.key = key;
        engine_->SetInputSource(&press);
        Run(1);
        EXPECT_TRUE(engine_->ended()) << KeyName(key);
        // The engine was given a pointer to press, which is local to this pass, so the engine has
        // to go first.
        engine_.reset();
    }
}

// The player's Disconnect holds while a scan that started before it still runs (the one at start,
// the one a Connect press starts alongside its attempt): the scan's end connects nothing.
TEST_F(TrainerFixture, DisconnectHoldsThoughAScanStartedBeforeItEndsAfterIt) {
    Start(R"({"speed": [[0, 40]]})");
    RunUntilConnected();
    for (int press = 0; press < 2; ++press) {
        // A connect attempt takes 0.2 s, a scan 1 s: the scan still runs.
        ASSERT_TRUE(link_->connectedOn);
        Run(0.1);
        bridge_->Disconnect();
        Run(2);
        EXPECT_FALSE(link_->connectedOn) << "press " << press;
        EXPECT_EQ(menuText(), "Disconnected") << "press " << press;
        EXPECT_TRUE(bridge_->ConnectButtonObject->activeSelf());
        bridge_->Connect();
        RunUntilConnected();
    }
    EXPECT_EQ(menuText(), "Connected");
}

// A search whose scan cannot start (the adapter switched off, scans refused) is tried again, so a
// box lost meanwhile, or dropped by the watchdog, is connected again by itself once scans work.
struct SearchCase {
    const char* name;
    const char* trainer;
    const char* radio;
    double lostBy;       // game time by which the link is down
    double connectedBy;  // and by which it is up again
};

class SearchRetry : public TrainerFixture, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchRetry, ASearchThatCouldNotScanIsTriedAgain) {
    const SearchCase& c = GetParam();
    ASSERT_FALSE(
        ConfigureAdapterFromScript(nlohmann::json::parse(c.radio), BluetoothLink::LocalAdapter()));
    Start(c.trainer);
    RunUntilConnected();
    ASSERT_TRUE(RunUntil([&] { return !link_->connectedOn; }, c.lostBy));
    ASSERT_TRUE(
        RunUntil([&] { return link_->connectedOn; }, c.connectedBy + 0.05 - engine_->time().time()))
        << "still " << link_->comments << " at " << engine_->time().time();
    EXPECT_EQ(menuText(), "Connected");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRetry,
    ::testing::Values(
        // Off from 3 s to 5 s; the first try after 5 s scans (a second), then connects (0.2 s).
        SearchCase{"AdapterSwitchedOffAndOn", "{}", R"({"adapter": [[3.0, false], [5.0, true]]})",
                   3.1, 5.0 + 1.0 + 1.0 + 0.2},
        // Silent from 1 s: dropped at 4 s while scans are refused (until 6 s).
        SearchCase{"DroppedByTheWatchdogWhileScansAreRefused",
                   R"({"notifying": [[0, true], [1.0, false], [4.5, true]]})",
                   R"({"scan_refused": [[3.5, true], [6.0, false]]})", 4.1, 6.0 + 1.0 + 1.0 + 0.2}),
    [](const auto& info) { return std::string(info.param.name); });

// A box that goes silent while it stays connected: the link is closed 3 s after the last speed (or
// the connection, if none came), by the lost connection's way (status, rescan, reconnect), and the
// silence is logged once however many reconnections it spans.
struct SilenceCase {
    const char* name;
    const char* trainer;
    int drops;   // in the first 19 s
    int logged;  // the watchdog's warnings
};

class StaleLink : public TrainerFixture, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(StaleLink, ASilentBoxIsDroppedAndReconnectedAndANotifyingOneNeverIs) {
    const SilenceCase& c = GetParam();
    LogCapture log;
    Start(c.trainer);
    double connectedAt = -1, lastSpeed = -1, droppedAt = -1;
    const UuidKey speedKey(BLEServices::kSpeedUuid);
    link_->link()->Connected.Add([&](BluetoothLink&) { connectedAt = engine_->time().time(); });
    link_->link()->CharacteristicChanged.Add(
        [&](BluetoothLink&, const std::vector<std::uint8_t>&, const GattCharacteristicRef& ch) {
            if (UuidKey(ch.uuid) == speedKey) lastSpeed = engine_->time().time();
        });
    int drops = 0;
    while (engine_->time().time() < 19) {
        const bool was = link_->connectedOn;
        engine_->Step();
        const double now = engine_->time().time();
        if (droppedAt >= 0) {
            // Searched for and found again within a scan and a connect attempt.
            if (link_->connectedOn) {
                droppedAt = -1;
            } else if (now - droppedAt > 1.2 + 2 * dt_) {
                ADD_FAILURE() << "not connected again after the drop at " << droppedAt;
                break;
            }
        }
        if (!was || link_->connectedOn) continue;
        ++drops;
        droppedAt = now;
        const double silent = now - std::max(connectedAt, lastSpeed);
        EXPECT_GE(silent, BLEServices::kStaleSpeedSeconds - 1e-9) << "dropped at " << now;
        EXPECT_LT(silent, BLEServices::kStaleSpeedSeconds + dt_ + 1e-9) << "dropped at " << now;
        EXPECT_EQ(link_->comments, "Connection failed");
        EXPECT_FALSE(link_->link()->IsConnected());
    }
    EXPECT_EQ(drops, c.drops);
    int logged = 0;
    for (const auto& line : log.Lines()) logged += line.text == BLEServices::kStaleLinkLog;
    EXPECT_EQ(logged, c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleLink,
    ::testing::Values(
        SilenceCase{"NotifyingAtTheDefaultRate", "{}", 0, 0},
        SilenceCase{"NotifyingEveryTwoAndAHalfSeconds", R"({"notify_hz": 0.4})", 0, 0},
        // Its first speed would come 4 s after each connection: it never gets to say one.
        SilenceCase{"NotifyingEveryFourSeconds", R"({"notify_hz": 0.25})", 4, 1},
        SilenceCase{"SilentFromFiveToFourteenSeconds",
                    R"({"notifying": [[0, true], [5.0, false], [14.0, true]]})", 2, 1},
        SilenceCase{"SilentTwice",
                    R"({"notifying": [[0, true], [3.0, false], [7.0, true], [12.0, false],
                                      [16.0, true]]})",
                    2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Tarnivo::Testing
