// SectionCaption: the name of the course section the rider has just entered, on the riding screen
// for a few seconds and then faded out. Shown for the section a run starts on when it starts (the
// controller's run flag turning on) and for each section the rider enters (EnterBiom). The section
// a run starts on is the one `sections` says (a resumed run's is its checkpoint's; it must step
// before this caption in a frame), else the controller's first. Depends on GameController::gameC
// and the label it is given.
#pragma once

#include <string>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class SectionFriction;

class SectionCaption : public Cloneable<SectionCaption, Behaviour> {
  public:
    Text* label = nullptr;
    const SectionFriction* sections = nullptr;
    float holdSeconds = 2.5f;  // at full strength
    float fadeSeconds = 1.0f;  // then fading to nothing

    // Puts `name` up from now.
    void Show(const std::string& name);
    void Update() override;

    // The caption's strength now: 1 while held, down to 0 at the end of the fade.
    float strength() const;

  private:
    float shownFor_ = -1;  // seconds since Show; negative: nothing shown
    bool wasRunning_ = false;
};

}  // namespace Tarnivo
