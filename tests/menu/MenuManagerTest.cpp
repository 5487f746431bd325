/*
 * Exercises the menu pages of a running ride scene, from start-up through a run, game over, back
 * and replay to the loss of the scene. A test boots the scene with Start, changes state through
 * the game controller or a button click, then steps frames, because page fades advance frame by
 * frame. Labels, active flags and MenuPage::active are checked between those steps. Tests about
 * what gets stored can pass in a file store of their own that counts its saves.
 */
#include <filesystem>
#include <limits>

#include "game/RideFixture.h"

namespace Tarnivo::Testing {
namespace {

using MenuPage = MenuManager::MenuPage;

class Menus : public RideFixture {
  protected:
    // The base teardown goes first, so a save made during it still lands inside the directory that
    // is then removed. dir_ stays empty unless CountingStore ran.
    void TearDown() override {
        RideFixture::TearDown();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    // A store in a fresh temp file that counts its saves.
    std::unique_ptr<Prefs> CountingStore() {
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("tarnivo-menus-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted earlier run of the same test may have left, so the store starts
        // without a file.
        std::filesystem::remove_all(dir_);
        auto prefs = std::make_unique<Prefs>((dir_ / "prefs.json").string());
        // Counting only the Renamed step adds one per save, whatever other steps it reports. The
        // hook captures the fixture, which must therefore outlive the store's last save.
        prefs->SetSaveStepHookForTesting([this](Prefs::SaveStep step) {
            if (step == Prefs::SaveStep::Renamed) ++saves_;
        });
        return prefs;
    }
    Image& FaceOf(const char* button) { return *Obj(button).GetComponent<Image>(); }
    // Runs the frames of one page exit and the following entry.
    void FadeOver() { Step(81); }

    std::filesystem::path dir_;
    int saves_ = 0;
};

TEST_F(Menus, StartUpBuildsThreePagesAndEntersTheMainMenu) {
    Start(false);
    const auto& pages = MenuPage::Registered();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_STREQ(pages[0]->ClassName(), "MainMenu");
    EXPECT_STREQ(pages[1]->ClassName(), "GameUI");
    EXPECT_STREQ(pages[2]->ClassName(), "GameOver");
    EXPECT_EQ(MenuPage::active, menu_->mainmenu.get());
    EXPECT_TRUE(menu_->mainmenu->animate);
    EXPECT_TRUE(Active("logo"));
    // The start frame already stepped the entry once, and red faces turn white.
    EXPECT_EQ(FaceOf("play").color, (Color{1, 1, 1, 1.0f / 40}));
    EXPECT_EQ(menu_->logo->color, (Color{1, 1, 1, 1.0f / 40}));
    // The start frame did the first fortieth of the fade, so 39 more frames complete it.
    Step(39);
    EXPECT_TRUE(menu_->mainmenu->visible);
    EXPECT_FALSE(menu_->gameUI->animate);
}

TEST_F(Menus, ARunStartSwitchesToTheGameViewAndTheInGamePage) {
    Start(false);
    Step(40);
    DataSave::coins(4);
    gc_->restart = true;  // a resumed run keeps the stored coins
    gc_->GameStart();
    EXPECT_TRUE(Active("game_m"));
    EXPECT_FALSE(Active("menu_m"));
    EXPECT_FALSE(Active("menuSub"));
    EXPECT_FALSE(Active("menuCamera"));
    EXPECT_TRUE(Active("gameCamera"));
    EXPECT_EQ(Label("coins").text, "4");
    EXPECT_EQ(MenuPage::active, menu_->gameUI.get());
    // The first 40 frames are the main menu's exit, which ends by deactivating its elements; the
    // in-game page fades in over the next 40.
    Step(40);
    EXPECT_FALSE(FaceOf("play").gameObject().activeSelf());
    EXPECT_FALSE(Active("logo"));
    EXPECT_TRUE(menu_->gameUI->animate);
    Step(40);
    EXPECT_TRUE(menu_->gameUI->visible);
    EXPECT_FLOAT_EQ(Label("score").color.a, 1.0f);
}

TEST_F(Menus, DistanceLabelShowsWholeMetresEveryFrame) {
    Start(false);
    // Both scores would round up, to 124 and to 1, so the label has to cut the fraction off.
    gc_->score = 123.9;
    Step();
    EXPECT_EQ(Label("score").text, "123M");
    gc_->score = 0.99;
    Step();
    EXPECT_EQ(Label("score").text, "0M");
}

TEST_F(Menus, GameOverFillsTheLabelsAndRaisesTheBest) {
    Start(false);
    DataSave::best(100);
    // Keeps the frame stepped below from adding distance, since the stored best is compared
    // exactly with 250.7f.
    gc_->speedfilter = 0;
    gc_->GameStart();
    // Set after GameStart because only a resumed run is sure to keep the coins stored before it.
    DataSave::coins(6);
    gc_->score = 250.7;
    Step();
    gc_->GameOver();
    EXPECT_FALSE(Active("game_m"));
    EXPECT_TRUE(Active("menu_m"));
    EXPECT_TRUE(Active("menuSub"));
    EXPECT_TRUE(Active("menuCamera"));
    EXPECT_FALSE(Active("gameCamera"));
    EXPECT_EQ(MenuPage::active, menu_->gameover.get());
    EXPECT_EQ(Label("coins_over").text, "6");
    EXPECT_EQ(Label("meters").text, "250M");
    EXPECT_EQ(engine_->prefs().GetFloat("Best"), 250.7f);
    EXPECT_EQ(Label("bestmeters").text, "BEST: 250");
}

// A distance beyond what a record holds (a course's speedfilter of 1e39 once made one) shows
// as the most a record holds, and that is what is stored: never a negative label or an infinite
// best.
TEST_F(Menus, ADistanceBeyondTheLargestRecordShowsAndStoresTheLargest) {
    Start(false);
    DataSave::best(100);
    gc_->speedfilter = 0;
    gc_->GameStart();
    // All three values are finite or infinite doubles above the float range, so a plain conversion
    // would store infinity. The first pass raises the best from 100 to 1e9; the later ones must
    // leave it there.
    for (double score : {1e39, std::numeric_limits<double>::infinity(), 1e300}) {
        SCOPED_TRACE(score);
        gc_->score = score;
        Step();
        EXPECT_EQ(Label("score").text, "1000000000M");
        gc_->GameOver();
        EXPECT_EQ(Label("meters").text, "1000000000M");
        EXPECT_EQ(Label("bestmeters").text, "BEST: 1000000000");
        EXPECT_EQ(engine_->prefs().GetFloat("Best"), 1e9f);
    }
    gc_->score = std::numeric_limits<double>::quiet_NaN();
    Step();
    EXPECT_EQ(Label("score").text, "0M");
}

TEST_F(Menus, AnEqualDistanceLeavesTheBestUnwritten) {
    Start(false, CountingStore());
    DataSave::best(100);
    gc_->speedfilter = 0;
    gc_->GameStart();
    gc_->score = 100;
    Step();
    // Taken after the best and the run's start have done their saving, so the comparison covers
    // GameOver alone.
    const int before = saves_;
    gc_->GameOver();
    EXPECT_EQ(saves_, before);
    EXPECT_EQ(Label("bestmeters").text, "BEST: 100");
    EXPECT_EQ(Label("meters").text, "100M");
}

TEST_F(Menus, OnAFreshStoreTheFirstGameOverCreatesTheBest) {
    Start(false, CountingStore());
    ASSERT_FALSE(engine_->prefs().HasKey("Best"));
    gc_->GameStart();
    gc_->score = 0.5;
    gc_->GameOver();
    // The default of -1 tells a missing key from a stored value. The record keeps the fraction,
    // 0.5, while its label shows whole metres, 0.
    EXPECT_EQ(engine_->prefs().GetFloat("Best", -1), 0.5f);
    EXPECT_EQ(Label("bestmeters").text, "BEST: 0");
}

TEST_F(Menus, BackReturnsToTheMainMenuAndReactivatesTheLogoOnly) {
    Start(false);
    Step(40);
    ClickOn(Obj("play"));
    EXPECT_TRUE(gc_->game);
    EXPECT_FALSE(Active("finishImage"));
    FadeOver();
    ASSERT_FALSE(FaceOf("play").gameObject().activeSelf());
    gc_->GameOver();
    FadeOver();
    // Shown by hand so that the click on back has something to hide.
    gc_->finishImage->SetActive(true);
    ClickOn(Obj("back"));
    EXPECT_FALSE(Active("gameOverImage"));
    EXPECT_FALSE(Active("replayButtonOutGame"));
    EXPECT_FALSE(Active("finishImage"));
    EXPECT_TRUE(Active("menuterrain"));
    EXPECT_FALSE(section_->gameObject().activeSelf());
    EXPECT_FALSE(player_->activeSelf());
    EXPECT_EQ(MenuPage::active, menu_->mainmenu.get());
    Step(40);  // the game-over page's exit
    EXPECT_TRUE(Active("logo"));
    EXPECT_FALSE(FaceOf("play").gameObject().activeSelf());
    EXPECT_FALSE(Active("back"));  // the game-over page closed its elements
}

TEST_F(Menus, ReplayAndGameRestartResumeTheRun) {
    Start(false);
    gc_->GameStart();
    // Records the place where a resumed run puts the rider; both ways of resuming below must
    // return to it.
    gc_->GetPosition({1, 2, 3}, Quaternion::identity());
    gc_->score = 30;
    gc_->GameOver();
    FadeOver();
    gc_->finishImage->SetActive(true);
    ClickOn(Obj("replay"));
    EXPECT_TRUE(gc_->game);
    EXPECT_FALSE(gc_->restart);
    EXPECT_FALSE(Active("finishImage"));
    EXPECT_TRUE(Active("replayButtonInGame"));
    EXPECT_EQ(gc_->score, 30.0);
    EXPECT_EQ(RiderPos(), (Vector3{1, 2, 3}));

    gc_->GameOver();
    // Moves the rider away, so that finding it at 1, 2, 3 again proves GameRestart restored the
    // position.
    player_->transform().SetPosition({9, 9, 9});
    menu_->GameRestart();
    EXPECT_TRUE(gc_->game);
    EXPECT_EQ(gc_->score, 30.0);
    EXPECT_EQ(RiderPos(), (Vector3{1, 2, 3}));
}

TEST_F(Menus, GameOverPageHidesTheEndObjectsWhenBuiltAfterAFinish) {
    Start(false);
    gc_->endPoint = true;
    gc_->endButton->SetActive(true);
    gc_->gameOverImage->SetActive(true);
    // Start built its own game-over page before endPoint was set, so a second one is constructed
    // to run the constructor after a finish.
    MenuManager::GameOver page(*menu_);
    EXPECT_FALSE(Active("endButton"));
    EXPECT_FALSE(Active("gameOverImage"));
}

TEST_F(Menus, RegistriesAreClearedWhenTheSceneGoes) {
    Start(false);
    ASSERT_EQ(MenuManager::ui_mgr, menu_);
    // These statics point into the scene, so they have to be cleared with it or the next frame
    // would step pages that no longer exist.
    engine_->LoadSceneNow("Empty", [](Scene&) {});
    EXPECT_EQ(MenuManager::ui_mgr, nullptr);
    EXPECT_EQ(GameController::gameC, nullptr);
    EXPECT_TRUE(MenuPage::Registered().empty());
    EXPECT_EQ(MenuPage::active, nullptr);
    Step(3);  // nothing left to step
}

}  // namespace
}  // namespace Tarnivo::Testing
