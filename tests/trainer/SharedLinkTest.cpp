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

}  // namespace
}  // namespace Tarnivo::Testing
