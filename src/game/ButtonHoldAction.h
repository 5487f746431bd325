// ButtonHoldAction: turns the riding camera every frame while its on-screen steering button is
// held (pointer down until pointer up), left or right. Depends on the retained UI toolkit and
// GameController::cameraRotate; it adds its pointer entries at start and never moves the rider
// itself.
#pragma once

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class GameController;

class ButtonHoldAction : public Cloneable<ButtonHoldAction, Behaviour> {
  public:
    // Scene references, both required.
    Button* myButton = nullptr;
    GameController* gameController = nullptr;
    bool isHolding = false;      // the pointer is down on the button
    bool isRightButton = false;  // right turn when true, left turn otherwise

    // Logs a simple press.
    void OnClick();
    // Starts and stops the hold (each also logs).
    void OnPointerDown();
    void OnPointerUp();
    // Logs, then turns the camera by one frame's worth (30 degrees per second times degree).
    void DoAction();

    // Adds OnClick to the button's click listeners and pointer-down / pointer-up entries to an
    // EventTrigger added to the button's object.
    void Start() override;
    void Update() override;

    static constexpr const char* kClickText = "לחיצה פשוטה";
    static constexpr const char* kDownText = "לחץ ממושך התחיל";
    static constexpr const char* kUpText = "לחץ ממושך הופסק";
    static constexpr const char* kActionText = "מבצע את הפעולה...";
};

}  // namespace Tarnivo
