// The trainer's friction following the real course's sections, on the virtual box: each section's
// level reaches the box as the rider enters it, a run resumed at a checkpoint sets the level (and
// shows the name) of the section it resumes in (the checkpoint's, not the one entered last), a
// fresh run that of the first section, a box that returns after a drop gets the level of the
// section the rider is in, and quitting leaves level 0.
#include "game/Biom.h"
#include "game/SectionFriction.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "support/GameRide.h"

namespace Tarnivo::Testing {
namespace {

class CourseFriction : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ride_.ConnectAndSettle()); }
    // The friction texts the box was written since the last call.
    std::vector<std::string> FrictionWrites() {
        std::vector<std::string> texts;
        const auto& writes = SimWorld().Trainer().Writes();
        for (; seen_ < writes.size(); ++seen_) {
            if (writes[seen_].characteristic == TrainerBox::kFriction) {
                texts.push_back(writes[seen_].text);
            }
        }
        return texts;
    }
    // The section last entered (the caption's text goes with its fade).
    std::string Section() {
        const Biom* biom =
            ride_.engine().Find("SectionCaptions")->GetComponent<SectionFriction>()->section();
        return biom ? biom->name : std::string();
    }
    bool InSection(const std::string& name) {
        const GameObject* caption = ride_.engine().Find("sectionCaption");
        return caption && caption->GetComponent<Text>()->text == name;
    }
    void FallOff() {
        ride_.pilot().steering = false;
        ASSERT_TRUE(ride_.RunUntil([&] { return !ride_.controller().game; }, 60));
        ride_.pilot().steering = true;
        ride_.RunUntil([] { return false; }, 2);
    }
    GameRide ride_{kSteadyTrainer};
    std::size_t seen_ = 0;
};

TEST_F(CourseFriction, EachSectionsLevelReachesTheTrainerAsTheRiderEntersIt) {
    FrictionWrites();
    ride_.Click("playButton");
    ASSERT_TRUE(ride_.controller().game);
    ASSERT_TRUE(ride_.RunUntil([&] { return InSection("Home"); }, 300));
    EXPECT_EQ(FrictionWrites(), (std::vector<std::string>{"2", "6", "3", "2"}));

    ride_.Tap(Key::Escape);  // held: the game ends and the trainer rests
    ride_.RunUntil([] { return false; }, 0.1);
    EXPECT_EQ(FrictionWrites(), std::vector<std::string>{"0"});
}

TEST_F(CourseFriction, AResumedRunSetsItsSectionsLevelAndAFreshRunTheFirstSections) {
    ride_.Click("playButton");
    // Past the checkpoint on the hills (z 294; the section runs from z 242 to 551), then off the
    // road.
    ASSERT_TRUE(ride_.RunUntil(
        [&] { return ride_.controller().player->transform().position().z > 300; }, 300));
    ASSERT_TRUE(ride_.controller().respawnStored());
    FallOff();
    FrictionWrites();
    ride_.Click("replay");
    ASSERT_TRUE(ride_.controller().game);
    ride_.RunUntil([] { return false; }, 0.5);
    EXPECT_EQ(FrictionWrites(), std::vector<std::string>{"3"});
    EXPECT_TRUE(InSection("Hills"));  // the caption names where the run resumes

    FallOff();
    ride_.Click("back");  // to the menu, then a run from the start
    ride_.RunUntil([] { return false; }, 2);
    ride_.Click("playButton");
    ASSERT_TRUE(ride_.controller().game);
    ride_.RunUntil([] { return false; }, 0.5);
    EXPECT_EQ(FrictionWrites(), std::vector<std::string>{"2"});
}

// Past the checkpoint on the lakeside straight (z 60), into the climb, and off the road there: the
// resumed run starts at that checkpoint, on the lakeside, so the lakeside's level is set and the
// lakeside is the section the rider is in, not the climb entered last.
TEST_F(CourseFriction, ARunResumedAtACheckpointBeforeTheSectionLastEnteredSetsTheCheckpointsLevel) {
    ride_.Click("playButton");
    ASSERT_TRUE(ride_.RunUntil([&] { return Section() == "Lake climb"; }, 300));
    ASSERT_TRUE(ride_.controller().respawnStored());
    FallOff();
    ASSERT_EQ(Section(), "Lake climb");
    FrictionWrites();
    ride_.Click("replay");
    ASSERT_TRUE(ride_.controller().game);
    ride_.RunUntil([] { return false; }, 0.5);
    EXPECT_LT(ride_.controller().player->transform().position().z, 150);
    EXPECT_EQ(Section(), "Lakeside");
    EXPECT_TRUE(InSection("Lakeside"));
    EXPECT_EQ(FrictionWrites(), std::vector<std::string>{"2"});
}

// The box out of range for a moment on the climb: the level entered while it was away, and the
// climb's own level after a drop, reach it when it is connected again.
TEST_F(CourseFriction, ABoxThatComesBackGetsTheLevelOfTheSectionTheRiderIsIn) {
    auto now = [&] { return ride_.engine().time().time(); };
    auto awayBetween = [](double from, double to) {
        SimWorld().Trainer().Present().Set({{0, true}, {from, false}, {to, true}});
    };
    auto connected = [] { return BLEServices::Registered()->connectedOn; };
    // The section last entered (the caption's text goes with its fade).
    ride_.Click("playButton");
    ASSERT_TRUE(ride_.RunUntil([&] { return Section() == "Lake climb"; }, 300));
    FrictionWrites();

    // A moment away on the climb: the climb's level again on the new connection.
    awayBetween(now(), now() + 0.4);
    ASSERT_TRUE(ride_.RunUntil([&] { return !connected(); }, 5));
    ASSERT_TRUE(ride_.RunUntil(connected, 5));
    ride_.RunUntil([] { return false; }, 0.2);
    ASSERT_EQ(Section(), "Lake climb");
    EXPECT_EQ(FrictionWrites(), std::vector<std::string>{"6"});

    // Away while the rider rides into the next section: the level sent then never reached the
    // box, and is written when it returns.
    const double leftAt = now();
    awayBetween(leftAt, 1e9);
    ASSERT_TRUE(ride_.RunUntil([&] { return !connected(); }, 5));
    ASSERT_TRUE(ride_.RunUntil([&] { return Section() == "Hills"; }, 120));
    awayBetween(leftAt, now());
    ASSERT_TRUE(ride_.RunUntil(connected, 5));
    ride_.RunUntil([] { return false; }, 0.2);
    ASSERT_EQ(Section(), "Hills");
    EXPECT_EQ(FrictionWrites(), std::vector<std::string>{"3"});
}

}  // namespace
}  // namespace Tarnivo::Testing
