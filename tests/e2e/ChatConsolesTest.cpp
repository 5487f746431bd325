// The scan-and-chat consoles ScanAndConnect (asynchronous delivery) and ChatDemo, run headless
// against the virtual chat devices: the screens of each state, control by control, the device
// grid, the exchange log and the bytes that reach the device, row by row of the trace.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

// With asynchronous delivery the handlers run whenever the radio's thread gets to them, and a
// headless frame takes microseconds: short frames give that thread real time between the steps
// of a ride, so a click never comes before the screen it is meant for.
constexpr const char* kDt = "0.000833333333333";

SceneRun RunConsole(const std::string& scene, const std::string& rideFile,
                    const std::vector<std::string>& extra = {}) {
    return RunScene(scene, rideFile, extra, {"--dt", kDt});
}

// The first row at or after game time t.
const json& RowAt(const SceneRun& run, double t) {
    const std::size_t i = FirstRowAt(run.rows, t);
    if (i < run.rows.size()) return run.rows[i];
    ADD_FAILURE() << "no row at " << t;
    static const json none;
    return none;
}

// [level, text] of every line logged, in order.
std::vector<std::vector<std::string>> LogLines(const SceneRun& run) {
    std::vector<std::vector<std::string>> out;
    for (const LogLine& l : Testing::LogLines(run.rows)) out.push_back({l.level, l.text});
    return out;
}

std::vector<std::vector<std::string>> Infos(std::initializer_list<const char*> texts) {
    std::vector<std::vector<std::string>> out;
    for (const char* t : texts) out.push_back({"info", t});
    return out;
}

// The serial bytes that reached a device, in order.
std::vector<std::string> Writes(const SceneRun& run, const std::string& device) {
    std::vector<std::string> out;
    for (const json& row : run.rows) {
        for (const json& w : row["ble"]["writes"]) {
            if (w["device"] == device) out.push_back(w["hex"]);
        }
    }
    return out;
}

json Control(const char* kind, const std::string& text, int x, int y, int w, int h) {
    return json::array({kind, text, x, y, w, h});
}

// The screens of a 1280 x 720 GUI.
const json kStartScanning = Control("button", "Start Scanning", 512, 72, 256, 72);
const json kScanning = Control("area", "Scanning...", 512, 72, 256, 72);

json Connected(const std::string& data, const std::string& field) {
    return json::array({Control("area", data, 320, 144, 640, 504),
                        Control("field", field, 320, 72, 640, 62),
                        Control("button", "Send", 970, 72, 256, 72),
                        Control("button", "Disconnect", 970, 576, 256, 72)});
}

// Idle: "Start Scanning" over the grid of these captions, three to a row from two tenths of the
// height down, in the middle three fifths of the width.
json Idle(const std::vector<std::string>& captions, std::vector<int> xs = {261, 517, 773},
          std::vector<int> ys = {149, 221, 293, 365, 437, 509, 581, 653, 725},
          json start = kStartScanning, int w = 246, int h = 62) {
    json screen = json::array({start});
    for (std::size_t i = 0; i < captions.size(); ++i) {
        screen.push_back(Control("button", captions[i], xs[i % 3], ys[i / 3], w, h));
    }
    return screen;
}

// The Low-Energy devices of the sim radio, in the order a scan lists them.
const std::vector<std::string> kStandardGrid = {
    "Elliptical - -58", "HC-08 - -52",     "raspberrypi - -70", "HUAWEI Y7 Prime 2018 - -76",
    "ChatPad - -45",    "Kelmo Tab - -67", "Lab Terminal - -88"};

// The console's values over the run, each once, in order. Lines that arrive together may reach the
// console in one frame or two; a line alone in a frame of its own is left out.
std::vector<std::string> ConsoleHistory(const SceneRun& run,
                                        const std::string& partial = "\n<one") {
    std::vector<std::string> out;
    for (const json& row : run.rows) {
        if (!row["console"].is_string()) continue;
        const std::string text = row["console"];
        if (text.size() >= partial.size() &&
            text.compare(text.size() - partial.size(), partial.size(), partial) == 0) {
            continue;
        }
        if (out.empty() || out.back() != text) out.push_back(text);
    }
    return out;
}

void ExpectRowsBetween(const SceneRun& run, double from, double to, const json& screen) {
    for (const json& row : run.rows) {
        const double t = row["t"];
        if (t > from + 1e-9 && t < to - 1e-9) {
            ASSERT_EQ(row["gui"], screen) << "at " << t;
        }
    }
}

// ---- One whole session, the same in both consoles ----

struct Console {
    const char* scene;
    std::vector<std::vector<std::string>> log;  // all the session logs
};

class ChatSession : public ::testing::TestWithParam<Console> {};

TEST_P(ChatSession, ScanConnectChatAndDisconnectShowEachScreenInTurn) {
    const Console& console = GetParam();
    SceneRun run = RunConsole(console.scene, SampleRide("chat-session.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_FALSE(run.rows.empty());

    EXPECT_EQ(RowAt(run, 0.4)["gui"], json::array({kStartScanning}));
    ExpectRowsBetween(run, 0.51, 1.5, json::array({kScanning}));
    EXPECT_EQ(RowAt(run, 1.9)["gui"], Idle(kStandardGrid));
    // The attempt takes 0.2 s: nothing is drawn until it is connected.
    ExpectRowsBetween(run, 2.01, 2.19, json::array());
    EXPECT_EQ(RowAt(run, 2.5)["gui"], Connected("", ""));
    EXPECT_EQ(RowAt(run, 2.9)["gui"], Connected("", "ping"));

    // A sent line is in the log before its answer, "one\ntwo\n", comes back as two entries; an
    // empty field sends an empty line: "\n>" alone, then the device's echo of it.
    EXPECT_EQ(ConsoleHistory(run),
              (std::vector<std::string>{"", "\n>ping", "\n>ping\n<one\n<two",
                                        "\n>ping\n<one\n<two\n>", "\n>ping\n<one\n<two\n>\n<"}));
    EXPECT_EQ(RowAt(run, 3.4)["gui"], Connected("\n>ping\n<one\n<two", ""));
    EXPECT_EQ(Writes(run, "ChatPad"), (std::vector<std::string>{"70696e670a", "0a"}));

    // Disconnected, the last scan's grid is back without a new scan; the log stays.
    EXPECT_EQ(RowAt(run, 4.2)["gui"], Idle(kStandardGrid));
    EXPECT_EQ(RowAt(run, 4.2)["console"], "\n>ping\n<one\n<two\n>\n<");
    EXPECT_EQ(LogLines(run), console.log);
}

INSTANTIATE_TEST_SUITE_P(Consoles, ChatSession,
                         ::testing::Values(Console{"ScanAndConnect",
                                                   Infos({"scanning ended lost"})},
                                           Console{"ChatDemo", {}}),
                         [](const auto& info) { return std::string(info.param.scene); });

// ---- What a scan gives ----

std::vector<std::string> ThirtyDevicesFirst27() {
    std::vector<std::string> out = {"ChatPad - -45", "Kelmo Tab - -67", "Lab Terminal - -88"};
    for (int i = 1; i <= 24; ++i) {
        out.push_back(std::string("Rig ") + (i < 10 ? "0" : "") + std::to_string(i) + " - -60");
    }
    return out;
}

struct ScanCase {
    const char* name;
    const char* ride;
    std::vector<std::string> extra;
    json screen;  // the Idle screen after the scan
    std::vector<std::vector<std::string>> log;
};

class ChatScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ChatScan, LeavesTheIdleScreenWithTheGridOfWhatItFound) {
    const ScanCase& c = GetParam();
    SceneRun run = RunConsole("ScanAndConnect", SampleRide(c.ride), c.extra);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(RowAt(run, 2.0)["gui"], c.screen);
    EXPECT_EQ(LogLines(run), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ChatScan,
    ::testing::Values(
        // 30 devices: 27 buttons, the ninth row at y = H + 5, below the screen.
        ScanCase{"ThirtyDevicesGive27Buttons",
                 "chat-thirty.json",
                 {},
                 Idle(ThirtyDevicesFirst27()),
                 Infos({"scanning ended lost"})},
        // The same at a size where (a * W) / b and a * (W / b) differ.
        ScanCase{"ThirtyDevicesOnAnOddScreen",
                 "chat-thirty.json",
                 {"--width", "1283", "--height", "717"},
                 Idle(ThirtyDevicesFirst27(), {261, 518, 774},
                      {148, 220, 291, 363, 435, 506, 578, 650, 722},
                      Control("button", "Start Scanning", 513, 71, 256, 71), 246, 61),
                 Infos({"scanning ended lost"})},
        ScanCase{"NothingFoundShowsNoGrid",
                 "chat-empty.json",
                 {},
                 json::array({kStartScanning}),
                 Infos({"scanning ended lost"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatScanRefused, StaysIdleAndLogsNothing) {
    SceneRun run = RunConsole("ScanAndConnect", SampleRide("chat-refused.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ExpectRowsBetween(run, 0, 2.5, json::array({kStartScanning}));
    EXPECT_EQ(LogLines(run), Infos({}));
}

// ---- A connection that fails or drops ----

struct LossCase {
    const char* name;
    const char* ride;
    double connectedUntil;  // game time the link stays up, 0 if it never comes up
};

class ChatLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(ChatLoss, ReturnsToTheOldGridAndLogsConnectionLost) {
    const LossCase& c = GetParam();
    SceneRun run = RunConsole("ScanAndConnect", SampleRide(c.ride));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ExpectRowsBetween(run, 2.01, 2.19, json::array());
    if (c.connectedUntil > 0) {
        EXPECT_EQ(RowAt(run, c.connectedUntil - 0.1)["gui"], Connected("", ""));
    }
    EXPECT_EQ(RowAt(run, 3.0)["gui"], Idle(kStandardGrid));
    EXPECT_EQ(LogLines(run), Infos({"scanning ended lost", "Connection lost"}));
}

INSTANTIATE_TEST_SUITE_P(Losses, ChatLoss,
                         ::testing::Values(LossCase{"Refused", "chat-failed.json", 0},
                                           LossCase{"DeviceGone", "chat-dropped.json", 2.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Both consoles in one run ----

// Opened from the picker one after the other on the one shared link: ChatDemo gets every line,
// none of them taken by the handlers of the console that is gone.
TEST(ChatConsoles, ChatDemoAfterScanAndConnectInOneRunGetsEveryLine) {
    SceneRun run = RunConsole("Scenes", SampleRide("chat-picker.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(RowAt(run, 3.4)["scene"], "ScanAndConnect");
    EXPECT_EQ(RowAt(run, 3.4)["console"], "\n>ping\n<one\n<two");
    EXPECT_EQ(RowAt(run, 5.9)["scene"], "ChatDemo");
    EXPECT_EQ(RowAt(run, 5.9)["gui"], Idle(kStandardGrid));
    EXPECT_EQ(RowAt(run, 7.4)["console"], "\n>ping\n<one\n<two");
    // Each console starts its own log, and the second gets both lines of its answer.
    EXPECT_EQ(ConsoleHistory(run),
              (std::vector<std::string>{"", "\n>ping", "\n>ping\n<one\n<two", "", "\n>ping",
                                        "\n>ping\n<one\n<two"}));
    EXPECT_EQ(Writes(run, "ChatPad"), (std::vector<std::string>{"70696e670a", "70696e670a"}));
    EXPECT_EQ(LogLines(run), Infos({"scene picker: opening \"ScanAndConnect\"",
                                    "scanning ended lost", "scene picker: opening \"ChatDemo\""}));
}

// A classic board left connected by an earlier scene: the console ends that connection and scans
// for Low-Energy devices on the link it asked for.
TEST(ChatConsoles, ChatDemoAfterLedOnOffManagerLeftHC05ConnectedScansForLowEnergyDevices) {
    ScratchDir dir;
    dir.Write("ride.json", R"({"input": {"click": [[0.2, "LedOnOffManager"], [0.4, "connectBtn"],
                                                  [1.3, "ChatDemo"], [2.0, "Start Scanning"]],
                                        "keys": [[1.0, 1.1, "Escape"], [3.5, 3.6, "Escape"],
                                                 [3.8, 3.9, "Escape"]]}})");
    SceneRun run = RunConsole("Scenes", dir.File("ride.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(RowAt(run, 0.9)["scene"], "LedOnOffManager");
    EXPECT_EQ(RowAt(run, 0.9)["ble"]["links"],
              json::parse(R"([{"name": "HC-05", "connected": true}])"))
        << "the board was not connected";
    EXPECT_EQ(RowAt(run, 1.6)["scene"], "ChatDemo");
    EXPECT_EQ(RowAt(run, 1.6)["gui"], json::array({kStartScanning}));
    EXPECT_EQ(RowAt(run, 3.4)["gui"], Idle(kStandardGrid));
}

// 1,100 lines in one chunk: the link keeps the newest 1,024, says once that it dropped the rest,
// and the console gets exactly the lines kept.
TEST(ChatConsoles, AFloodKeepsTheNewestLinesWithOneWarningAndNoEmptyEntries) {
    std::string flood;
    for (int i = 1; i <= 1100; ++i) flood += (i > 1 ? "\n" : "") + std::to_string(i);
    json ride = json::parse(R"({"input": {"click": [[0.5, "Start Scanning"], [2.0, "ChatPad - -45"],
                                                    [3.0, "Send"]],
                                          "type": [[2.8, "flood"]],
                                          "keys": [[4.0, 4.1, "Escape"]]}})");
    ride["peers"]["ChatPad"]["replies"]["flood"] = flood;
    ScratchDir dir;
    dir.Write("ride.json", ride.dump());
    SceneRun run = RunConsole("ChatDemo", dir.File("ride.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    std::string kept = "\n>flood";
    for (int i = 77; i <= 1100; ++i) kept += "\n<" + std::to_string(i);
    EXPECT_EQ(RowAt(run, 3.8)["console"], kept);
    EXPECT_EQ(
        LogLines(run),
        (std::vector<std::vector<std::string>>{
            {"warning", "Bluetooth: more than 1024 unread messages; the oldest are dropped"}}));
}

}  // namespace
}  // namespace Tarnivo::Testing
