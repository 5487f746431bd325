// The LedOnOffManager sample: its retained buttons driving the "HC-05" board in the real program
// (which of Connect and Disconnect is shown, what goes out, the LED colour the board's answers
// give), and in-process on the real scene, the board's answers the buttons cannot ask for and a
// second visit of the scene on the same shared link.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/log/Log.h"
#include "platform/media/Renderer.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "samples/LedOnOffManager.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

const json& RowAt(const std::vector<json>& rows, double t) {
    for (const json& row : rows) {
        if (Tenths(row) == Tenths(t)) return row;
    }
    ADD_FAILURE() << "no row at " << t;
    return rows.back();
}

const json kGrey = {0.5, 0.5, 0.5, 1};
const json kRed = {1, 0, 0, 1};

class LedOnOffManagerProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ScratchDir dir;
        const std::string ride = SampleRide("LedOnOffManager-buttons.json");
        auto r = RunTarnivo({"scene", "LedOnOffManager", "--headless", "--ride", ride, "--trace",
                             "trace.jsonl", "--dt", "0.1"},
                            dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        rows_ = Rows(dir.Read("trace.jsonl"));
    }
    static inline std::vector<json> rows_;
};

TEST_F(LedOnOffManagerProgram, LogsEveryFailureAndOnlyThose) {
    std::vector<std::string> log;
    for (const json& row : rows_) {
        for (const json& line : row["log"]) {
            log.push_back(TimedLine(row, line));
        }
    }
    EXPECT_EQ(log, (std::vector<std::string>{
                       // Disconnect is not shown before a connection, nor Connect during one.
                       "0.1 warning gui: no button \"disconnectBtn\" was drawn to click",
                       "0.4 warning Failed to connect",
                       "1.0 warning gui: no button \"connectBtn\" was drawn to click",
                       "2.3 error Cannot send: HC-05 is not connected",
                   }));
}

struct Moment {
    double t;
    bool connected;
    json led;
    std::vector<std::string> writes;  // hex of the serial bytes that reached the board
};

TEST_F(LedOnOffManagerProgram, ButtonsSendOneByteAndTheBoardsAnswerColoursTheLed) {
    for (const Moment& m : std::vector<Moment>{
             {0.1, false, kGrey, {}},
             {0.8, true, kGrey, {}},
             {1.2, true, kGrey, {"31"}},
             {1.3, true, kRed, {}},
             {1.5, true, kRed, {"30"}},
             {1.6, true, kGrey, {}},
             {1.9, true, kRed, {}},
             // Disconnect closes the link at once; the LED keeps the board's last answer.
             {2.1, false, kRed, {}},
             {2.3, false, kRed, {}},
             {2.7, true, kRed, {}},
         }) {
        SCOPED_TRACE("t = " + Tenths(m.t));
        const json& row = RowAt(rows_, m.t);
        EXPECT_EQ(row["ble"]["links"], (json{{{"name", "HC-05"}, {"connected", m.connected}}}));
        EXPECT_EQ(row["colors"], (json{{"led", m.led}}));
        std::vector<std::string> writes;
        for (const json& w : row["ble"]["writes"]) writes.push_back(w["hex"]);
        EXPECT_EQ(writes, m.writes);
    }
}

// The real scene in this process on the simulated radio, for what no button of the scene sends.
class LedOnOffManagerScene : public ::testing::Test {
  protected:
    void SetUp() override {
        BluetoothLink::ResetForTesting();
        engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(0.1));
        engine_->SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });
        ASSERT_TRUE(engine_->LoadSceneNow("LedOnOffManager"));
        engine_->Step();
    }
    void TearDown() override {
        engine_.reset();
        BluetoothLink::ResetForTesting();
    }

    LedOnOffManager& Manager() {
        return *engine_->Find("LedOnOffManager")->GetComponent<LedOnOffManager>();
    }
    Color Led() { return engine_->Find("led")->GetComponent<MeshRenderer>()->material.color; }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) engine_->Step();
    }
    void ConnectWithTheButton() {
        ASSERT_TRUE(ClickOn(*engine_->Find("connectBtn")));
        Run(3);
        ASSERT_TRUE(BluetoothLink::Shared().IsConnected());
    }

    std::unique_ptr<Engine> engine_;
};

TEST_F(LedOnOffManagerScene, AnUnknownAnswerIsLoggedAndLeavesTheLedAsItWas) {
    ConnectWithTheButton();
    ASSERT_TRUE(ClickOn(*engine_->Find("send1")));
    Run(2);
    ASSERT_EQ(Led(), LedOnOffManager::kOnColor);
    LogCapture log;
    // The board echoes a line it does not know; one byte is one message.
    Manager().sendData("2\n");
    Run(2);
    EXPECT_EQ(Led(), LedOnOffManager::kOnColor);
    EXPECT_EQ(log.Lines(), (std::vector<LogCapture::Line>{
                               {LogLevel::Warning, "Received unknown message [2]"},
                               {LogLevel::Warning, "Received unknown message [\n]"}}));
}

TEST_F(LedOnOffManagerScene, ASecondVisitListensOnceAndTheFirstHearsNothing) {
    // The shared link outlives the first visit of the scene.
    ASSERT_TRUE(engine_->LoadSceneNow("LedOnOffManager"));
    Run(1);
    BluetoothLink& link = BluetoothLink::Shared();
    EXPECT_EQ(link.Connected.Count(), 1u);
    EXPECT_EQ(link.ConnectionFailed.Count(), 1u);
    EXPECT_EQ(link.DataReceived.Count(), 1u);
    ConnectWithTheButton();
    ASSERT_TRUE(ClickOn(*engine_->Find("send1")));
    Run(2);
    EXPECT_EQ(Led(), LedOnOffManager::kOnColor);
    EXPECT_FALSE(engine_->Find("connectBtn")->activeSelf());
    EXPECT_TRUE(engine_->Find("disconnectBtn")->activeSelf());
}

}  // namespace
}  // namespace Tarnivo::Testing
