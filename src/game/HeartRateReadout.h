// HeartRateReadout: the run view's heart rate, the strap's current bpm written to a label every
// frame ("--" while there is none: no strap, no contact, no reading for a while, or one no heart
// beats at). On an object of its own, so the label is right from the first frame its page shows
// it. Depends on HeartRateLink and the rates a ride keeps.
#pragma once

#include <optional>
#include <string>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class HeartRateReadout : public Cloneable<HeartRateReadout, Behaviour> {
  public:
    Text* label = nullptr;

    // What the label shows: "72 bpm", or "--" without a rate or with one outside 20 to 250.
    static std::string Format(std::optional<int> bpm);

    void Update() override;
};

}  // namespace Tarnivo
