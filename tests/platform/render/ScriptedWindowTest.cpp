// A ride script played in a real window on SDL's offscreen driver: the script's keys steer, the
// window's do not, and the person watching can still quit with Escape or by closing the window.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/GameController.h"
#include "platform/render/OffscreenWindow.h"
#include "platform/render/SdlInput.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {
namespace {

class ScriptedWindowTest : public Testing::OffscreenWindowTest {
  protected:
    void SetUp() override {
        ride_ = (std::filesystem::temp_directory_path() /
                 ("tarnivo-window-ride-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json"))
                    .string();
        // Play at 1 s, D held from 2.5 s to 3.2 s on a steady trainer.
        std::ofstream(ride_) << R"({"input": {"click": [[1.0, "playButton"]],
                                              "keys": [[2.5, 3.2, "D"]]},
                                    "trainer": {"speed": [[0, 80]], "battery": [[0, 90]]}})";
        OpenWindow("Game", "scripted-window", {}, ride_);
    }
    void TearDown() override {
        OffscreenWindowTest::TearDown();
        std::filesystem::remove(ride_);
    }
    float Yaw() { return GameController::gameC->player->transform().eulerAngles().y; }
    std::string ride_;
};

TEST_F(ScriptedWindowTest, TheScriptsKeysSteerAndTheWindowsDoNot) {
    Frames(120);  // 2 s: the script has pressed play
    ASSERT_TRUE(GameController::gameC && GameController::gameC->game);
    // The window's A and a click on the menu are not the script's: the rider goes straight on.
    Key(true, SDL_SCANCODE_A);
    MouseAt(true, kW / 2, kH / 2);
    Frames(20);
    EXPECT_NEAR(Yaw(), 0.0f, 1e-3f);
    Key(false, SDL_SCANCODE_A);
    MouseAt(false, kW / 2, kH / 2);
    Frames(80);  // to 3.3 s: the script's D has turned the rider right
    EXPECT_GT(Yaw(), 1.0f);
    EXPECT_LT(Yaw(), 10.0f);
    EXPECT_FALSE(game_->engine().quitRequested());
}

TEST_F(ScriptedWindowTest, EscapeStillQuits) {
    Frames(30);
    Key(true, SDL_SCANCODE_ESCAPE);
    Frames(5);
    EXPECT_TRUE(game_->engine().quitRequested() || game_->ended());
}

TEST_F(ScriptedWindowTest, ClosingTheWindowStillQuits) {
    Frames(30);
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Frames(2);
    EXPECT_TRUE(game_->input().closed());
    EXPECT_TRUE(game_->engine().quitRequested() || game_->ended());
}

}  // namespace
}  // namespace Tarnivo
