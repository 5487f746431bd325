/*
 * Turns the camera through hold buttons, single presses and arrow keys and checks its yaw against
 * the number of frames. AddHold builds a button in the running scene, the pointer helpers press
 * and release it, and Step lets the held action turn the camera each frame. The log is compared
 * too, as it records each frame the action ran.
 */
#include "game/ButtonHoldAction.h"
#include "game/RideFixture.h"
#include "platform/log/Log.h"

namespace Tarnivo::Testing {
namespace {

class Steering : public RideFixture {
  protected:
    ButtonHoldAction& AddHold(const char* name, bool right) {
        Scene& s = *engine_->activeScene();
        GameObject& go = s.CreateGameObject(name);
        auto& hold = go.AddComponent<ButtonHoldAction>();
        // Set before the first frame, because the start that wires the button runs in the Step
        // below.
        hold.myButton = &go.AddComponent<Button>();
        hold.gameController = gc_;
        hold.isRightButton = right;
        Step();  // its start wires the button
        return hold;
    }
    float Yaw() { return camera_->transform().eulerAngles().y; }
    static std::vector<std::string> Texts(const std::vector<LogCapture::Line>& lines) {
        std::vector<std::string> out;
        for (auto& l : lines) {
            // Lines of other levels are dropped so they cannot disturb the expected order and
            // count.
            if (l.level == LogLevel::Info) out.push_back(l.text);
        }
        return out;
    }
};

TEST_F(Steering, HoldingTheRightButtonForASecondTurnsTheCameraSixtyDegrees) {
    Start(false);
    auto& hold = AddHold("rightButton", true);
    LogCapture log;
    ASSERT_TRUE(PointerDownOn(hold.gameObject()));
    EXPECT_TRUE(hold.isHolding);
    Step(60);
    EXPECT_NEAR(Yaw(), 60.0f, 1e-2);
    ASSERT_TRUE(PointerUpOn(hold.gameObject()));
    Step(10);
    EXPECT_NEAR(Yaw(), 60.0f, 1e-2);
    const auto texts = Texts(log.Lines());
    // One line for the press, 60 for the held frames and one for the release; the ten frames
    // afterwards add none.
    ASSERT_EQ(texts.size(), 62u);
    EXPECT_EQ(texts.front(), ButtonHoldAction::kDownText);
    EXPECT_EQ(texts[1], "מבצע את הפעולה...");
    EXPECT_EQ(texts.back(), "לחץ ממושך הופסק");
    EXPECT_EQ(std::string(ButtonHoldAction::kDownText), "לחץ ממושך התחיל");
}

TEST_F(Steering, LeftButtonTurnsLeftAndHalvesOnceDegreeIsOne) {
    Start(false);
    auto& hold = AddHold("leftButton", false);
    PointerDownOn(hold.gameObject());
    Step(30);
    // Yaw reads back in the range 0 to 360, so a turn of -30 shows as 330.
    EXPECT_NEAR(Yaw(), 330.0f, 1e-2);
    gc_->rotationInput();  // no arrow held
    EXPECT_EQ(gc_->degree, 1.0f);
    // At half a degree per frame, 30 frames turn 15 more: 330 - 15 is 315.
    Step(30);
    EXPECT_NEAR(Yaw(), 315.0f, 1e-2);
}

TEST_F(Steering, PointerUpWithoutDownOnlyLogsTheStop) {
    Start(false);
    auto& hold = AddHold("rightButton", true);
    LogCapture log;
    PointerUpOn(hold.gameObject());
    Step(5);
    EXPECT_FALSE(hold.isHolding);
    EXPECT_EQ(Texts(log.Lines()), (std::vector<std::string>{"לחץ ממושך הופסק"}));
    EXPECT_NEAR(Yaw(), 0.0f, 1e-4);
}

TEST_F(Steering, AClickLogsTheSimplePressAfterTheHold) {
    Start(false);
    auto& hold = AddHold("rightButton", true);
    LogCapture log;
    // No frame passes between press and release, so no line of the held action appears.
    ClickOn(hold.gameObject());
    EXPECT_FALSE(hold.isHolding);
    EXPECT_EQ(Texts(log.Lines()),
              (std::vector<std::string>{"לחץ ממושך התחיל", "לחץ ממושך הופסק", "לחיצה פשוטה"}));
}

TEST_F(Steering, KeyboardSteeringTurnsMovesAndSetsSpeedFive) {
    Start(false);
    gc_->speed = 9;
    input_.Hold(Key::RightArrow);
    Step();
    gc_->rotationInput();
    EXPECT_EQ(gc_->degree, 2.0f);
    EXPECT_EQ(gc_->speed, 5.0f);
    EXPECT_NEAR(Yaw(), 1.0f, 1e-3);  // 2 * 30 / 60

    input_.Hold(Key::RightArrow, false);
    input_.Hold(Key::UpArrow);
    // The right arrow left the camera turned by one degree; without this reset the rider would not
    // move straight along z.
    camera_->transform().SetRotation(Quaternion::identity());
    player_->transform().SetPosition({0, 0, 0});
    Step();
    gc_->rotationInput();
    EXPECT_EQ(gc_->degree, 1.0f);
    EXPECT_TRUE(ApproxEqual(RiderPos(), Vector3{0, 0, 5.0f / 60.0f}));
}

TEST_F(Steering, SingleButtonPressesTurnOneFrameWorth) {
    Start(false);
    Step();
    gc_->RightButton();
    EXPECT_NEAR(Yaw(), 1.0f, 1e-3);
    gc_->LeftButton();
    gc_->LeftButton();
    // 1 - 2 is -1, read back as 359.
    EXPECT_NEAR(Yaw(), 359.0f, 1e-3);
}

}  // namespace
}  // namespace Tarnivo::Testing
