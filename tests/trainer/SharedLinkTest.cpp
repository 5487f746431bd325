// The trainer link on the package's one shared link, which the sample scenes use and rename too;
// and the ride script's adapter switched off under a running connection.
#include <nlohmann/json.hpp>

#include "platform/bluetooth/peers/PeerScript.h"
#include "trainer/TrainerFixture.h"

namespace Tarnivo::Testing {
namespace {

TEST_F(TrainerFixture, TheTrainerUsesTheSharedLinkAndItsConnectNamesItBack) {
    Start();
    RunUntilConnected();
    ASSERT_EQ(link_->link(), &BluetoothLink::Shared());
    EXPECT_EQ(link_->link()->DeviceName(), "Elliptical");
    link_->DisConnect();
    // A sample obtains the same link under another name.
    EXPECT_EQ(&BluetoothLink::Shared("HC-05"), link_->link());
    EXPECT_EQ(link_->link()->DeviceName(), "HC-05");
    bridge_->Connect();
    RunUntilConnected();
    EXPECT_EQ(link_->link()->StatusLine(), "Elliptical: connected");
    EXPECT_EQ(link_->comments, "Connected");
}

TEST_F(TrainerFixture, TheAdapterSwitchedOffDropsTheBoxAsAFailedConnection) {
    ASSERT_FALSE(ConfigureAdapterFromScript(nlohmann::json::parse(R"({"adapter": [[3.0, false]]})"),
                                            BluetoothLink::LocalAdapter()));
    Start();
    RunUntilConnected();
    ASSERT_LT(engine_->time().time(), 3.0);
    Run(3.1 - engine_->time().time());
    EXPECT_FALSE(BluetoothLink::IsBluetoothEnabled());
    EXPECT_FALSE(link_->connectedOn);
    EXPECT_EQ(link_->comments, "Connection failed");
    EXPECT_EQ(menuText(), "Connection Failed");
    EXPECT_EQ(link_->link()->StatusLine(),
              "Elliptical: not connected (Bluetooth was switched off)");
}

// Bluetooth off when the game starts: the link cannot be had, the status says so, and a Connect
// pressed once Bluetooth is on obtains it and connects (one pressed while it is still off says
// why again).
TEST_F(TrainerFixture, ConnectAfterStartingWithBluetoothOffObtainsTheLinkAndConnects) {
    ASSERT_FALSE(ConfigureAdapterFromScript(
        nlohmann::json::parse(R"({"adapter": [[0, false], [1.0, true]]})"),
        BluetoothLink::LocalAdapter()));
    Start(R"({"speed": [[0, 40]]})");
    EXPECT_EQ(link_->link(), nullptr);
    EXPECT_EQ(link_->comments, "Bluetooth is not enabled try again");
    Run(0.5);
    bridge_->Connect();
    EXPECT_EQ(link_->comments, "Bluetooth is not enabled try again");
    Run(1.0);
    ASSERT_TRUE(BluetoothLink::IsBluetoothEnabled());
    bridge_->Connect();
    RunUntilConnected();
    EXPECT_EQ(link_->link(), &BluetoothLink::Shared());
    Run(0.5);
    EXPECT_EQ(menuText(), "Connected");
    EXPECT_EQ(link_->speedGetValue(), 40);
}

}  // namespace
}  // namespace Tarnivo::Testing
