/*
 * Turns button events into a held flag that Update polls, so turning lasts as long as the press.
 * The listeners capture this component, which must therefore outlive the button's use of them.
 */
#include "game/ButtonHoldAction.h"

#include "game/GameController.h"
#include "platform/log/Log.h"

namespace Tarnivo {

void ButtonHoldAction::Start() {
    if (!myButton) return;
    myButton->onClick.Add([this] { OnClick(); });
    auto& trigger = myButton->gameObject().AddComponent<EventTrigger>();
    EventTrigger::Entry down{EventTriggerType::PointerDown,
                             [this](const PointerEventData&) { OnPointerDown(); }};
    EventTrigger::Entry up{EventTriggerType::PointerUp,
                           [this](const PointerEventData&) { OnPointerUp(); }};
    trigger.triggers.push_back(std::move(down));
    trigger.triggers.push_back(std::move(up));
}

void ButtonHoldAction::Update() {
    if (isHolding) DoAction();
}

void ButtonHoldAction::OnClick() {
    Log::Info(kClickText);
}

void ButtonHoldAction::OnPointerDown() {
    isHolding = true;
    Log::Info(kDownText);
}

void ButtonHoldAction::OnPointerUp() {
    isHolding = false;
    Log::Info(kUpText);
}

void ButtonHoldAction::DoAction() {
    Log::Info(kActionText);
    // A direct call without a hold logs but turns nothing.
    if (!isHolding || !gameController) return;
    const float dt = engine().time().deltaTime();
    // Scaling by frame time keeps the rate even: a 0.02 s frame passes 0.6 or -0.6.
    gameController->cameraRotate(dt * (isRightButton ? 30.0f : -30.0f));
}

}  // namespace Tarnivo
