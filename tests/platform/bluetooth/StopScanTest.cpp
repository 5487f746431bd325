// StopScan: a link's owner that goes away lets go of the scan it started. Its end then raises
// nothing, and a scan asked for meanwhile on the same link is not refused: it starts when the
// radio's stopped scan ends and runs a whole scan of its own.
#include <gtest/gtest.h>

#include "LinkFixture.h"

namespace Tarnivo {
namespace {

class StopScan : public LinkFixture {};

TEST_F(StopScan, TheStoppedScansEndRaisesNothingAndTheNextScanIsWhole) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create();
    EventLog events(link);
    ASSERT_TRUE(link.Scan());
    Run(0.5);
    link.StopScan();
    EXPECT_EQ(link.StatusLine(), "(no device): not connected");
    Run(1.0);
    EXPECT_TRUE(events.lines.empty()) << "the stopped scan ended at 1 s";
    ASSERT_TRUE(link.Scan());
    const double startedAt = now_;
    ASSERT_TRUE(RunUntil([&] { return !events.lines.empty(); }));
    EXPECT_NEAR(now_ - startedAt, 1.0, kFrame);
    EXPECT_NE(events.lines[0], "scan 0");
}

TEST_F(StopScan, AScanAskedForWhileTheStoppedOneRunsStartsWhenItEnds) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create();
    EventLog events(link);
    ASSERT_TRUE(link.Scan());
    Run(0.5);
    link.StopScan();
    ASSERT_TRUE(link.Scan()) << "the radio still runs the stopped one";
    EXPECT_FALSE(link.Scan()) << "a second, as for any scan under way";
    EXPECT_EQ(link.StatusLine(), "(no device): scanning");
    Run(1.0);
    EXPECT_TRUE(events.lines.empty()) << "the stopped scan's end at 1 s is not this one's";
    Run(0.9);
    ASSERT_EQ(events.lines.size(), 1u) << "the new scan ran from 1 s to 2 s";
    EXPECT_NE(events.lines[0], "scan 0");
}

TEST_F(StopScan, StoppedAgainBeforeItStartsNothingIsRaised) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create();
    EventLog events(link);
    ASSERT_TRUE(link.Scan());
    Run(0.5);
    link.StopScan();
    ASSERT_TRUE(link.Scan());
    link.StopScan();
    Run(3.0);
    EXPECT_TRUE(events.lines.empty());
    EXPECT_TRUE(link.Scan()) << "the radio is free again";
}

TEST_F(StopScan, AWaitingScanTheRadioCannotStartEndsEmpty) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create();
    EventLog events(link);
    ASSERT_TRUE(link.Scan());
    Run(0.5);
    link.StopScan();
    ASSERT_TRUE(link.Scan());
    // The adapter goes off (ending the radio's scan) before the waiting one can start.
    Sim().SetEnabled(false);
    ASSERT_TRUE(RunUntil([&] { return !events.lines.empty(); }, 2.0));
    EXPECT_EQ(events.lines, std::vector<std::string>{"scan 0"});
}

}  // namespace
}  // namespace Tarnivo
