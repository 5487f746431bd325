// HeartRateReadout: the run view's heart rate, the strap's current bpm written to a label every
// frame ("--" while there is none: no strap, no contact, or no reading for a while). On an object
// of its own, so the label is right from the first frame its page shows it. Depends on
// HeartRateLink only.
#pragma once

#include <optional>
#include <string>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class HeartRateReadout : public Cloneable<HeartRateReadout, Behaviour> {
  public:
    Text* label = nullptr;

    // What the label shows: "72 bpm", or "--" without a rate.
    static std::string Format(std::optional<int> bpm);

    void Update() override;
};

}  // namespace Tarnivo
