// A real game window for the renderer's tests, on SDL's offscreen driver (Mesa's software
// renderer): half the reference screen, the virtual trainer, preferences in a scratch file of this
// process, a fixed 60 Hz clock, and real SDL mouse events through the window's input.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/WindowRun.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/render/Window.h"
#include "platform/scene/Engine.h"

namespace Tarnivo::Testing {

class OffscreenWindowTest : public ::testing::Test {
  protected:
    // Half the reference screen: every UI rectangle halves.
    static constexpr int kW = 640, kH = 360;

    // Opens the window on `scene`, with the course file at coursePath (empty: the shipped course)
    // and the ride script at ridePath (empty: none). The preferences file is named after
    // `prefsName` and this process, and starts out absent.
    void OpenWindow(const std::string& scene, const std::string& prefsName,
                    const std::string& coursePath = {}, const std::string& ridePath = {}) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        BluetoothLink::ResetForTesting();
        prefs_ = (std::filesystem::temp_directory_path() /
                  ("tarnivo-" + prefsName + "-prefs-" + std::to_string(::getpid()) + ".json"))
                     .string();
        std::filesystem::remove(prefs_);
        RunOptions options;
        options.scene = scene;
        options.prefsPath = prefs_;
        options.trainer = "sim";
        options.coursePath = coursePath;
        options.ridePath = ridePath;
        WindowOptions window;
        window.width = kW;
        window.height = kH;
        std::string error;
        game_ = GameWindow::Create(options, window, true, std::make_unique<FixedClock>(1.0 / 60),
                                   error);
        ASSERT_TRUE(game_) << error;
    }
    void TearDown() override {
        game_.reset();
        BluetoothLink::ResetForTesting();
        if (!prefs_.empty()) std::filesystem::remove(prefs_);
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) game_->StepFrame();
    }
    // A left press or release at a pixel of the window; `which` names the mouse (SDL's
    // SDL_TOUCH_MOUSEID for the one it makes of a touch screen's first finger).
    void MouseAt(bool down, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(game_->window().sdl());
        e.button.which = which;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // A key going down or up, as the window's keyboard sends it.
    void Key(bool down, SDL_Scancode code) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(game_->window().sdl());
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    std::string prefs_;
    std::unique_ptr<GameWindow> game_;
};

}  // namespace Tarnivo::Testing
