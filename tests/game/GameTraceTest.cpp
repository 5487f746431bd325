/*
 * Checks the game's part of the trace: a writer observes the engine while frames run, and the last
 * JSON line of its file is compared with the fixture's state. `Attach` must follow `Start`, which
 * creates the engine, and at least one `Step` must come before `LastRow` so that there is a row to
 * parse.
 */
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "game/GameTrace.h"
#include "game/RideFixture.h"
#include "platform/trace/TraceWriter.h"

namespace Tarnivo::Testing {
namespace {

class Trace : public RideFixture {
  protected:
    // The observer is detached while both engine and writer still exist, since the engine holds
    // only a plain pointer to it. The writer is destroyed before its file is removed.
    void TearDown() override {
        if (trace_) engine_->RemoveObserver(trace_.get());
        trace_.reset();
        RideFixture::TearDown();
        std::filesystem::remove(path_);
    }
    void Attach() {
        // The running test's name is part of the path, so the tests of this fixture do not write
        // to the same file.
        path_ = (std::filesystem::temp_directory_path() /
                 (std::string("tarnivo-game-trace-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl"))
                    .string();
        trace_ = std::make_unique<TraceWriter>();
        std::string error;
        ASSERT_TRUE(trace_->Open(path_, error)) << error;
        AddGameTraceFields(*trace_);
        engine_->AddObserver(trace_.get());
    }
    nlohmann::json LastRow() {
        std::ifstream in(path_);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return nlohmann::json::parse(last);
    }
    std::unique_ptr<TraceWriter> trace_;
    std::string path_;
};

TEST_F(Trace, RowsCarryTheRunRecordsLabelsAndPages) {
    Start(false);
    Attach();
    gc_->GameStart();
    bridge_->deviceSpeed = 16;
    // Half a turn from upright, which gives a wheel value of 2, the end of its range.
    input_.attitude = kUprightAttitude * Quaternion::AngleAxis(-180, {0, 0, 1});
    Step(3);
    const auto row = LastRow();

    const auto& run = row.at("run");
    EXPECT_EQ(run.at("game"), true);
    EXPECT_EQ(run.at("restart"), false);
    EXPECT_EQ(run.at("endPoint"), false);
    EXPECT_EQ(run.at("btspeed"), 16);
    EXPECT_EQ(run.at("bspeedStarted"), true);
    EXPECT_NEAR(run.at("speed").get<double>(), 0.3, 1e-5);
    EXPECT_NEAR(run.at("score").get<double>(), 0.1, 1e-6);
    EXPECT_EQ(run.at("degree"), 2.0);
    EXPECT_NEAR(run.at("wheel").get<double>(), 2.0, 1e-4);  // before limiting
    const Vector3 pos = RiderPos();
    EXPECT_EQ(run.at("pos"), (nlohmann::json{pos.x, pos.y, pos.z}));
    EXPECT_EQ(run.at("euler").size(), 3u);

    EXPECT_TRUE(row.at("records").at("best").is_null());
    EXPECT_EQ(row.at("records").at("coins"), 0);
    EXPECT_FALSE(engine_->prefs().HasKey("Best"));  // reading the records wrote nothing

    // The label shows a whole number: a score of 0.1 reads as 0.
    EXPECT_EQ(row.at("labels").at("score"), "0M");
    EXPECT_EQ(row.at("labels").at("coins"), "0");

    const auto& menu = row.at("menu");
    EXPECT_EQ(menu.at("active"), "GameUI");
    ASSERT_EQ(menu.at("pages").size(), 3u);
    EXPECT_EQ(menu.at("pages")[0].at("name"), "MainMenu");
    EXPECT_EQ(menu.at("pages")[0].at("visible"), true);  // leaving
    EXPECT_EQ(menu.at("pages")[0].at("stage"), 3);
    EXPECT_EQ(menu.at("pages")[0].at("realstage"), 37);
    EXPECT_EQ(menu.at("pages")[0].at("animate"), true);
    EXPECT_EQ(menu.at("pages")[2].at("name"), "GameOver");
}

TEST_F(Trace, FieldsAreNullWithoutAControllerOrAMenu) {
    Start(false);
    Attach();
    // The observer belongs to the engine, not the scene, so rows go on after the change. The new
    // scene has no controller or menu, hence the nulls; the records do not depend on either and
    // are still written.
    engine_->LoadSceneNow("Empty", [](Scene&) {});
    Step();
    const auto row = LastRow();
    EXPECT_TRUE(row.at("run").is_null());
    EXPECT_TRUE(row.at("labels").is_null());
    EXPECT_TRUE(row.at("menu").is_null());
    EXPECT_EQ(row.at("records").at("coins"), 0);
}

}  // namespace
}  // namespace Tarnivo::Testing
