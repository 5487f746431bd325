#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/Program.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

TEST(TrainerRide, FindsTheBoxConnectsSmoothsLimitsReadsTheBatteryOnceAndLeavesItAtRest) {
    ScratchDir dir;
    const std::string ride = std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/trainer.json";
    auto r = RunTarnivo({"play", "--headless", "--ride", ride, "--trace", "trace.jsonl"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<json> rows;
    std::istringstream in(dir.Read("trace.jsonl"));
    for (std::string line; std::getline(in, line);) rows.push_back(json::parse(line));
    ASSERT_GT(rows.size(), 400u);
    EXPECT_TRUE(rows.back()["quit"].get<bool>());

    int firstConnected = -1, batteryReads = 0;
    double lastSmooth = 0;
    int lastDevice = 0;
    std::vector<std::string> writes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const json& row = rows[i];
        for (auto& w : row["ble"]["writes"]) writes.push_back(w["hex"].get<std::string>());
        if (row["link"].is_null()) continue;
        const json& link = row["link"];
        if (firstConnected < 0 && link["connectedOn"].get<bool>()) firstConnected = int(i);
        double smooth = link["smoothSpeed"].get<double>();
        int device = row["bridge"]["deviceSpeed"].get<int>();
        // At most 10 units per second at 60 frames per second, and ride-speed jumps of at most 30.
        EXPECT_LE(smooth - lastSmooth, 10.0 / 60 + 1e-4) << "frame " << row["frame"];
        EXPECT_LE(std::abs(device - lastDevice), 30) << "frame " << row["frame"];
        lastSmooth = smooth;
        lastDevice = device;
        if (i > 0 && rows[i - 1]["link"]["batteryLavelI"] != 85 && link["batteryLavelI"] == 85) {
            ++batteryReads;
        }
    }
    // Found once it appeared at 1 s (a scan takes about a second), not before.
    ASSERT_GT(firstConnected, 60);
    EXPECT_LT(firstConnected, 4 * 60);
    EXPECT_EQ(batteryReads, 1);
    EXPECT_EQ(rows[firstConnected + 30]["bridge"]["menuText"], "Connected");
    // Speed reached 25 smoothly, then climbed toward 100.
    const json& before = rows[7 * 60 - 2]["link"];
    EXPECT_EQ(before["speedGet"], 100);
    EXPECT_GT(before["smoothSpeed"].get<double>(), 25.0);

    // Escape: friction 0 ("30") reached the box and the link closed; nothing is left vibrating.
    const json& atQuit = rows[rows.size() - 2];
    EXPECT_EQ(atQuit["link"]["comments"], "DisConnected");
    EXPECT_FALSE(atQuit["link"]["connectedOn"].get<bool>());
    EXPECT_FALSE(atQuit["link"]["vibrationOn"].get<bool>());
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), "30");
    EXPECT_FALSE(atQuit["ble"]["links"][0]["connected"].get<bool>());
}

}  // namespace
}  // namespace Tarnivo::Testing
