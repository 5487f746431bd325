// The window's "Allow NAME?" prompt in a real SDL window on the offscreen driver: real mouse
// clicks on its three buttons answer one permission at a time, in request order, and an answer of
// "Deny and don't ask again" is never put to the person again.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/WindowRun.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/render/PermissionPrompt.h"
#include "platform/render/Window.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {
namespace {

constexpr int kW = 640, kH = 360;
const std::string kScan = "android.permission.BLUETOOTH_SCAN";
const std::string kAdvertise = "android.permission.BLUETOOTH_ADVERTISE";
const std::string kConnect = "android.permission.BLUETOOTH_CONNECT";

class PermissionPromptWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        BluetoothLink::ResetForTesting();
        prefs_ = (std::filesystem::temp_directory_path() /
                  ("tarnivo-prompt-prefs-" + std::to_string(::getpid()) + ".json"))
                     .string();
        RunOptions options;
        options.scene = "Scenes";  // nothing there asks for a permission by itself
        options.prefsPath = prefs_;
        options.trainer = "sim";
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
        std::filesystem::remove(prefs_);
    }

    Permissions& perms() { return game_->engine().permissions(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) game_->StepFrame();
    }
    // A press and release in the middle of a rectangle, a few frames apart as a hand makes it.
    void Click(const Rect& r) {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = SDL_GetWindowID(game_->window().sdl());
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = int(r.x + r.width / 2);
            e.button.y = int(r.y + r.height / 2);
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            Frames(2);
        }
        Frames(2);
    }
    PermissionCallbacks Recording() {
        PermissionCallbacks c;
        c.PermissionGranted = [this](const std::string& n) { answers_.push_back("granted " + n); };
        c.PermissionDenied = [this](const std::string& n) { answers_.push_back("denied " + n); };
        c.PermissionDeniedAndDontAskAgain = [this](const std::string& n) {
            answers_.push_back("forgood " + n);
        };
        return c;
    }
    std::string Asking() const {
        const PermissionQuestion* q = game_->engine().permissions().Question();
        return q ? q->name : "";
    }

    std::string prefs_;
    std::unique_ptr<GameWindow> game_;
    std::vector<std::string> answers_;
};

TEST_F(PermissionPromptWindow, ClicksAnswerOnePermissionAtATimeAndDenialForGoodSticks) {
    Frames(3);
    EXPECT_FALSE(perms().HasUserAuthorizedPermission(kScan)) << "a window asks before granting";
    perms().RequestUserPermissions({kScan, kAdvertise, kConnect}, Recording());
    Frames(3);
    EXPECT_EQ(Asking(), kScan);
    EXPECT_TRUE(answers_.empty());

    const PermissionPromptLayout l = LayOutPermissionPrompt(kW, kH);
    Click(l.allow);
    EXPECT_EQ(Asking(), kAdvertise);
    Click(l.deny);
    EXPECT_EQ(Asking(), kConnect);
    Click(l.denyForGood);
    EXPECT_EQ(Asking(), "");
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "denied " + kAdvertise,
                                                  "forgood " + kConnect}));

    answers_.clear();
    perms().RequestUserPermissions({kConnect, kScan, kAdvertise}, Recording());
    Frames(2);
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kConnect, "granted " + kScan}));
    EXPECT_EQ(Asking(), kAdvertise) << "a plain denial is asked again";
    Click(l.allow);
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kConnect, "granted " + kScan,
                                                  "granted " + kAdvertise}));
}

TEST(PermissionPromptLayout, FitsOnSmallAndLargeScreensWithTheButtonsStacked) {
    for (auto [w, h] : {std::pair{640, 360}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
        const PermissionPromptLayout l = LayOutPermissionPrompt(w, h);
        EXPECT_GE(l.panel.x, 0) << w;
        EXPECT_LE(l.panel.xMax(), float(w)) << w;
        EXPECT_GE(l.panel.y, 0) << w;
        EXPECT_LE(l.panel.yMax(), float(h)) << w;
        EXPECT_LT(l.title.yMax(), l.allow.y);
        EXPECT_LT(l.allow.yMax(), l.deny.y);
        EXPECT_LT(l.deny.yMax(), l.denyForGood.y);
        EXPECT_LE(l.denyForGood.yMax(), l.panel.yMax());
    }
}

}  // namespace
}  // namespace Tarnivo
