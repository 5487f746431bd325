// The frame's "ble" trace value: writes that reached a virtual peer, then cleared, and the state
// of every link.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LinkFixture.h"

namespace Tarnivo {
namespace {

// Reads the trace as JSON and checks which writes it lists and how it reports links. TraceJson
// hands out the writes gathered since its last call and clears them, while the links are listed
// whether connected or not. A test that wants only its own writes therefore calls it once
// beforehand and drops the result. The last test uses the trace of each frame, mixed with the
// link's events, to compare two whole runs.
class BluetoothTrace : public LinkFixture {};

TEST_F(BluetoothTrace, ListsTheFramesWritesOnceAndEveryLinksState) {
    BluetoothLink& trainer = Connected("Elliptical", true);
    BluetoothLink::Create("HC-05");
    BluetoothLink::TraceJson();  // forget what connecting wrote
    // The text goes out as its character codes: '1' is 31 and '2' is 32, hence the hex "3132".
    trainer.WriteText({TrainerBox::kFriction, TrainerBox::kService}, "12");
    auto trace = nlohmann::json::parse(BluetoothLink::TraceJson());
    EXPECT_EQ(trace, nlohmann::json::parse(R"({
        "writes": [{"device": "Elliptical", "uuid": "0ED5180C-FF47-4F82-BA62-D9CEA2C8CB12",
                    "hex": "3132"}],
        "links": [{"name": "Elliptical", "connected": true},
                  {"name": "HC-05", "connected": false}]})"));
    auto next = nlohmann::json::parse(BluetoothLink::TraceJson());
    EXPECT_TRUE(next["writes"].empty()) << "writes belong to one frame";
}

TEST_F(BluetoothTrace, SerialBytesCountAsWritesAndMissedWritesDoNot) {
    BluetoothLink& chat = Connected("ChatPad", true);
    chat.SendText("hi");
    chat.WriteText({"FFFF", "ffe0"}, "lost");  // no such characteristic
    BluetoothLink& board = Connected("HC-05", false);
    // A classic serial link has no characteristic, so its uuid is empty, while the Low-Energy one
    // names the characteristic that carried the bytes.
    board.SendText("1");
    auto trace = nlohmann::json::parse(BluetoothLink::TraceJson());
    EXPECT_EQ(trace["writes"], nlohmann::json::parse(R"([
        {"device": "ChatPad", "uuid": "ffe1", "hex": "6869"},
        {"device": "HC-05", "uuid": "", "hex": "31"}])"));
}

TEST_F(BluetoothTrace, SameScriptAndFramesGiveTheSameRun) {
    auto runOnce = [this] {
        BluetoothLink::ResetForTesting();
        // The fixture's frame count and clock go back to zero with the reset, so that the
        // timelines below start at the same point in both runs.
        frames_ = 0;
        now_ = 0;
        World().Trainer().Speed().Set({{0, 5}, {0.7, 9}});
        World().Trainer().Present().Set({{0, true}, {1.6, false}});
        BluetoothLink::SetLowEnergyMode(true);
        BluetoothLink& link = BluetoothLink::Shared("Elliptical");
        std::vector<std::string> run;
        // The handlers are added before Connect, so that no event of the run is missed.
        link.Connected.Add([&](BluetoothLink& l) {
            run.push_back("connected");
            l.Subscribe(GattCharacteristicRef(TrainerBox::kSpeed, TrainerBox::kService));
            l.WriteText({TrainerBox::kFriction, TrainerBox::kService}, "3");
        });
        link.ConnectionFailed.Add([&](BluetoothLink&) { run.push_back("failed"); });
        link.CharacteristicChanged.Add([&](BluetoothLink&, const auto& v, const auto&) {
            run.push_back("speed " + std::to_string(v[0]));
        });
        link.Connect();
        for (int i = 0; i < 40; ++i) {
            Frame();
            run.push_back(BluetoothLink::TraceJson());
        }
        return run;
    };
    const auto a = runOnce();
    const auto b = runOnce();
    EXPECT_EQ(a, b);
    // Two runs that did nothing would also be equal. This needs the 40 frames to reach beyond 1.6,
    // when the trainer disappears.
    EXPECT_NE(std::find(a.begin(), a.end(), "failed"), a.end());
}

}  // namespace
}  // namespace Tarnivo
