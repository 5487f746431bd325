// A gamepad driving the Game scene in a real window on SDL's offscreen driver: controllers made
// with SDL's virtual joystick API, plugged in before and while the game runs, their stick, trigger
// and buttons set through SDL and read back by the window's input as a player's would be.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/VirtualPedals.h"
#include "game/GameController.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/input/Attitude.h"
#include "platform/log/Log.h"
#include "platform/render/OffscreenWindow.h"
#include "platform/render/SdlGamepads.h"
#include "platform/render/SdlInput.h"
#include "platform/scene/Engine.h"
#include "trainer/BikeManager.h"

namespace Tarnivo {
namespace {

constexpr const char* kPadName = "Tarnivo test pad";

// One virtual game controller, plugged in while it lives.
class VirtualPad {
  public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = kPadName;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
        // A trigger at rest reads the bottom of a joystick axis.
        Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
        Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
    }
    ~VirtualPad() { Unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void Axis(SDL_GameControllerAxis axis, Sint16 value) {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick_, axis, value), 0) << SDL_GetError();
    }
    // The right trigger pressed to `depth` (0 to 1) of its travel.
    void Trigger(float depth) {
        Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
             Sint16(SDL_JOYSTICK_AXIS_MIN +
                    depth * (SDL_JOYSTICK_AXIS_MAX - SDL_JOYSTICK_AXIS_MIN)));
    }
    void Button(SDL_GameControllerButton button, bool down) {
        ASSERT_EQ(
            SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED), 0)
            << SDL_GetError();
    }
    void Unplug() {
        if (!joystick_) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                EXPECT_EQ(SDL_JoystickDetachVirtual(i), 0) << SDL_GetError();
                return;
            }
        }
        ADD_FAILURE() << "the virtual controller was gone before it was unplugged";
    }

  private:
    SDL_Joystick* joystick_ = nullptr;
};

class GamepadTest : public Testing::OffscreenWindowTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        pad_.reset();
        OffscreenWindowTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void Open() { OpenWindow("Game", "gamepad"); }
    Engine& engine() { return game_->engine(); }
    SdlInput& input() { return game_->input(); }
    float Roll() { return input().phone().roll(); }

    std::unique_ptr<VirtualPad> pad_;
};

TEST_F(GamepadTest, AControllerPluggedInWhileRunningIsTakenUpAndOneUnpluggedIsDropped) {
    LogCapture log;
    Open();
    Frames(2);
    EXPECT_EQ(input().gamepads().count(), 0u);

    pad_ = std::make_unique<VirtualPad>();
    Frames(2);
    EXPECT_EQ(input().gamepads().count(), 1u);
    EXPECT_TRUE(log.Contains(std::string("Gamepad connected: ") + kPadName));

    // Unplugged with A held: the controller goes, and its key with it.
    pad_->Button(SDL_CONTROLLER_BUTTON_A, true);
    Frames(2);
    EXPECT_TRUE(engine().input().GetKey(Key::Return));
    pad_->Unplug();
    Frames(2);
    EXPECT_EQ(input().gamepads().count(), 0u);
    EXPECT_FALSE(engine().input().GetKey(Key::Return));
    EXPECT_TRUE(log.Contains(std::string("Gamepad removed: ") + kPadName));

    // Plugged in again: taken up again, one line each time.
    pad_ = std::make_unique<VirtualPad>();
    Frames(2);
    EXPECT_EQ(input().gamepads().count(), 1u);
    int connected = 0;
    for (const auto& line : log.Lines()) {
        if (line.text.starts_with("Gamepad connected")) ++connected;
    }
    EXPECT_EQ(connected, 2);
}

// Plugged in before the game starts; the stick tilts the phone the game reads, through the same
// attitude as the keys, and a stick resting a little off centre leaves it upright.
TEST_F(GamepadTest, TheStickTiltsThePhoneAndRestsUprightInItsDeadZone) {
    pad_ = std::make_unique<VirtualPad>();
    Open();
    Frames(2);
    ASSERT_EQ(input().gamepads().count(), 1u);

    pad_->Axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);  // half way right
    Frames(2);
    const float half = ApplyDeadZone(16384 / 32767.0f, SdlGamepads::kStickDeadZone);
    EXPECT_NEAR(Roll(), half * VirtualPhone::kMaxRollDegrees, 0.01f);
    EXPECT_GT(Roll(), 0.25f * VirtualPhone::kMaxRollDegrees);
    EXPECT_TRUE(ApproxEqual(engine().input().gyro().attitude(), AttitudeFromRoll(Roll())));

    pad_->Axis(SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MIN);  // full left
    Frames(2);
    EXPECT_EQ(Roll(), -VirtualPhone::kMaxRollDegrees);

    // Let go, it rests a little right of centre, inside the dead zone: upright again, eased.
    pad_->Axis(SDL_CONTROLLER_AXIS_LEFTX, Sint16(0.8f * SdlGamepads::kStickDeadZone * 32767));
    Frames(1);
    EXPECT_LT(Roll(), -10.0f);
    Frames(30);
    EXPECT_EQ(Roll(), 0.0f);
    EXPECT_TRUE(ApproxEqual(engine().input().gyro().attitude(), kUprightAttitude));
}

TEST_F(GamepadTest, TheRightTriggerPedalsTheVirtualTrainerAsDeepAsItIsPressed) {
    Open();
    ASSERT_TRUE(game_->pedalled());
    pad_ = std::make_unique<VirtualPad>();
    Frames(60);
    EXPECT_EQ(game_->pedals().speed(), 0.0f);  // a released trigger does not pedal

    pad_->Trigger(1.0f);
    Frames(240);
    EXPECT_NEAR(game_->pedals().speed(), VirtualPedals::kTopSpeed, 1.0f);
    // What the virtual trainer reports to the game.
    EXPECT_EQ(SimWorld().Trainer().SpeedAt(engine().time().time()), game_->pedals().reported());

    // Half way down its travel, past the trigger's small dead zone.
    pad_->Trigger(0.5f);
    Frames(180);
    const float half = ApplyDeadZone(0.5f, SdlGamepads::kTriggerDeadZone);
    EXPECT_NEAR(game_->pedals().speed(), half * VirtualPedals::kTopSpeed, 0.5f);
    EXPECT_LT(game_->pedals().speed(), 0.55f * VirtualPedals::kTopSpeed);

    pad_->Trigger(0.0f);
    Frames(180);
    EXPECT_EQ(game_->pedals().speed(), 0.0f);
}

// A, B and Start are the game's Enter, Backspace and Escape: held while held, and a press
// released before the next frame still counts once. Then the game acts on them: A plays from the
// main menu, B goes back to it from the game-over page, Start quits.
TEST_F(GamepadTest, ABAndStartReachTheGameAsEnterBackspaceAndEscape) {
    pad_ = std::make_unique<VirtualPad>();
    Open();
    // Whether the object of this name is there and shown (looked up afresh: pages come and go).
    auto shown = [&](const char* name) {
        GameObject* go = engine().Find(name);
        return go && go->activeInHierarchy();
    };
    auto framesUntil = [&](auto ready, int limit) {
        for (int i = 0; i < limit && !ready(); ++i) Frames(1);
        return ready();
    };
    // Wait for the main menu, where the keys do something.
    ASSERT_TRUE(framesUntil([&] { return shown("playButton"); }, 900));
    Frames(45);

    // Backspace does nothing on the main menu: held and tapped, it reaches the game's input.
    pad_->Button(SDL_CONTROLLER_BUTTON_B, true);
    Frames(1);
    EXPECT_TRUE(engine().input().GetKeyDown(Key::Backspace));
    Frames(1);
    EXPECT_TRUE(engine().input().GetKey(Key::Backspace));
    pad_->Button(SDL_CONTROLLER_BUTTON_B, false);
    Frames(1);
    EXPECT_FALSE(engine().input().GetKey(Key::Backspace));
    pad_->Button(SDL_CONTROLLER_BUTTON_B, true);
    SDL_PumpEvents();
    pad_->Button(SDL_CONTROLLER_BUTTON_B, false);
    Frames(1);
    EXPECT_TRUE(engine().input().GetKeyDown(Key::Backspace));

    pad_->Button(SDL_CONTROLLER_BUTTON_A, true);
    Frames(2);
    pad_->Button(SDL_CONTROLLER_BUTTON_A, false);
    GameObject* run = engine().Find("game_m");
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(framesUntil([&] { return engine().Find("game_m")->activeSelf(); }, 10))
        << "A did not start the run";

    // The run ended with the in-game End button; B on the game-over page goes back to the menu.
    Frames(45);
    MouseAt(true, 720 * kW / 1280, 45 * kH / 720);
    Frames(1);
    MouseAt(false, 720 * kW / 1280, 45 * kH / 720);
    ASSERT_TRUE(framesUntil([&] { return shown("gameOverImage"); }, 10));
    Frames(90);
    pad_->Button(SDL_CONTROLLER_BUTTON_B, true);
    Frames(2);
    pad_->Button(SDL_CONTROLLER_BUTTON_B, false);
    EXPECT_TRUE(framesUntil([&] { return !shown("gameOverImage"); }, 120))
        << "B did not leave the game-over page";
    EXPECT_TRUE(framesUntil([&] { return shown("playButton"); }, 300));

    EXPECT_FALSE(engine().quitRequested());
    pad_->Button(SDL_CONTROLLER_BUTTON_START, true);
    Frames(2);
    pad_->Button(SDL_CONTROLLER_BUTTON_START, false);
    for (int i = 0; i < 120 && !game_->ended(); ++i) Frames(1);
    EXPECT_TRUE(engine().quitRequested());
}

TEST_F(GamepadTest, BackPausesAndResumesTheRunAndTheShouldersSetTheFrictionLevel) {
    pad_ = std::make_unique<VirtualPad>();
    Open();
    auto framesUntil = [&](auto ready, int limit) {
        for (int i = 0; i < limit && !ready(); ++i) Frames(1);
        return ready();
    };
    auto press = [&](SDL_GameControllerButton button) {
        pad_->Button(button, true);
        Frames(2);
        pad_->Button(button, false);
        Frames(2);
    };
    ASSERT_TRUE(framesUntil(
        [&] {
            GameObject* play = engine().Find("playButton");
            return play && play->activeInHierarchy();
        },
        900));
    Frames(45);
    press(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(
        framesUntil([&] { return GameController::gameC && GameController::gameC->game; }, 10));
    BikeManager* bridge = engine().Find("BikeManager")->GetComponent<BikeManager>();
    ASSERT_NE(bridge, nullptr);
    Frames(10);
    const int level = bridge->frictionLevel();

    press(SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_TRUE(GameController::gameC->paused);
    EXPECT_TRUE(engine().Find("pausedImage")->activeInHierarchy());
    press(SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_FALSE(GameController::gameC->paused);
    EXPECT_FALSE(engine().Find("pausedImage")->activeInHierarchy());

    press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(bridge->frictionLevel(), level + 1);
    press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_EQ(bridge->frictionLevel(), level + 1);
}

}  // namespace
}  // namespace Tarnivo
