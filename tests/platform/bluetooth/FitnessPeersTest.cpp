// The virtual cross trainer and heart-rate strap through a link on the sim radio: out of range
// until the ride script names them, the console's data values and control point answers (and its
// silence), and the strap's measurements.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "LinkFixture.h"
#include "platform/bluetooth/peers/PeerScript.h"

namespace Tarnivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FitnessPeers : public LinkFixture {
  protected:
    // Puts the scripted peers into the sim world before a test scans or connects. A script that
    // cannot be applied comes back as a problem text, which becomes the failure message.
    void Apply(const char* peers) {
        auto problem = ConfigurePeersFromScript(nullptr, nlohmann::json::parse(peers), World());
        ASSERT_FALSE(problem) << *problem;
    }
    // Needs the console to be in the sim world. It shows what the peer itself recorded, where
    // EventLog shows what reached the link.
    FtmsCrossTrainer& Console() {
        return *World().FindAs<FtmsCrossTrainer>(FtmsCrossTrainer::kName);
    }
    const GattCharacteristicRef data_{FtmsCrossTrainer::kData, FtmsCrossTrainer::kService};
    const GattCharacteristicRef control_{FtmsCrossTrainer::kControlPoint,
                                         FtmsCrossTrainer::kService};
};

struct PresenceCase {
    const char* name;
    // A JSON object keyed by peer name. An empty object as the value is enough to bring that peer
    // into range.
    const char* peers;
    std::vector<std::string> found;  // of the two, in scan order
};

// GoogleTest finds this overload through the argument's namespace and prints the name; otherwise a
// failing case would appear as raw bytes.
void PrintTo(const PresenceCase& c, std::ostream* os) {
    *os << c.name;
}

class FitnessPeersPresence : public FitnessPeers,
                             public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(FitnessPeersPresence, AScanFindsThemOnlyWhereTheScriptNamesThem) {
    Apply(GetParam().peers);
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create();
    std::vector<std::string> found;
    // The sim world holds other peers too, so the scan result is narrowed to the two under test.
    link.ScanEnded.Add([&](BluetoothLink&, const std::vector<NearbyDevice>& devices) {
        for (const NearbyDevice& d : devices)
            if (d.name == FtmsCrossTrainer::kName || d.name == HeartRateStrap::kName)
                found.push_back(d.name);
    });
    ASSERT_TRUE(link.Scan());
    // Has to outlast the scan, as found is filled only when ScanEnded is raised. The InRangeLater
    // strap appears at 0.5 s, while this runs.
    Run(1.5);
    EXPECT_EQ(found, GetParam().found);
}

// The Both case writes the strap first but expects the trainer first, as the order is the scan's
// and not the script's.
INSTANTIATE_TEST_SUITE_P(
    Scripts, FitnessPeersPresence,
    ::testing::Values(
        PresenceCase{"Unnamed", "{}", {}},
        PresenceCase{"ConsoleNamed", R"({"FTMS Cross Trainer": {}})", {"FTMS Cross Trainer"}},
        PresenceCase{"StrapNamed", R"({"HR Strap": {"bpm": 90}})", {"HR Strap"}},
        PresenceCase{"Both",
                     R"({"HR Strap": {}, "FTMS Cross Trainer": {"speed_kmh": 5}})",
                     {"FTMS Cross Trainer", "HR Strap"}},
        PresenceCase{"NamedButOutOfRange", R"({"FTMS Cross Trainer": {"present": false}})", {}},
        PresenceCase{"InRangeLater",
                     R"({"HR Strap": {"present": [[0, false], [0.5, true]]}})",
                     {"HR Strap"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FitnessPeers, ConsoleNotifiesItsScriptedValuesFourTimesASecond) {
    // Each pair is a time in seconds and a value that holds until the next pair, with no ramp
    // between: a notification before 1.0 s still reports zero speed.
    Apply(R"({"FTMS Cross Trainer": {"speed_kmh": [[0, 0], [1.0, 10.0]],
              "heart_rate": [[0, 0], [1.0, 141]], "resistance": [[0, 30]],
              "step_rate": [[0, 0], [1.0, 130]]}})");
    BluetoothLink& link = Connected(FtmsCrossTrainer::kName, true);  // at 0.2 s
    EventLog log(link);
    link.Subscribe(data_);
    Run(3.0);
    // Three seconds at four a second make 12 values. Fields are low byte first, so 0xE8, 0x03 is
    // 1000, in hundredths of a km/h; the distance takes three bytes.
    ASSERT_EQ(log.values.size(), 12u);
    // Flags 0x00098C: speed, distance, step rate, resistance, power, heart rate.
    EXPECT_EQ(log.values[0], (Bytes{0x8C, 0x09, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 0, 0}))
        << "at rest: no speed, no distance, no steps, no power, no heart rate";
    // At 3.2 s. Each tick adds the speed of the tick before over the time between: 10 km/h from
    // the tick at 1.2 s on, 2 s of it, 5.6 m, in whole metres.
    EXPECT_EQ(log.values.back(),
              (Bytes{0x8C, 0x09, 0x00, 0xE8, 0x03, 5, 0, 0, 130, 0, 130, 0, 30, 0, 50, 0, 141}))
        << "10.00 km/h, 5 m, 130 steps a minute, resistance 30, 10 x (2 + 3) = 50 W, 141 bpm";
}

// Request, what the console answers (nothing when silent), and what it did with the request.
struct ControlCase {
    const char* name;
    bool answers;
    std::vector<Bytes> writes;
    // An answer is 0x80, the first byte of the request and a result: 1 for accepted, other values
    // for the refusals in the table below.
    std::vector<Bytes> answered;
    // Empty when no resistance request was accepted.
    std::optional<int> target;
    bool started;
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleControlPoint : public FitnessPeers,
                            public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ConsoleControlPoint, AnswersByIndicationAndRecordsEveryWrite) {
    const ControlCase& c = GetParam();
    Apply(c.answers ? R"({"FTMS Cross Trainer": {}})"
                    : R"({"FTMS Cross Trainer": {"answers_control": false}})");
    BluetoothLink& link = Connected(FtmsCrossTrainer::kName, true);
    // Subscribed before the writes, because the answers arrive as indications on the same
    // characteristic.
    link.Subscribe(control_);
    EventLog log(link);
    const double written = Sim().Now();
    for (const Bytes& w : c.writes) link.WriteBytes(control_, w);
    Run(0.5);
    EXPECT_EQ(log.values, c.answered);
    ASSERT_EQ(Console().Writes().size(), c.writes.size());
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
        EXPECT_EQ(Console().Writes()[i].bytes, c.writes[i]);
        // No simulated time passes between the writes, so all of them carry the one time taken
        // before the loop. Refused and unanswered requests are recorded as well.
        EXPECT_EQ(Console().Writes()[i].time, written);
    }
    EXPECT_EQ(Console().TargetResistance(), c.target);
    EXPECT_EQ(Console().Started(), c.started);
}

// Writing 0x00 first gains control; without it, start (0x07) and target (0x04) are refused with 5
// and change nothing. A target needs exactly one parameter byte, so none or two give 3, and an
// unsupported request gives 2. The silent console still acts on what it receives, hence 45 and
// started.
INSTANTIATE_TEST_SUITE_P(
    Requests, ConsoleControlPoint,
    ::testing::Values(
        ControlCase{"Handshake",
                    true,
                    {{0x00}, {0x07}, {0x04, 45}},
                    {{0x80, 0x00, 0x01}, {0x80, 0x07, 0x01}, {0x80, 0x04, 0x01}},
                    45,
                    true},
        ControlCase{"WithoutControl",
                    true,
                    {{0x07}, {0x04, 45}},
                    {{0x80, 0x07, 0x05}, {0x80, 0x04, 0x05}},
                    std::nullopt,
                    false},
        ControlCase{
            "BadRequests",
            true,
            {{0x00}, {0x04}, {0x04, 1, 2}, {0x11}},
            {{0x80, 0x00, 0x01}, {0x80, 0x04, 0x03}, {0x80, 0x04, 0x03}, {0x80, 0x11, 0x02}},
            std::nullopt,
            false},
        ControlCase{"Silent", false, {{0x00}, {0x07}, {0x04, 45}}, {}, 45, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FitnessPeers, ATargetIsReportedUntilTheClientGoes) {
    Apply(R"({"FTMS Cross Trainer": {"resistance": 30}})");
    BluetoothLink& link = Connected(FtmsCrossTrainer::kName, true);
    // Control is requested first, or the target of 80 would be refused.
    for (const Bytes& w : {Bytes{0x00}, Bytes{0x04, 80}}) link.WriteBytes(control_, w);
    // Byte 12 is the low byte of the resistance: 3 bytes of flags, 2 of speed, 3 of distance and 4
    // of step rate come before it.
    EXPECT_EQ(Console().DataAt(Sim().Now())[12], 80);
    link.Disconnect();
    Run(0.1);
    EXPECT_EQ(Console().TargetResistance(), std::nullopt);
    EXPECT_EQ(Console().DataAt(Sim().Now())[12], 30) << "the console's own level again";
}

TEST_F(FitnessPeers, StrapNotifiesItsRateWithContactOnceASecond) {
    Apply(R"({"HR Strap": {"bpm": [[0, 95], [2.0, 150]]}})");
    BluetoothLink& link = Connected(HeartRateStrap::kName, true);
    EventLog log(link);
    // Names only the service, and the log line checked at the end shows that its measurement
    // characteristic was the one subscribed.
    link.Subscribe(GattServiceRef(HeartRateStrap::kService));
    Run(3.0);
    // The rate holds at 95 until 2.0 s and then jumps to 150, so no value between the two is ever
    // sent.
    EXPECT_EQ(log.values, (std::vector<Bytes>{{0x06, 95}, {0x06, 150}, {0x06, 150}}));
    EXPECT_EQ(log.lines[0], std::string("changed ") + HeartRateStrap::kMeasurement);
}

}  // namespace
}  // namespace Tarnivo
