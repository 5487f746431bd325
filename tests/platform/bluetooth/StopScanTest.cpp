// StopScan: a link's owner that goes away lets go of the scan it started. Its end then raises
// nothing, and a scan asked for meanwhile on the same link is not refused: it starts when the
// radio's stopped scan ends and runs a whole scan of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LinkFixture.h"

namespace Tarnivo {
namespace {

class StopScan : public LinkFixture {
  protected:
    // A Low-Energy link whose scan, started at 0 s (it would end at 1 s), is stopped at 0.5 s.
    BluetoothLink& StoppedHalfway() {
        BluetoothLink::SetLowEnergyMode(true);
        BluetoothLink& link = BluetoothLink::Create();
        events_ = std::make_unique<EventLog>(link);
        EXPECT_TRUE(link.Scan());
        Run(0.5);
        link.StopScan();
        return link;
    }
    const std::vector<std::string>& Events() const { return events_->lines; }

    std::unique_ptr<EventLog> events_;
};

TEST_F(StopScan, TheStoppedScansEndRaisesNothingAndTheNextScanIsWhole) {
    BluetoothLink& link = StoppedHalfway();
    EXPECT_EQ(link.StatusLine(), "(no device): not connected");
    Run(1.0);
    EXPECT_TRUE(Events().empty()) << "the stopped scan ended at 1 s";
    ASSERT_TRUE(link.Scan());
    const double startedAt = now_;
    ASSERT_TRUE(RunUntil([&] { return !Events().empty(); }));
    EXPECT_NEAR(now_ - startedAt, 1.0, kFrame);
    EXPECT_NE(Events()[0], "scan 0");
}

TEST_F(StopScan, AScanAskedForWhileTheStoppedOneRunsStartsWhenItEnds) {
    BluetoothLink& link = StoppedHalfway();
    ASSERT_TRUE(link.Scan()) << "the radio still runs the stopped one";
    EXPECT_FALSE(link.Scan()) << "a second, as for any scan under way";
    EXPECT_EQ(link.StatusLine(), "(no device): scanning");
    Run(1.0);
    EXPECT_TRUE(Events().empty()) << "the stopped scan's end at 1 s is not this one's";
    Run(0.9);
    ASSERT_EQ(Events().size(), 1u) << "the new scan ran from 1 s to 2 s";
    EXPECT_NE(Events()[0], "scan 0");
}

TEST_F(StopScan, StoppedAgainBeforeItStartsNothingIsRaised) {
    BluetoothLink& link = StoppedHalfway();
    ASSERT_TRUE(link.Scan());
    link.StopScan();
    Run(3.0);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(link.Scan()) << "the radio is free again";
}

TEST_F(StopScan, AWaitingScanTheRadioCannotStartEndsEmpty) {
    BluetoothLink& link = StoppedHalfway();
    ASSERT_TRUE(link.Scan());
    // The adapter goes off (ending the radio's scan) before the waiting one can start.
    Sim().SetEnabled(false);
    ASSERT_TRUE(RunUntil([&] { return !Events().empty(); }, 2.0));
    EXPECT_EQ(Events(), std::vector<std::string>{"scan 0"});
}

}  // namespace
}  // namespace Tarnivo
