/*
 * Checks the static `DataSave` accessors for best, coins and ads against the `Prefs` store held by
 * an `Engine`. The fixture builds a new engine for each test, and the calls under test reach its
 * store without being handed it. Tests that care about persistence first swap in a file-backed
 * store, then read the file through a second `Prefs`, so they compare what is on disk and not what
 * the engine holds in memory. The last two tests cover the link from a coins write to the menu
 * label.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>

#include "menu/DataSave.h"
#include "menu/MenuManager.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {
namespace {

class Records : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(1.0 / 60));
    }
    Prefs& prefs() { return engine_->prefs(); }
    // A store backed by a real file in a fresh temp folder; returns its path.
    std::string UseFileStore() {
        // Seed and test name together keep tests that run side by side out of each other's folder.
        // A seed can repeat between runs, so a leftover folder is removed before use.
        dir_ = std::filesystem::temp_directory_path() /
               ("tarnivo-records-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        const std::string path = (dir_ / "prefs.json").string();
        // Replaces the engine's store, so call this before any `DataSave` access whose result
        // should reach the file.
        engine_->SetPrefs(std::make_unique<Prefs>(path));
        return path;
    }
    void TearDown() override {
        // The engine, and the store it owns, goes before the folder that holds its file. `dir_` is
        // empty in tests that never asked for a file store.
        engine_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    // Reads the file back into a store of its own.
    static Prefs Reload(const std::string& path) {
        Prefs p(path);
        EXPECT_TRUE(p.Load());
        return p;
    }
    std::unique_ptr<Engine> engine_;
    std::filesystem::path dir_;
};

TEST_F(Records, FirstReadsCreateTheDefaultsAndSaveThem) {
    const std::string path = UseFileStore();
    EXPECT_EQ(DataSave::best(), 0.0);
    EXPECT_TRUE(DataSave::Ads());
    EXPECT_EQ(DataSave::coins(), 0);
    Prefs disk = Reload(path);
    EXPECT_TRUE(disk.HasKey("Best"));
    // The fallback of -1 differs from each default, so a key missing from the file can't pass for
    // a stored 0 or 1.
    EXPECT_EQ(disk.GetFloat("Best", -1), 0.0f);
    EXPECT_EQ(disk.GetInt("Ads", -1), 1);
    EXPECT_EQ(disk.GetInt("Coins", -1), 0);
}

TEST_F(Records, EveryWriteReachesTheFileAtOnce) {
    const std::string path = UseFileStore();
    DataSave::coins(7);
    EXPECT_EQ(Reload(path).GetInt("Coins"), 7);
    DataSave::best(12.25);
    EXPECT_EQ(Reload(path).GetFloat("Best"), 12.25f);
    DataSave::Ads(false);
    EXPECT_EQ(Reload(path).GetInt("Ads", -1), 0);
}

TEST_F(Records, AdsIsTrueOnlyForAStoredOne) {
    // 2 and -1 show that the test is for exactly 1, not for any nonzero value.
    for (auto [stored, reads] : {std::pair{1, true}, {0, false}, {2, false}, {-1, false}}) {
        prefs().SetInt("Ads", stored);
        EXPECT_EQ(DataSave::Ads(), reads) << stored;
    }
}

TEST_F(Records, BestIsNarrowedToAFloat) {
    DataSave::best(0.1);
    // 0.1 has no exact float form: widened back to double, 0.1f is about 0.1000000015, so it
    // equals the cast value and not 0.1.
    EXPECT_EQ(DataSave::best(), static_cast<double>(0.1f));
    EXPECT_NE(DataSave::best(), 0.1);
    DataSave::best(250.7);
    EXPECT_EQ(DataSave::best(), static_cast<double>(250.7f));
}

// A record no run could set would stand for good: read as none, it is replaced by the default,
// and the rest of the store stays.
TEST_F(Records, ABestNoRunCouldSetReadsAsNoRecord) {
    const std::string path = UseFileStore();
    const float inf = std::numeric_limits<float>::infinity();
    for (float stored : {inf, -inf, std::numeric_limits<float>::quiet_NaN(), -1.0f, 2e9f,
                         std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(stored);
        prefs().SetFloat("Best", stored);
        prefs().SetInt("Coins", 3);
        // This read is also what repairs the store: the 0 checked on disk below is there only
        // after it. Each pass therefore sets both keys again.
        EXPECT_EQ(DataSave::best(), 0.0);
        Prefs disk = Reload(path);
        EXPECT_EQ(disk.GetFloat("Best", -1), 0.0f);
        EXPECT_EQ(disk.GetInt("Coins", -1), 3);
    }
    // The largest value shown to be accepted, against 2e9 refused above. 1e9 is exact in a float,
    // so the comparison can be too.
    prefs().SetFloat("Best", 1e9f);
    EXPECT_EQ(DataSave::best(), 1e9);
}

TEST_F(Records, ABestBeyondWhatARecordHoldsIsStoredAsTheMost) {
    const std::string path = UseFileStore();
    // 1e39 is already past the float maximum of about 3.4e38, so a plain narrowing could not hold
    // any of these.
    for (double written : {1e39, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(written);
        DataSave::best(written);
        EXPECT_EQ(Reload(path).GetFloat("Best"), static_cast<float>(DataSave::kMostBest));
        EXPECT_EQ(DataSave::best(), DataSave::kMostBest);
    }
    DataSave::best(250.5);
    // Not a distance: the record stays as it was.
    DataSave::best(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(Reload(path).GetFloat("Best"), 250.5f);
    DataSave::best(-4);
    EXPECT_EQ(DataSave::best(), 0.0);
}

TEST_F(Records, CoinsWriteWithoutAMenuOnlyStores) {
    // `ui_mgr` is static and outlives a single test, so a menu left registered by another test
    // would make this one meaningless.
    ASSERT_EQ(MenuManager::ui_mgr, nullptr);
    DataSave::coins(-3);
    EXPECT_EQ(DataSave::coins(), -3);
    EXPECT_EQ(prefs().GetInt("Coins"), -3);
}

TEST_F(Records, CoinsWriteRefreshesTheRegisteredMenusLabel) {
    Text* label = nullptr;
    engine_->LoadSceneNow("Records", [&](Scene& s) {
        label = &s.CreateGameObject("coins").AddComponent<Text>();
        s.CreateGameObject("MenuManager").AddComponent<MenuManager>().coins = label;
    });
    ASSERT_NE(MenuManager::ui_mgr, nullptr);
    EXPECT_EQ(DataSave::coins(), 0);  // the default is written through the same path
    EXPECT_EQ(label->text, "0");
    DataSave::coins(5);
    EXPECT_EQ(label->text, "5");
    DataSave::coins(-12);
    EXPECT_EQ(label->text, "-12");
}

}  // namespace
}  // namespace Tarnivo
