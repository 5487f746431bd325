// The frame's "ble" trace value: writes that reached a virtual peer, then cleared, and the state
// of every link.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LinkFixture.h"

namespace Tarnivo {
namespace {

class BluetoothTrace : public LinkFixture {};

TEST_F(BluetoothTrace, ListsTheFramesWritesOnceAndEveryLinksState) {
    BluetoothLink& trainer = Connected("Elliptical", true);
    BluetoothLink::Create("HC-05");
    BluetoothLink::TraceJson();  // forget what connecting wrote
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
    board.SendText("1");
    auto trace = nlohmann::json::parse(BluetoothLink::TraceJson());
    EXPECT_EQ(trace["writes"], nlohmann::json::parse(R"([
        {"device": "ChatPad", "uuid": "ffe1", "hex": "6869"},
        {"device": "HC-05", "uuid": "", "hex": "31"}])"));
}

}  // namespace
}  // namespace Tarnivo
