// The control point client against the virtual cross trainer through a real link on the sim
// radio: the handshake with an answering console, one that answers only late and a silent one
// (three tries a second apart, then "no control"), resistance requests, a reconnection; and once
// through the peer server on loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/bluetooth/LinkFixture.h"
#include "platform/bluetooth/peers/PeerScript.h"
#include "platform/bluetooth/tcp/TestSupport.h"
#include "platform/log/Log.h"
#include "trainer/FitnessData.h"
#include "trainer/FtmsControl.h"

namespace Tarnivo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = FtmsControl::State;

const GattCharacteristicRef kControlPoint{FitnessUuids::kControlPoint,
                                          FitnessUuids::kFitnessMachine};

// A link to the console with the client wired in as a trainer link would wire it: the control
// point subscribed before each connect, indications fed in, ticked after each dispatch.
class ControlledLink {
  public:
    explicit ControlledLink(BluetoothLink& link)
        : link_(link), control_([this](Bytes b) { link_.WriteBytes(kControlPoint, b); }) {
        link.Connected.Add([this](BluetoothLink&) { control_.OnConnected(); });
        link.ConnectionFailed.Add([this](BluetoothLink&) { control_.OnDisconnected(); });
        link.CharacteristicChanged.Add([this](BluetoothLink&, const std::vector<std::uint8_t>& v,
                                              const GattCharacteristicRef& c) {
            if (SameUuid(c.uuid, kControlPoint.uuid)) control_.OnIndication(v);
        });
    }
    // A link's subscriptions end with its connection, so each connect subscribes anew; made
    // before connecting, the subscription is in place before the first request goes out.
    void Connect() {
        link_.Subscribe(kControlPoint);
        link_.Connect();
    }
    FtmsControl& control() { return control_; }

  private:
    BluetoothLink& link_;
    FtmsControl control_;
};

class FtmsControlOnTheConsole : public LinkFixture {
  protected:
    void Start(const char* console) {
        auto problem = ConfigurePeersFromScript(
            nullptr,
            nlohmann::json::parse(std::string(R"({"FTMS Cross Trainer": )") + console + "}"),
            World());
        ASSERT_FALSE(problem) << *problem;
        BluetoothLink::SetLowEnergyMode(true);
        link_ = &BluetoothLink::Create(FtmsCrossTrainer::kName);
        client_ = std::make_unique<ControlledLink>(*link_);
        afterFrame_ = [this](double t) { client_->control().Tick(t); };
        link_->Connected.Add([this](BluetoothLink&) { connectedAt_ = now_; });
        client_->Connect();
    }
    FtmsControl& control() { return client_->control(); }
    FtmsCrossTrainer& console() {
        return *World().FindAs<FtmsCrossTrainer>(FtmsCrossTrainer::kName);
    }
    // The console's writes as (milliseconds after connecting, bytes).
    std::vector<std::pair<long, Bytes>> Writes() const {
        std::vector<std::pair<long, Bytes>> out;
        for (const auto& w : SimWorld().FindAs<FtmsCrossTrainer>(FtmsCrossTrainer::kName)->Writes())
            out.emplace_back(std::lround((w.time - connectedAt_) * 1000), w.bytes);
        return out;
    }

    BluetoothLink* link_ = nullptr;
    std::unique_ptr<ControlledLink> client_;
    double connectedAt_ = -1;
};

struct HandshakeCase {
    const char* name;
    const char* console;
    std::vector<std::pair<long, Bytes>> handshake;  // writes, milliseconds after connecting
    State state;                                    // once the handshake is over
    std::size_t infoLines;                          // "did not answer" lines logged
};

void PrintTo(const HandshakeCase& c, std::ostream* os) {
    *os << c.name;
}

class Handshake : public FtmsControlOnTheConsole,
                  public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(Handshake, TakesControlStartsAndAsksForResistance) {
    const HandshakeCase& c = GetParam();
    LogCapture log;
    Start(c.console);
    EXPECT_EQ(control().GetState(), State::Idle);
    ASSERT_TRUE(RunUntil([&] { return link_->IsConnected(); }));
    EXPECT_EQ(control().GetState(), State::Requesting);
    Run(5.0);
    EXPECT_EQ(Writes(), c.handshake);
    EXPECT_EQ(control().GetState(), c.state);
    EXPECT_EQ(FtmsControl::StateText(control().GetState()),
              c.state == State::NoControl ? "no control" : "in control");
    EXPECT_TRUE(console().Started()) << "a silent console still acts on what it is asked";
    std::size_t gaveUp = 0;
    for (const auto& line : log.Lines())
        gaveUp += line.text.find("did not answer") != std::string::npos;
    EXPECT_EQ(gaveUp, c.infoLines);

    // Friction 4 is a target of 4.0 (40 tenths). Two more levels within one frame: while a request
    // is on its way only the newest waits, so 6 is never asked for.
    const std::size_t before = console().Writes().size();
    control().SetFriction(4);
    Frame();
    control().SetFriction(6);
    control().SetFriction(8);
    Run(0.5);
    std::vector<Bytes> resistance;
    for (std::size_t i = before; i < console().Writes().size(); ++i)
        resistance.push_back(console().Writes()[i].bytes);
    EXPECT_EQ(resistance, (std::vector<Bytes>{{0x04, 40}, {0x04, 80}}));
    EXPECT_EQ(console().TargetResistance(), 80);
    EXPECT_EQ(control().GetState(), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, Handshake,
    ::testing::Values(
        // The answer comes with the next frame's dispatch; the next request goes out then.
        HandshakeCase{"Answering", "{}", {{0, {0x00}}, {50, {0x07}}}, State::InControl, 0},
        // Three writes a second apart, then on without answers: Start goes out at once.
        HandshakeCase{"Silent",
                      R"({"answers_control": false})",
                      {{0, {0x00}}, {1000, {0x00}}, {2000, {0x00}}, {3000, {0x07}}},
                      State::NoControl,
                      1},
        // Silent at first (connected at 0.2 s), answering from 1.5 s: the third try is answered.
        HandshakeCase{"AnsweringLate",
                      R"({"answers_control": [[0, false], [1.5, true]]})",
                      {{0, {0x00}}, {1000, {0x00}}, {2000, {0x00}}, {2050, {0x07}}},
                      State::InControl,
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtmsControlOnTheConsole, AFrictionSetBeforeConnectingFollowsTheHandshake) {
    Start("{}");
    control().SetFriction(3);
    Run(1.0);
    ASSERT_TRUE(link_->IsConnected());
    EXPECT_EQ(Writes(),
              (std::vector<std::pair<long, Bytes>>{{0, {0x00}}, {50, {0x07}}, {100, {0x04, 30}}}));
}

TEST_F(FtmsControlOnTheConsole, AReconnectionTakesControlAgainAndRenewsTheResistance) {
    Start("{}");
    Run(1.0);
    control().SetFriction(5);
    Run(0.5);
    ASSERT_EQ(console().TargetResistance(), 50);
    // The console goes out of range: the link loses it, the console forgets its target.
    console().Present().Set({{0, true}, {now_ + 0.01, false}, {now_ + 0.5, true}});
    ASSERT_TRUE(RunUntil([&] { return !link_->IsConnected(); }));
    EXPECT_EQ(control().GetState(), State::Idle);
    EXPECT_EQ(console().TargetResistance(), std::nullopt);
    const std::size_t before = console().Writes().size();
    Run(0.6);
    client_->Connect();
    ASSERT_TRUE(RunUntil([&] {
        return control().GetState() == State::InControl && console().TargetResistance() == 50;
    })) << FtmsControl::StateText(control().GetState());
    std::vector<Bytes> again;
    for (std::size_t i = before; i < console().Writes().size(); ++i)
        again.push_back(console().Writes()[i].bytes);
    EXPECT_EQ(again, (std::vector<Bytes>{{0x00}, {0x07}, {0x04, 50}}));
}

TEST_F(FtmsControlOnTheConsole, FrictionLevelsBecomeTenthsClampedToTheTopLevel) {
    struct Case {
        int level;
        std::uint8_t tenths;
    };
    for (Case c : {Case{0, 0}, Case{1, 10}, Case{4, 40}, Case{25, 250}, Case{26, 250}, Case{-3, 0},
                   Case{1000000, 250}})
        EXPECT_EQ(FtmsControl::ResistanceOf(c.level), c.tenths) << c.level;
}

// What the client makes of answers a well-behaved console never gives: refusals, answers to
// another request, malformed values. Fed in directly; written bytes are collected.
struct AnswerCase {
    const char* name;
    std::vector<Bytes> indications;  // after Request Control was written
    State state;
    std::vector<Bytes> written;  // in the same frame's tick after the indications
    const char* warning;         // "" for none
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, DecideTheStateAndWhatGoesOutNext) {
    const AnswerCase& c = GetParam();
    LogCapture log;
    std::vector<Bytes> written;
    FtmsControl control([&](Bytes b) { written.push_back(std::move(b)); });
    control.OnConnected();
    control.SetFriction(2);
    control.Tick(0);
    ASSERT_EQ(written, (std::vector<Bytes>{{0x00}}));
    written.clear();
    for (const Bytes& v : c.indications) control.OnIndication(v);
    control.Tick(0.05);
    EXPECT_EQ(control.GetState(), c.state);
    EXPECT_EQ(written, c.written);
    if (*c.warning) {
        EXPECT_TRUE(log.Contains(LogLevel::Warning, c.warning));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Indications, Answers,
    ::testing::Values(
        AnswerCase{"Granted", {{0x80, 0x00, 0x01}}, State::Starting, {{0x07}}, ""},
        // Refused control: nothing will be answered, the rest goes out at once.
        AnswerCase{"Refused",
                   {{0x80, 0x00, 0x05}},
                   State::NoControl,
                   {{0x07}, {0x04, 20}},
                   "Fitness machine refused Request Control (result 5)"},
        AnswerCase{"AnswerToAnotherRequest", {{0x80, 0x07, 0x01}}, State::Requesting, {}, ""},
        AnswerCase{"TooShort", {{0x80, 0x00}}, State::Requesting, {}, ""},
        AnswerCase{"NotAResponse", {{0x00, 0x00, 0x01}}, State::Requesting, {}, ""},
        AnswerCase{"AnsweredTwice",
                   {{0x80, 0x00, 0x01}, {0x80, 0x00, 0x05}},
                   State::Starting,
                   {{0x07}},
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

class FtmsControlOverTcp : public TcpServerLinkTest {
  protected:
    void SetUp() override {
        TcpServerLinkTest::SetUp();
        auto lock = server_.LockWorld();
        Console().Present().SetConstant(true);
    }
    FtmsCrossTrainer& Console() {
        return *world_.FindAs<FtmsCrossTrainer>(FtmsCrossTrainer::kName);
    }
};

TEST_F(FtmsControlOverTcp, HandshakeAndResistanceReachTheServersConsole) {
    auto client = std::make_unique<ControlledLink>(BluetoothLink::Create(FtmsCrossTrainer::kName));
    afterFrame_ = [&](double t) { client->control().Tick(t); };
    client->Connect();
    ASSERT_TRUE(Frames([&] { return client->control().GetState() == State::InControl; }));
    client->control().SetFriction(7);
    ASSERT_TRUE(Frames([&] {
        auto lock = server_.LockWorld();
        return Console().TargetResistance() == 70;
    }));
    {
        auto lock = server_.LockWorld();
        std::vector<Bytes> writes;
        for (const auto& w : Console().Writes()) writes.push_back(w.bytes);
        EXPECT_EQ(writes, (std::vector<Bytes>{{0x00}, {0x07}, {0x04, 70}}));
    }
    EXPECT_EQ(SimWorld().FindAs<FtmsCrossTrainer>(FtmsCrossTrainer::kName)->Writes().size(), 0u)
        << "the local sim was not used";
    BluetoothLink::ResetForTesting();  // before the client its handlers call into
}

}  // namespace
}  // namespace Tarnivo
