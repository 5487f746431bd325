// The classic serial samples BTManager, LedOnOff and manager, each run headless in its own scene
// against the virtual "HC-05" board: the bytes that reach the board, the lines they log, and
// what their spheres, label and console show, row by row of the trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

constexpr double kDt = 1.0 / 60;

struct Write {
    std::size_t row;
    double t;
    std::string hex;
};

// The serial bytes that reached the board, in order.
std::vector<Write> BoardWrites(const std::vector<json>& rows) {
    std::vector<Write> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const json& w : rows[i]["ble"]["writes"]) {
            if (w["device"] == "HC-05") out.push_back({i, rows[i]["t"], w["hex"]});
        }
    }
    return out;
}

std::vector<std::string> Texts(const std::vector<LogLine>& lines, const std::string& level = "") {
    std::vector<std::string> out;
    for (const LogLine& l : lines) {
        if (level.empty() || l.level == level) out.push_back(l.text);
    }
    return out;
}

bool Connected(const json& row) {
    for (const json& l : row["ble"]["links"]) {
        if (l["name"] == "HC-05" && l["connected"].get<bool>()) return true;
    }
    return false;
}

// The 2-byte LED command as its length frame: 02, length 00 02, command, pin, 03.
std::string Command(char command, int pin) {
    char hex[13];
    std::snprintf(hex, sizeof hex, "020002%02x%02x03", command, pin);
    return hex;
}

// The six LED commands of one phase of blinkLED, pins 2 to 7.
std::vector<std::string> Phase(char command) {
    std::vector<std::string> out;
    for (int pin = 2; pin <= 7; ++pin) out.push_back(Command(command, pin));
    return out;
}

std::vector<std::string> Cycle() {
    std::vector<std::string> out = Phase('E');
    for (auto& c : Phase('D')) out.push_back(c);
    return out;
}

const json kPinOff = json::array({0.28f, 0.28f, 0.3f, 1});
const json kPinOn = json::array({1.0f, 0.22f, 0.15f, 1});

std::string Sphere(int k) {
    return "spheres[" + std::to_string(k) + "]";
}

// Each command follows the one before by the 0.3 s wait, ended in the first frame at or past it.
void ExpectCommandGaps(const std::vector<Write>& writes, std::size_t from, std::size_t to) {
    for (std::size_t i = from + 1; i < to && i < writes.size(); ++i) {
        const double gap = writes[i].t - writes[i - 1].t;
        EXPECT_GE(gap, 0.3 - 1e-6) << "command " << i;
        EXPECT_LE(gap, 0.3 + kDt + 1e-6) << "command " << i;
    }
}

// ---- BTManager ----

TEST(BTManagerSample, ConnectedItBlinksPinsTwoToSevenOnThenOffInTwelveCommandsACycle) {
    SceneRun run = RunScene("BTManager", SampleRide("BTManager-cycle.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<Write> writes = BoardWrites(run.rows);
    ASSERT_GE(writes.size(), 13u);

    // The board is connected at 0.7 s (click at 0.5, a 0.2 s attempt) and the first command
    // goes out in that frame.
    EXPECT_NEAR(writes[0].t, 0.7, kDt + 1e-6);
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < 12; ++i) sent.push_back(writes[i].hex);
    EXPECT_EQ(sent, Cycle());
    EXPECT_EQ(writes[12].hex, Command('E', 2)) << "the next cycle starts over";
    ExpectCommandGaps(writes, 0, 13);

    // "ON" opens each cycle, "OFF" opens its second half; nothing else is logged.
    std::vector<LogLine> lines = LogLines(run.rows);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Texts(lines, "warning"), std::vector<std::string>{});
    EXPECT_EQ(Texts(lines, "error"), std::vector<std::string>{});
    EXPECT_EQ(lines[0].text, "ON");
    EXPECT_DOUBLE_EQ(lines[0].t, writes[0].t);
    EXPECT_EQ(lines[1].text, "OFF");
    EXPECT_DOUBLE_EQ(lines[1].t, writes[6].t);
    EXPECT_EQ(lines[2].text, "ON");
    EXPECT_DOUBLE_EQ(lines[2].t, writes[12].t);

    // Each echo lights or darkens its pin's sphere in the next frame.
    for (std::size_t i = 0; i < 12; ++i) {
        const int pin = i < 6 ? int(i) + 2 : int(i) - 4;
        const json& colors = run.rows[writes[i].row + 1]["colors"];
        EXPECT_EQ(colors[Sphere(pin - 2)], i < 6 ? kPinOn : kPinOff) << "command " << i;
    }
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(run.rows[writes[5].row + 1]["colors"][Sphere(k)], kPinOn);
        EXPECT_EQ(run.rows[writes[11].row + 1]["colors"][Sphere(k)], kPinOff);
    }
    // Connected, only Disconnect is offered, at (W/2 - W/10, H - H/5, W/5, H/10) of 1280 x 720.
    const json& gui = run.rows[writes[0].row]["gui"];
    ASSERT_EQ(gui.size(), 2u);
    EXPECT_EQ(gui[1], json::parse(R"(["button", "Disconnect", 512, 576, 256, 72])"));
}

TEST(BTManagerSample, ConnectDoesNothingWhileTheBoardIsNotPaired) {
    SceneRun run = RunScene("BTManager", SampleRide("BTManager-unpaired.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    for (const json& row : run.rows) EXPECT_FALSE(Connected(row)) << "frame " << row["frame"];
    EXPECT_TRUE(BoardWrites(run.rows).empty());
    EXPECT_TRUE(LogLines(run.rows).empty());
    EXPECT_EQ(run.rows.back()["gui"][1], json::parse(R"(["button", "Connect", 512, 72, 256, 72])"));
}

struct Echo {
    double t;             // when the board sends it
    std::string payload;  // the message inside the length frame
    int sphere;           // the sphere it recolours, or -1 for none
    bool on;              // the colour it gives that sphere
};

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

std::string LengthFrame(const std::string& payload) {
    return "02" + Hex(std::string{'\0', char(payload.size())}) + Hex(payload) + "03";
}

TEST(BTManagerSample, OnlyAThreeCharacterEchoOfPinsTwoToSevenRecoloursASphere) {
    // Sent between the board's own echoes, at times when the sphere each would wrongly touch
    // shows the other colour (pin 5 is on from the fourth command to the tenth).
    const std::vector<Echo> echoes{
        {0.9, std::string("SE\x09"), -1, false},      {1.2, std::string("SE\x01"), -1, false},
        {1.45, std::string("SE\x05\x05"), -1, false}, {2.4, std::string("SD\x05"), 3, false},
        {3.0, std::string("SE\x02"), 0, true},        {3.75, std::string("SE\x05"), 3, true},
        {4.1, std::string("SX\x05"), 3, false},       {4.4, std::string("XE\x05"), -1, false},
        {4.65, std::string("SE\x07"), 5, true},
    };
    json sends = json::array();
    for (const Echo& e : echoes) sends.push_back({e.t, LengthFrame(e.payload)});
    json ride =
        json::parse(R"({"input": {"click": [[0.5, "Connect"]], "keys": [[5.0, 5.1, "Escape"]]}})");
    ride["peers"]["HC-05"]["sends"] = sends;
    ScratchDir rides;
    rides.Write("echoes.json", ride.dump());
    SceneRun run = RunScene("BTManager", rides.File("echoes.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<Write> writes = BoardWrites(run.rows);

    for (const Echo& e : echoes) {
        SCOPED_TRACE("echo " + Hex(e.payload) + " at " + std::to_string(e.t));
        const std::size_t at = FirstRowAt(run.rows, e.t);
        ASSERT_LT(at, run.rows.size());
        // No echo of the board's own arrives in the same frame.
        for (const Write& w : writes) ASSERT_NE(w.row + 1, at);
        const json& before = run.rows[at - 1]["colors"];
        const json& after = run.rows[at]["colors"];
        for (int k = 0; k < 6; ++k) {
            if (k == e.sphere) {
                EXPECT_EQ(before[Sphere(k)], e.on ? kPinOff : kPinOn) << "a case that tells";
                EXPECT_EQ(after[Sphere(k)], e.on ? kPinOn : kPinOff);
            } else {
                EXPECT_EQ(after[Sphere(k)], before[Sphere(k)]) << Sphere(k);
            }
        }
    }
    EXPECT_EQ(Texts(LogLines(run.rows), "error"), std::vector<std::string>{});
}

TEST(BTManagerSample, ALinkLostMidCycleFinishesTheCycleThenTheRoutineEndsAndAReconnectBlinksOnce) {
    SceneRun run = RunScene("BTManager", SampleRide("BTManager-drop.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<Write> writes = BoardWrites(run.rows);
    const std::vector<LogLine> lines = LogLines(run.rows);

    // Lost at 1.2 s, after two commands: the rest of the cycle is sent into nothing, without a
    // word, "OFF" on time; then the routine ends and no cycle follows while the link is down.
    std::vector<std::string> beforeReturn, logBeforeReturn;
    for (const Write& w : writes) {
        if (w.t < 5.0) beforeReturn.push_back(w.hex);
    }
    EXPECT_EQ(beforeReturn, (std::vector<std::string>{Command('E', 2), Command('E', 3)}));
    for (const LogLine& l : lines) {
        if (l.t < 5.0) logBeforeReturn.push_back(l.level + " " + l.text);
    }
    EXPECT_EQ(logBeforeReturn, (std::vector<std::string>{"info ON", "info OFF"}));
    const double off = lines.at(1).t;
    EXPECT_GE(off - 0.7, 6 * 0.3 - 1e-6);
    EXPECT_LE(off - 0.7, 6 * (0.3 + kDt) + 1e-6);

    // Back at 5.4 s, lost again at 5.9 s in the first half of a cycle and back at 6.4 s, while
    // that cycle still runs: from then on the board gets one cycle at a time, not two woven.
    std::vector<Write> last;
    for (const Write& w : writes) {
        if (w.t > 6.3) last.push_back(w);
    }
    ASSERT_GE(last.size(), 13u);
    EXPECT_NEAR(last[0].t, 6.4, kDt + 1e-6);
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < 12; ++i) sent.push_back(last[i].hex);
    EXPECT_EQ(sent, Cycle());
    EXPECT_EQ(last[12].hex, Command('E', 2));
    ExpectCommandGaps(last, 0, last.size());
    EXPECT_EQ(Texts(lines, "warning"), std::vector<std::string>{});
    EXPECT_EQ(Texts(lines, "error"), std::vector<std::string>{});
}

// ---- LedOnOff ----

struct ConsoleCase {
    std::string name;
    std::string ride;
    std::vector<std::string> args;
    std::string console;              // the console at the end
    std::vector<std::string> log;     // every line logged, "level text"
    std::optional<double> connected;  // when the link first shows connected, if ever
    std::vector<std::string> writes;  // what reached the board
};

void PrintTo(const ConsoleCase& c, std::ostream* os) {
    *os << c.name;
}

class LedOnOffConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(LedOnOffConsole, WritesEveryStepAndFailureToTheConsoleAndTheLog) {
    const ConsoleCase& c = GetParam();
    SceneRun run = RunScene("LedOnOff", SampleRide(c.ride), c.args);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(run.rows.back()["console"], c.console);
    std::vector<std::string> log;
    for (const LogLine& l : LogLines(run.rows)) log.push_back(l.level + " " + l.text);
    EXPECT_EQ(log, c.log);
    std::optional<double> connected;
    for (const json& row : run.rows) {
        if (Connected(row)) {
            connected = row["t"].get<double>();
            break;
        }
    }
    ASSERT_EQ(connected.has_value(), c.connected.has_value());
    if (connected) {
        EXPECT_NEAR(*connected, *c.connected, 1e-6);
    }
    std::vector<std::string> writes;
    for (const Write& w : BoardWrites(run.rows)) writes.push_back(w.hex);
    EXPECT_EQ(writes, c.writes);
}

// A scan starts in the first frame and ends a second later; the connect attempt then takes 0.2 s.
constexpr double kAfterScan = kDt + 1.0 + 0.2;

INSTANTIATE_TEST_SUITE_P(
    Table, LedOnOffConsole,
    ::testing::Values(
        ConsoleCase{"ScanThenConnectThenTheButtons",
                    "LedOnOff-buttons.json",
                    {},
                    ">Sending O\n>Received : 1\n>Sending F\n>Received : 0\n>Disconnected\n",
                    {"info 1", "info 0"},
                    kAfterScan,
                    {"4f0a", "460a"}},
        ConsoleCase{"TheStreamManagerFramerSendsAndDeliversTheBytesUnchanged",
                    "LedOnOff-buttons.json",
                    {"--framer", "MyStreamManager"},
                    ">Sending O\n>Received : 1\n\n>Sending F\n>Received : 0\n\n>Disconnected\n",
                    {"info Formatting data before sending O", "info Received data 1\n", "info 1\n",
                     "info Formatting data before sending F", "info Received data 0\n", "info 0\n"},
                    kAfterScan,
                    {"4f", "46"}},
        ConsoleCase{"AnUnpairedBoardGetsTheHintAndNoConnection",
                    "LedOnOff-unpaired.json",
                    {},
                    ">Cannot connect, device is not found, for bluetooth classic, pair the "
                    "device\n\tFor BLE scan for nearby devices\n",
                    {},
                    std::nullopt,
                    {}},
        ConsoleCase{
            "ARefusedScanConnectsAtOnce", "LedOnOff-scan-refused.json", {}, "", {}, kDt + 0.2, {}},
        // Not paired, so the scan ending at 1 s asks for another, which cannot start.
        ConsoleCase{"ARefusedRescanIsWritten",
                    "LedOnOff-rescan-refused.json",
                    {},
                    ">Cannot scan for nearby devices\n",
                    {"warning Cannot scan for nearby devices"},
                    std::nullopt,
                    {}},
        ConsoleCase{"ARefusedConnection",
                    "LedOnOff-refused.json",
                    {},
                    ">Connection Failed\n",
                    {"warning Connection Failed"},
                    std::nullopt,
                    {}},
        ConsoleCase{"TheAdapterOffAtStart",
                    "LedOnOff-adapter-off.json",
                    {},
                    ">Bluetooth is not enabled\n",
                    {"error Bluetooth is not enabled"},
                    std::nullopt,
                    {}}),
    [](const auto& info) { return info.param.name; });

TEST(LedOnOffSample, LaysOutTheConsoleAndItsButtonsByTheScreen) {
    SceneRun run = RunScene("LedOnOff", SampleRide("LedOnOff-buttons.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    // At 1280 x 720: before the connection the field, the link's line and Connect; once
    // connected, Disconnect, Turn On and Turn Off.
    const json& waiting = run.rows[FirstRowAt(run.rows, 0.5)]["gui"];
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_EQ(waiting[0][0], "field");
    EXPECT_EQ(waiting[0].back(), 62);  // H/10 - 10
    EXPECT_EQ(waiting[2], json::parse(R"(["button", "Connect", 512, 72, 256, 72])"));
    const json& connected = run.rows[FirstRowAt(run.rows, 1.5)]["gui"];
    ASSERT_EQ(connected.size(), 5u);
    EXPECT_EQ(connected[0], json::parse(R"(["field", "", 320, 72, 640, 62])"));
    EXPECT_EQ(connected[2], json::parse(R"(["button", "Disconnect", 512, 576, 256, 72])"));
    EXPECT_EQ(connected[3], json::parse(R"(["button", "Turn On", 512, 72, 256, 72])"));
    EXPECT_EQ(connected[4], json::parse(R"(["button", "Turn Off", 768, 72, 256, 72])"));
}

// ---- manager ----

const json kWhite = json::array({1, 1, 1, 1});
const json kYellow = json::array({1, 0.92156863f, 0.015686275f, 1});
const json kRed = json::array({1, 0, 0, 1});
const json kMagenta = json::array({1, 0, 1, 1});
const json kBlue = json::array({0, 0, 1, 1});
const json kGreen = json::array({0, 1, 0, 1});
const json kCyan = json::array({0, 1, 1, 1});

struct SphereCase {
    std::string name;
    std::string ride;
    std::vector<json> colours;        // the sphere's colours in turn, each change once
    std::string text;                 // the label at the end
    std::vector<std::string> log;     // every line logged, "level text"
    std::vector<std::string> writes;  // what reached the board
};

void PrintTo(const SphereCase& c, std::ostream* os) {
    *os << c.name;
}

class ManagerSphere : public ::testing::TestWithParam<SphereCase> {};

TEST_P(ManagerSphere, ShowsTheLinkStateByColourAndMessagesOnItsLabel) {
    const SphereCase& c = GetParam();
    SceneRun run = RunScene("manager", SampleRide(c.ride));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_FALSE(run.rows.empty());
    std::vector<json> colours;
    for (const json& row : run.rows) {
        const json& colour = row["colors"]["sphere"];
        if (colours.empty() || colours.back() != colour) colours.push_back(colour);
    }
    EXPECT_EQ(colours, c.colours);
    EXPECT_EQ(run.rows.back()["texts"]["text"], c.text);
    std::vector<std::string> log;
    for (const LogLine& l : LogLines(run.rows)) log.push_back(l.level + " " + l.text);
    EXPECT_EQ(log, c.log);
    std::vector<std::string> writes;
    for (const Write& w : BoardWrites(run.rows)) writes.push_back(w.hex);
    EXPECT_EQ(writes, c.writes);
}

const std::string kEcho("\0\0U\0U", 5);

INSTANTIATE_TEST_SUITE_P(
    Table, ManagerSphere,
    ::testing::Values(
        // Connected: green; "Send text": the five bytes and the terminator, the board's echo
        // on the label with a cyan blink; Disconnect: blue.
        SphereCase{
            "ConnectSendDisconnect",
            "manager-session.json",
            {kWhite, kGreen, kCyan, kGreen, kBlue},
            kEcho,
            {"info HC-05 98:D3:31:F5:2B:10", "info raspberrypi DC:A6:32:4B:90:07", "info " + kEcho},
            {"00005500550a"}},
        // Lost during the blink: red stays, the blink does not paint it green.
        SphereCase{"LostWhileBlinking",
                   "manager-lost.json",
                   {kWhite, kGreen, kCyan, kRed},
                   kEcho,
                   {"info HC-05 98:D3:31:F5:2B:10", "info " + kEcho, "warning Connection Failed"},
                   {"00005500550a"}},
        SphereCase{"ASetUpErrorIsYellowWithItsMessage",
                   "manager-adapter-off.json",
                   {kYellow},
                   "Bluetooth is not enabled",
                   // Without a link there is no Connect to click.
                   {"error Bluetooth is not enabled",
                    "warning gui: no button \"Connect\" was drawn to click"},
                   {}},
        SphereCase{"ARefusedConnectionIsRed",
                   "manager-refused.json",
                   {kWhite, kRed},
                   "",
                   {"info HC-05 98:D3:31:F5:2B:10", "warning Connection Failed"},
                   {}},
        SphereCase{"AnUnpairedBoardIsMagentaAndNotTried",
                   "manager-unpaired.json",
                   {kWhite, kMagenta},
                   "",
                   {},
                   {}}),
    [](const auto& info) { return info.param.name; });

TEST(ManagerSample, OffersSendTextAndDisconnectOnlyWhileConnected) {
    SceneRun run = RunScene("manager", SampleRide("manager-session.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const json connect = json::parse(R"(["button", "Connect", 512, 72, 256, 72])");
    EXPECT_EQ(run.rows[FirstRowAt(run.rows, 0.3)]["gui"].back(), connect);
    const json& connected = run.rows[FirstRowAt(run.rows, 0.9)]["gui"];
    ASSERT_EQ(connected.size(), 3u);
    EXPECT_EQ(connected[1], json::parse(R"(["button", "Disconnect", 512, 576, 256, 72])"));
    EXPECT_EQ(connected[2], json::parse(R"(["button", "Send text", 512, 72, 256, 72])"));
    EXPECT_EQ(run.rows.back()["gui"].back(), connect);
    // Without a link (the adapter off at start) there is no GUI at all.
    SceneRun off = RunScene("manager", SampleRide("manager-adapter-off.json"));
    ASSERT_EQ(off.result.exitCode, 0) << off.result.err;
    EXPECT_EQ(off.rows.back()["gui"], json::array());
}

// ---- the board's scripted sends ----

struct BadSends {
    std::string ride;
    std::string message;
};

void PrintTo(const BadSends& c, std::ostream* os) {
    *os << c.ride;
}

class BoardSendsScript : public ::testing::TestWithParam<BadSends> {};

TEST_P(BoardSendsScript, AMalformedEntryStopsTheRunNamingIt) {
    ScratchDir dir;
    dir.Write("ride.json", GetParam().ride);
    ProgramResult r = RunTarnivo({"scene", "BTManager", "--headless", "--ride", "ride.json"}, dir);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardSendsScript,
    ::testing::Values(
        BadSends{R"({"peers": {"HC-05": {"sends": [[1, "0g"]]}}})",
                 "peers.HC-05.sends[0]: expected 1 to 4096 bytes as pairs of hex digits"},
        BadSends{R"({"peers": {"HC-05": {"sends": [[1, "abc"]]}}})",
                 "peers.HC-05.sends[0]: expected 1 to 4096 bytes as pairs of hex digits"},
        BadSends{R"({"peers": {"HC-05": {"sends": [[2, "00"], [1, "00"]]}}})",
                 "peers.HC-05.sends[1]: times must not decrease"},
        BadSends{R"({"peers": {"HC-05": {"sends": [[1, 5]]}}})",
                 "peers.HC-05.sends[0]: expected [time, hex bytes]"},
        BadSends{R"({"peers": {"HC-08": {"sends": [[1, "00"]]}}})",
                 "peers.HC-08.sends: only the \"HC-05\" board sends scripted bytes"}));

}  // namespace
}  // namespace Tarnivo::Testing
