// Scene after scene from the picker on the TCP radio, whose events arrive on its network thread:
// the scenes after ScanAndConnect (which takes its events on that thread) get theirs on the main
// thread again. Run in CI with a thread-sanitized `tarnivo` (TARNIVO_E2E_EXE), where a handler
// that writes what a frame reads on the network thread is a report, which fails the run.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

// `tarnivo peers` on a free loopback port, for as long as the test needs it.
class PeerServer {
  public:
    PeerServer() : server_({"peers", "--listen", "127.0.0.1:0"}, dir_) {
        const std::string mark = "peer server listening on 127.0.0.1:";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end && !server_.Ended()) {
            const std::string out = dir_.Read(".stdout");
            const std::size_t at = out.find(mark);
            const std::size_t eol = at == std::string::npos ? at : out.find('\n', at);
            if (eol != std::string::npos) {
                port_ = out.substr(at + mark.size(), eol - at - mark.size());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~PeerServer() {
        server_.Signal(SIGINT);
        const ProgramResult r = server_.Wait(30);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // "tcp:127.0.0.1:PORT", empty when it did not start.
    std::string Trainer() const { return port_.empty() ? "" : "tcp:127.0.0.1:" + port_; }

  private:
    ScratchDir dir_;
    BackgroundTarnivo server_;
    std::string port_;
};

// The picker driven by `ride` on the peer server's devices; the rows of its trace.
SceneRun RunPicker(const PeerServer& server, const json& ride) {
    ScratchDir dir;
    dir.Write("ride.json", ride.dump());
    SceneRun run{RunTarnivo({"scene", "Scenes", "--headless", "--dt", "0.05", "--trainer",
                             server.Trainer(), "--ride", "ride.json", "--trace", "trace.jsonl"},
                            dir, 180),
                 {}};
    run.rows = Rows(dir.Read("trace.jsonl"));
    return run;
}

// ScanAndConnect scans, and is left at 2.0 s for the scene `next`, opened at 2.4 s.
json ScanAndConnectThen(const std::string& next) {
    json ride;
    ride["input"]["click"] = {{0.2, "ScanAndConnect"}, {0.5, "Start Scanning"}, {2.4, next}};
    ride["input"]["keys"] = {{2.0, 2.1, "Escape"}};
    return ride;
}

// The value of `key` in the last row of scene `scene`.
json LastOf(const SceneRun& run, const std::string& scene, const std::string& key) {
    json last;
    for (const json& row : run.rows) {
        if (row.value("scene", "") == scene && row.contains(key)) last = row[key];
    }
    return last;
}

// Whether the trainer link was connected in a row of the game.
bool TrainerConnected(const SceneRun& run) {
    for (const json& row : run.rows) {
        if (row.value("scene", "") == "Game" && row["link"].is_object() &&
            row["link"].value("connectedOn", false)) {
            return true;
        }
    }
    return false;
}

TEST(PickerThreads, LedOnOffAfterScanAndConnectTakesItsEventsOnTheMainThread) {
    PeerServer server;
    ASSERT_NE(server.Trainer(), "") << "the peer server did not start";
    json ride = ScanAndConnectThen("LedOnOff");
    // LedOnOff scans for the board and connects by itself; then the LED goes on and off.
    ride["input"]["click"].push_back(json::array({5.0, "Turn On"}));
    ride["input"]["click"].push_back(json::array({5.5, "Turn Off"}));
    ride["input"]["keys"].push_back(json::array({6.5, 6.6, "Escape"}));
    ride["input"]["keys"].push_back(json::array({7.0, 7.1, "Escape"}));
    const SceneRun run = RunPicker(server, ride);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_TRUE(Logged(run.rows, "info", "scanning ended lost"));
    const json console = LastOf(run, "LedOnOff", "console");
    ASSERT_TRUE(console.is_string()) << "LedOnOff never ran";
    EXPECT_NE(console.get<std::string>().find(">Sending O\n>Received : 1\n>Sending F\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(run.rows.back().value("scene", ""), "Scenes");
}

TEST(PickerThreads, TheGameAfterScanAndConnectTakesItsEventsOnTheMainThread) {
    PeerServer server;
    ASSERT_NE(server.Trainer(), "") << "the peer server did not start";
    json ride = ScanAndConnectThen("Game");
    // Held Escape ends the game, which goes back to the picker; Escape there ends the program.
    ride["input"]["keys"].push_back(json::array({6.0, 6.5, "Escape"}));
    ride["input"]["keys"].push_back(json::array({7.0, 7.1, "Escape"}));
    const SceneRun run = RunPicker(server, ride);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_TRUE(TrainerConnected(run)) << "the trainer never connected";
    EXPECT_EQ(run.rows.back().value("scene", ""), "Scenes");
}

}  // namespace
}  // namespace Tarnivo::Testing
