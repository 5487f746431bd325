// The scan-to-connect samples ScanSceneManager and ScanScene2, each run headless in its own scene
// against the virtual "HC-08" module and the heart-rate phone: the sphere's colours, the label,
// the GUI of each pass, the bytes that reach the module and the lines logged, row by row of the
// trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/TraceRows.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

const json kWhite = json::array({1, 1, 1, 1});
const json kYellow = json::array({1, 0.92156863f, 0.015686275f, 1});
const json kRed = json::array({1, 0, 0, 1});
const json kBlue = json::array({0, 0, 1, 1});
const json kGreen = json::array({0, 1, 0, 1});
const json kBlack = json::array({0, 0, 0, 1});

// The buttons of a connected link at 1280 x 720: (W/2 - W/10, H - H/5, W/5, H/10) and
// (W/2 - W/10, H/10, W/5, H/10).
const json kDisconnect = json::parse(R"(["button", "Disconnect", 512, 576, 256, 72])");
const json kSendText = json::parse(R"(["button", "Send text", 512, 72, 256, 72])");

// What "HC-08" logs of its GATT table once connected, in the module's order.
const std::vector<std::string> kGattTable{"info Service : ffe0",
                                          "info ffe1",
                                          "info Service : 19B10000-E8F2-537E-4F6C-D104768A1214",
                                          "info 19B10001-E8F2-537E-4F6C-D104768A1214",
                                          "info Service : 180A",
                                          "info 2A24"};

// The sphere's colours in turn, each change once.
std::vector<json> Colours(const std::vector<json>& rows) {
    std::vector<json> out;
    for (const json& row : rows) {
        const json& colour = row["colors"]["sphere"];
        if (out.empty() || out.back() != colour) out.push_back(colour);
    }
    return out;
}

// The label's texts in turn, each change once.
std::vector<std::string> Labels(const std::vector<json>& rows) {
    std::vector<std::string> out;
    for (const json& row : rows) {
        const std::string text = row["texts"]["text"];
        if (out.empty() || out.back() != text) out.push_back(text);
    }
    return out;
}

bool IsSecond(const std::string& text) {
    if (text.empty() || text.size() > 2) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return std::stoi(text) <= 59;
}

// Every line logged, "level text"; a message's wall-clock second, which no run repeats, as
// "info <second>".
std::vector<std::string> Log(const std::vector<json>& rows) {
    std::vector<std::string> out;
    for (const LogLine& l : LogLines(rows)) {
        out.push_back(l.level + " " + (IsSecond(l.text) ? "<second>" : l.text));
    }
    return out;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes that reached "HC-08", in order.
std::vector<std::string> ModuleWrites(const std::vector<json>& rows) {
    std::vector<std::string> out;
    for (const json& row : rows) {
        for (const json& w : row["ble"]["writes"]) {
            if (w["device"] == "HC-08")
                out.push_back(w["uuid"].get<std::string>() + " " + w["hex"].get<std::string>());
        }
    }
    return out;
}

// The text the link's own GUI shows in a row (its status line, drawn first).
std::string Status(const json& row) {
    return row["gui"].empty() ? std::string() : row["gui"][0][1].get<std::string>();
}

bool LinkConnected(const json& row, const std::string& name) {
    for (const json& l : row["ble"]["links"]) {
        if (l["name"] == name && l["connected"].get<bool>()) return true;
    }
    return false;
}

// The first row at or after t in which `name` is connected.
std::size_t ConnectedRow(const std::vector<json>& rows, const std::string& name, double t = 0) {
    for (std::size_t i = FirstRowAt(rows, t); i < rows.size(); ++i) {
        if (LinkConnected(rows[i], name)) return i;
    }
    return rows.size();
}

// ---- ScanSceneManager ----

struct ManagerCase {
    std::string name;
    std::string ride;
    std::vector<json> colours;        // the sphere's colours in turn
    std::vector<std::string> labels;  // the label's texts in turn
    std::vector<std::string> log;     // every line logged, "level text"
    std::string lastStatus;           // the link's status line at the end
};

void PrintTo(const ManagerCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanSceneManagerRun : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(ScanSceneManagerRun, ShowsTheScanAndTheLinkOnTheSphereAndTheLabel) {
    const ManagerCase& c = GetParam();
    SceneRun run = RunScene("ScanSceneManager", SampleRide(c.ride));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(Colours(run.rows), c.colours);
    EXPECT_EQ(Labels(run.rows), c.labels);
    EXPECT_EQ(Log(run.rows), c.log);
    EXPECT_EQ(Status(run.rows.back()), c.lastStatus);
    EXPECT_TRUE(ModuleWrites(run.rows).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScanSceneManagerRun,
    ::testing::Values(
        // Found in the scan, connected 0.2 s later, its GATT table logged.
        ManagerCase{"ScanFindsTheModuleAndConnects",
                    "ScanSceneManager-refused.json",
                    {kWhite, kRed},
                    {"start scan", "HC-08"},
                    {"info FOUND!!", "warning Connection Failed"},
                    "HC-08: not connected (refused the connection)"},
        // A scan that does not start: black, and a connection by name straight away.
        ManagerCase{"ARefusedScanIsBlackAndConnectsByName",
                    "ScanSceneManager-scan-refused.json",
                    {kBlack, kGreen},
                    {""},
                    kGattTable,
                    "HC-08: connected"},
        // Three devices, none of them the module: tried by name all the same, and out of range.
        ManagerCase{"ThreeDevicesWithoutTheModuleStillTryIt",
                    "ScanSceneManager-three-devices.json",
                    {kWhite, kRed},
                    {"start scan", "HC-08"},
                    {"warning Connection Failed"},
                    "HC-08: not connected (out of range)"},
        // Two empty scans, each followed by another at once; the third finds the module.
        ManagerCase{"EmptyScansScanAgainUntilTheModuleShows",
                    "ScanSceneManager-empty-scans.json",
                    {kWhite, kGreen},
                    {"start scan", "Found 0 devices", "HC-08"},
                    Concat({"info FOUND!!"}, kGattTable),
                    "HC-08: connected"},
        // The adapter switched off in four frames of the scans: switched on again each time,
        // so the scans go on and the connection is made.
        ManagerCase{"TheAdapterSwitchedOffIsSwitchedOnAgain",
                    "ScanSceneManager-adapter-switched.json",
                    {kWhite, kGreen},
                    {"start scan", "Found 0 devices", "HC-08"},
                    Concat({"info FOUND!!"}, kGattTable),
                    "HC-08: connected"}),
    [](const auto& info) { return info.param.name; });

TEST(ScanSceneManagerSample, AFailedConnectionStartsNoNewScan) {
    SceneRun run = RunScene("ScanSceneManager", SampleRide("ScanSceneManager-refused.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::size_t failed = FirstRowAt(run.rows, 1.2);
    ASSERT_LT(failed, run.rows.size());
    for (std::size_t i = failed; i < run.rows.size(); ++i) {
        EXPECT_EQ(Status(run.rows[i]), "HC-08: not connected (refused the connection)")
            << "at " << run.rows[i]["t"];
        EXPECT_EQ(run.rows[i]["gui"].size(), 1u) << "no buttons while not connected";
    }
}

TEST(ScanSceneManagerSample, EmptyScansShowTheCountAndScanAgainInTheSameFrame) {
    SceneRun run = RunScene("ScanSceneManager", SampleRide("ScanSceneManager-empty-scans.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    for (double t : {1.0, 2.0}) {
        const json& row = run.rows[FirstRowAt(run.rows, t)];
        EXPECT_EQ(row["texts"]["text"], "Found 0 devices") << t;
        EXPECT_EQ(Status(row), "(no device): scanning") << t;
    }
    EXPECT_EQ(run.rows[FirstRowAt(run.rows, 3.0)]["texts"]["text"], "HC-08");
    EXPECT_EQ(ConnectedRow(run.rows, "HC-08"), FirstRowAt(run.rows, 3.2));
}

TEST(ScanSceneManagerSample, SendTextSendsFiveBytesAndDisconnectTurnsBlueInOnePass) {
    SceneRun run = RunScene("ScanSceneManager", SampleRide("ScanSceneManager-session.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    // Connected at 1.2 s (a 1 s scan, a 0.2 s attempt): green, both buttons.
    const std::size_t connected = ConnectedRow(run.rows, "HC-08");
    ASSERT_EQ(connected, FirstRowAt(run.rows, 1.2));
    EXPECT_EQ(run.rows[connected]["colors"]["sphere"], kGreen);
    EXPECT_EQ(run.rows[connected]["gui"],
              json::array({json::parse(R"(["label", "HC-08: connected", 10, 10, 420, 24])"),
                           kDisconnect, kSendText}));
    const std::vector<std::string> log = Log(run.rows);
    ASSERT_GE(log.size(), 1 + kGattTable.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 1 + kGattTable.size()),
              Concat({"info FOUND!!"}, kGattTable));

    // "Send text" at 2.0 s: the five bytes, and the terminator the framing adds, on the serial
    // characteristic; the module's echo comes back onto the label.
    EXPECT_EQ(ModuleWrites(run.rows), std::vector<std::string>{"ffe1 00010203040a"});
    EXPECT_FALSE(run.rows[FirstRowAt(run.rows, 2.0)]["ble"]["writes"].empty());
    EXPECT_EQ(run.rows[FirstRowAt(run.rows, 2.0) + 1]["texts"]["text"],
              std::string("\0\1\2\3\4", 5));

    // "Disconnect" at 3.0 s: blue, and Send text is not drawn in that same pass.
    const std::size_t pressed = FirstRowAt(run.rows, 3.0);
    EXPECT_EQ(run.rows[pressed - 1]["gui"].size(), 3u);
    EXPECT_EQ(run.rows[pressed]["colors"]["sphere"], kBlue);
    EXPECT_FALSE(LinkConnected(run.rows[pressed], "HC-08"));
    ASSERT_EQ(run.rows[pressed]["gui"].size(), 2u);
    EXPECT_EQ(run.rows[pressed]["gui"][1], kDisconnect);
    EXPECT_EQ(run.rows[pressed + 1]["gui"].size(), 1u);
    EXPECT_EQ(Colours(run.rows), (std::vector<json>{kWhite, kGreen, kBlue}));
}

TEST(ScanSceneManagerSample, EveryMessageGoesOnTheLabelAndLogsTheCurrentSecond) {
    SceneRun run = RunScene("ScanSceneManager", SampleRide("ScanSceneManager-session.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    // The module's own line of each second, and the echo of the five bytes.
    const std::vector<std::string> labels = Labels(run.rows);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[2], std::string("\0\1\2\3\4", 5));
    EXPECT_EQ(labels[3], "HC-08 1");
    // One line per message after the GATT table, each a second of the wall clock.
    const std::vector<std::string> log = Log(run.rows);
    ASSERT_EQ(log.size(), 1 + kGattTable.size() + 2);
    for (std::size_t i = 1 + kGattTable.size(); i < log.size(); ++i) {
        EXPECT_EQ(log[i], "info <second>");
    }
}

// ---- ScanScene2 ----

struct Scene2Case {
    std::string name;
    std::string ride;
    std::vector<json> colours;
    std::vector<std::string> labels;
    std::vector<std::string> log;
    std::vector<std::string> links;  // the links' names at the end, link 1 first
};

void PrintTo(const Scene2Case& c, std::ostream* os) {
    *os << c.name;
}

class ScanScene2Run : public ::testing::TestWithParam<Scene2Case> {};

TEST_P(ScanScene2Run, FollowsLinkOneAndSeeksThePhoneOnlyOnceItIsConnected) {
    const Scene2Case& c = GetParam();
    SceneRun run = RunScene("ScanScene2", SampleRide(c.ride));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(Colours(run.rows), c.colours);
    EXPECT_EQ(Labels(run.rows), c.labels);
    EXPECT_EQ(Log(run.rows), c.log);
    std::vector<std::string> links;
    for (const json& l : run.rows.back()["ble"]["links"]) links.push_back(l["name"]);
    EXPECT_EQ(links, c.links);
}

const std::vector<std::string> kPhoneScan{"info 2 ended 7",
                                          "info Elliptical",
                                          "info HC-08",
                                          "info raspberrypi",
                                          "info HUAWEI Y7 Prime 2018",
                                          "info FOUND!!",
                                          "info ChatPad",
                                          "info Kelmo Tab",
                                          "info Lab Terminal"};

INSTANTIATE_TEST_SUITE_P(
    Table, ScanScene2Run,
    ::testing::Values(
        // The module refuses: red, and link 2 never scans.
        Scene2Case{"TheModuleRefusedStartsNoPhoneScan",
                   "ScanScene2-module-refused.json",
                   {kWhite, kRed},
                   {"start scan", "HC-08"},
                   {"info 1 ended", "info FOUND!!", "warning Connection Failed"},
                   {"HC-08", ""}},
        // Link 1 connected starts link 2's scan; the phone refuses: green, then red. The
        // module's first line comes in just before.
        Scene2Case{"ThePhoneRefusedTurnsTheSphereRed",
                   "ScanScene2-phone-refused.json",
                   {kWhite, kGreen, kRed},
                   {"start scan", "HC-08", "HC-08 1"},
                   Concat({"info 1 ended", "info FOUND!!"},
                          Concat(kPhoneScan, {"info <second>", "warning Connection Failed"})),
                   {"HC-08", "HUAWEI Y7 Prime 2018"}},
        // Empty scans on link 1 scan again at once; link 2 waits for link 1.
        Scene2Case{"EmptyScansOnLinkOneScanAgain",
                   "ScanScene2-empty-scans.json",
                   {kWhite, kGreen},
                   {"start scan", "HC-08"},
                   {"info 1 ended", "info 1 ended", "info 1 ended", "info FOUND!!"},
                   {"HC-08", ""}}),
    [](const auto& info) { return info.param.name; });

TEST(ScanScene2Sample, OnlyLinkOnesConnectionStartsThePhoneScanAndItsHeartRateIsLogged) {
    SceneRun run = RunScene("ScanScene2", SampleRide("ScanScene2-session.json"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::size_t module = ConnectedRow(run.rows, "HC-08");
    const std::size_t phone = ConnectedRow(run.rows, "HUAWEI Y7 Prime 2018");
    // Link 1 at 1.2 s; link 2's 1 s scan starts then, and its 0.2 s attempt follows.
    ASSERT_EQ(module, FirstRowAt(run.rows, 1.2));
    ASSERT_EQ(phone, FirstRowAt(run.rows, 2.4));
    EXPECT_TRUE(Logged({run.rows[FirstRowAt(run.rows, 2.2)]}, "info", "2 ended 7"));

    // One phone scan only: the phone's own connection starts none.
    const std::vector<std::string> log = Log(run.rows);
    EXPECT_EQ(std::count(log.begin(), log.end(), "info 2 ended 7"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "info 1 ended"), 1);
    for (std::size_t i = phone; i < run.rows.size(); ++i) {
        EXPECT_EQ(run.rows[i]["ble"]["links"][1]["connected"], true) << run.rows[i]["t"];
    }

    // Each Heart Rate Measurement: its UUID, then the beats per minute.
    std::vector<int> beats;
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        if (log[i] != "info 2A37") continue;
        ASSERT_EQ(log[i + 1].rfind("info ", 0), 0u);
        beats.push_back(std::stoi(log[i + 1].substr(5)));
    }
    // The ride sets 72 bpm, then 300 from 4 s (a 16-bit measurement).
    ASSERT_GE(beats.size(), 2u);
    EXPECT_EQ(beats.front(), 72);
    EXPECT_EQ(beats.back(), 300);
    for (int bpm : beats) EXPECT_TRUE(bpm == 72 || bpm == 300) << bpm;

    // "Send text" at 3.0 s sends the greeting and the terminator on link 1; "Disconnect" at
    // 5.0 s turns the sphere blue, drops link 1 only and takes Send text away in that pass.
    EXPECT_EQ(ModuleWrites(run.rows),
              std::vector<std::string>{"ffe1 48692046726f6d206b656c6d6f0a"});
    EXPECT_EQ(run.rows[FirstRowAt(run.rows, 3.0) + 1]["texts"]["text"], "Hi From kelmo");
    const std::size_t pressed = FirstRowAt(run.rows, 5.0);
    EXPECT_EQ(run.rows[pressed]["colors"]["sphere"], kBlue);
    EXPECT_EQ(run.rows[pressed]["gui"].size(), 2u);
    EXPECT_FALSE(LinkConnected(run.rows[pressed], "HC-08"));
    EXPECT_TRUE(LinkConnected(run.rows.back(), "HUAWEI Y7 Prime 2018"));
    EXPECT_EQ(Colours(run.rows), (std::vector<json>{kWhite, kGreen, kBlue}));
}

// A scan that a sample left running on the shared link must not end in ScanSceneManager: its own
// scan starts (not black), runs a whole second from when the stopped one lets go and connects.
struct LeftScanCase {
    std::string ride;
    std::string foundAt;  // a second after the left scan would have ended
};

void PrintTo(const LeftScanCase& c, std::ostream* os) {
    *os << c.ride;
}

class ScanLeftBefore : public ::testing::TestWithParam<LeftScanCase> {};

TEST_P(ScanLeftBefore, NeverEndsInScanSceneManager) {
    const LeftScanCase& c = GetParam();
    SceneRun run = RunScene("Scenes", SampleRide(c.ride), {"--dt", "0.1"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    std::vector<json> rows;
    for (const json& row : run.rows) {
        if (row["scene"] == "ScanSceneManager") rows.push_back(row);
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(Colours(rows), (std::vector<json>{kWhite, kGreen}));
    EXPECT_EQ(Labels(rows), (std::vector<std::string>{"start scan", "HC-08", "HC-08 1"}));
    EXPECT_EQ(Log(rows), Concat({"info FOUND!!"}, Concat(kGattTable, {"info <second>"})));
    const auto found = std::find_if(rows.begin(), rows.end(), [](const json& row) {
        return row["texts"]["text"] != "start scan";
    });
    ASSERT_NE(found, rows.end());
    EXPECT_EQ(Tenths(*found), c.foundAt);
}

// BLE's first scan (to 1.2 s), and the scan ChatDemo's Start Scanning began (to 1.3 s).
INSTANTIATE_TEST_SUITE_P(Samples, ScanLeftBefore,
                         ::testing::Values(LeftScanCase{"BLE-left-scanning.json", "2.1"},
                                           LeftScanCase{"ChatDemo-left-scanning.json", "2.3"}));

// ---- Bluetooth off at creation ----

struct OffCase {
    std::string scene;
    std::string ride;
};

void PrintTo(const OffCase& c, std::ostream* os) {
    *os << c.scene;
}

class BluetoothOffAtCreation : public ::testing::TestWithParam<OffCase> {};

// Opened from the picker after the adapter went off: yellow, the failure on the label, no GUI.
// The sample switches Bluetooth back on, so the second opening scans.
TEST_P(BluetoothOffAtCreation, IsYellowAndTheSampleSwitchesBluetoothOnAgain) {
    const OffCase& c = GetParam();
    SceneRun run = RunScene("Scenes", SampleRide(c.ride));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const json& first = run.rows[FirstRowAt(run.rows, 0.4)];
    ASSERT_EQ(first["scene"], c.scene);
    EXPECT_EQ(first["colors"]["sphere"], kYellow);
    EXPECT_EQ(first["texts"]["text"], "Bluetooth is not enabled");
    EXPECT_EQ(first["gui"], json::array());
    EXPECT_EQ(first["ble"]["links"], json::array());
    EXPECT_TRUE(Logged(run.rows, "error", "BluetoothNotEnabled: Bluetooth is not enabled"));

    const json& second = run.rows[FirstRowAt(run.rows, 1.1)];
    ASSERT_EQ(second["scene"], c.scene);
    EXPECT_EQ(second["colors"]["sphere"], kWhite);
    EXPECT_EQ(second["texts"]["text"], "start scan");
    EXPECT_EQ(Status(second), "(no device): scanning");
}

INSTANTIATE_TEST_SUITE_P(Table, BluetoothOffAtCreation,
                         ::testing::Values(OffCase{"ScanSceneManager",
                                                   "ScanSceneManager-adapter-off.json"},
                                           OffCase{"ScanScene2", "ScanScene2-adapter-off.json"}),
                         [](const auto& info) { return info.param.scene; });

}  // namespace
}  // namespace Tarnivo::Testing
