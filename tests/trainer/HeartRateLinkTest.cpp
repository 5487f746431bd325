// The heart-rate strap's link in the real Game scene, on the simulated radio beside the trainer's
// box: the virtual "HR Strap" found by its name, its rate followed, lost and found again, and the
// run view's readout; the rule that says which reading still counts.
#include <algorithm>

#include "platform/log/Log.h"
#include "trainer/HeartRateLink.h"
#include "trainer/TrainerFixture.h"

namespace Tarnivo::Testing {
namespace {

struct ReadingCase {
    const char* what;
    std::optional<HeartRateMeasurement> reading;
    double age;
    std::optional<int> bpm;
};

class CurrentReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(CurrentReading, CountsOnlyAFreshReadingThatDoesNotSayItLostContact) {
    EXPECT_EQ(HeartRateLink::CurrentBpm(GetParam().reading, GetParam().age), GetParam().bpm);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurrentReading,
    ::testing::Values(
        ReadingCase{"NoReading", std::nullopt, 0, std::nullopt},
        ReadingCase{"Detected", HeartRateMeasurement{72, SensorContact::Detected}, 0.5, 72},
        ReadingCase{"ContactNotSupported", HeartRateMeasurement{300, SensorContact::NotSupported},
                    1, 300},
        ReadingCase{"NotDetected", HeartRateMeasurement{72, SensorContact::NotDetected}, 0,
                    std::nullopt},
        ReadingCase{"FiveSecondsOld", HeartRateMeasurement{80, SensorContact::Detected}, 5.0, 80},
        ReadingCase{"Stale", HeartRateMeasurement{80, SensorContact::Detected}, 5.1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

class HeartRateFixture : public TrainerFixture {
  protected:
    void TearDown() override {
        HeartRateLink::SetStrapNames({});
        TrainerFixture::TearDown();
    }
    HeartRateLink& strap() { return HeartRateLink::Instance(); }
    // The run view's heart-rate label.
    std::string shown() {
        GameObject* go = engine_->Find("heartRate");
        return go && go->GetComponent<Text>() ? go->GetComponent<Text>()->text : "(no label)";
    }
    void RunTo(double t) { Run(t - engine_->time().time()); }
};

TEST_F(HeartRateFixture, WithoutAStrapThereIsNoRateAndTheTrainerRidesAsBefore) {
    // The phone offers Heart Rate too, but is no strap of the list.
    StartWithPeers("{}", "{}");
    RunTo(8);
    EXPECT_FALSE(strap().Connected());
    EXPECT_EQ(strap().Bpm(), std::nullopt);
    EXPECT_EQ(strap().StrapName(), "");
    EXPECT_EQ(shown(), "--");
    EXPECT_TRUE(link_->connectedOn);
    ASSERT_NE(strap().link(), nullptr);
    EXPECT_NE(strap().link(), link_->link());
    EXPECT_EQ(link_->link()->DeviceName(), "Elliptical");
}

TEST_F(HeartRateFixture, FollowsTheStrapsRateBesideTheTrainer) {
    StartWithPeers(R"({"speed": [[0, 40]]})", R"({"HR Strap": {"bpm": [[0, 68], [6.0, 142]]}})");
    ASSERT_TRUE(RunUntil([&] { return strap().Bpm().has_value(); }, 5));
    EXPECT_EQ(strap().StrapName(), "HR Strap");
    RunTo(5);
    EXPECT_EQ(strap().Bpm(), 68);
    EXPECT_EQ(shown(), "68 bpm");
    RunTo(8);
    EXPECT_EQ(strap().Bpm(), 142);
    EXPECT_EQ(shown(), "142 bpm");
    // The trainer's link is its own and goes on.
    EXPECT_TRUE(link_->connectedOn);
    EXPECT_EQ(link_->speedGetValue(), 40);
    EXPECT_EQ(link_->link()->DeviceName(), "Elliptical");
}

TEST_F(HeartRateFixture, AStrapThatDropsIsSearchedForAndConnectedAgain) {
    StartWithPeers("{}", R"({"HR Strap": {"present": [[0, true], [4.0, false], [8.0, true]],
                                           "bpm": 90}})");
    LogCapture log;
    RunTo(3.9);
    EXPECT_EQ(strap().Bpm(), 90);
    RunTo(4.5);
    EXPECT_FALSE(strap().Connected());
    EXPECT_EQ(strap().Bpm(), std::nullopt);
    EXPECT_EQ(shown(), "--");
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(
                  lines.begin(), lines.end(),
                  LogCapture::Line{LogLevel::Warning, "heart rate link: lost HR Strap, searching"}),
              1);
    RunTo(7.9);
    EXPECT_EQ(strap().Bpm(), std::nullopt);
    // Back in range: the next scan finds it, and a reading follows a second after connecting.
    ASSERT_TRUE(RunUntil([&] { return strap().Bpm() == 90; }, 4));
    EXPECT_TRUE(link_->connectedOn);
}

TEST_F(HeartRateFixture, TakesTheDevicesNamedInTheStrapList) {
    // The phone's measurement has no contact bits and counts as it is.
    HeartRateLink::SetStrapNames({"No Such Strap", "HUAWEI Y7 Prime 2018"});
    StartWithPeers("{}", R"({"HUAWEI Y7 Prime 2018": {"heart_rate": 150}})");
    ASSERT_TRUE(RunUntil([&] { return strap().Bpm().has_value(); }, 5));
    EXPECT_EQ(strap().StrapName(), "HUAWEI Y7 Prime 2018");
    EXPECT_EQ(strap().Bpm(), 150);
}

// The run view shows a rate only where a heart beats, 20 to 250 a minute: the phone's two-byte
// field can carry 62302.
TEST_F(HeartRateFixture, TheRunViewShowsOnlyARateAHeartBeatsAt) {
    HeartRateLink::SetStrapNames({"HUAWEI Y7 Prime 2018"});
    StartWithPeers("{}", R"({"HUAWEI Y7 Prime 2018": {"heart_rate": [[0, 62302], [6.0, 250],
                                                                     [9.0, 19], [12.0, 20]]}})");
    ASSERT_TRUE(RunUntil([&] { return strap().Bpm().has_value(); }, 5));
    RunTo(5.5);
    EXPECT_EQ(strap().Bpm(), 62302);
    EXPECT_EQ(shown(), "--");
    RunTo(8.5);
    EXPECT_EQ(shown(), "250 bpm");
    RunTo(11.5);
    EXPECT_EQ(strap().Bpm(), 19);
    EXPECT_EQ(shown(), "--");
    RunTo(14.5);
    EXPECT_EQ(shown(), "20 bpm");
}

TEST(HeartRateStrapNames, AnEmptyListRestoresTheDefaults) {
    EXPECT_EQ(HeartRateLink::StrapNames(), (std::vector<std::string>{"HR Strap"}));
    HeartRateLink::SetStrapNames({"Chest Belt"});
    EXPECT_EQ(HeartRateLink::StrapNames(), (std::vector<std::string>{"Chest Belt"}));
    HeartRateLink::SetStrapNames({});
    EXPECT_EQ(HeartRateLink::StrapNames(), HeartRateLink::DefaultStrapNames());
}

}  // namespace
}  // namespace Tarnivo::Testing
