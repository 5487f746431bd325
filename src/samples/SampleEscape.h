// SampleEscape: the keys every sample scene shares. Escape (or Pause/Break) going down goes back
// to the scene picker when the sample was opened from it, and quits the program otherwise.
// Depends on the engine only.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class SampleEscape : public Cloneable<SampleEscape, Behaviour> {
  public:
    // The picker's scene name.
    static constexpr const char* kPickerScene = "Scenes";
    // Set by the picker before it opens a sample; a sample opened any other way quits on Escape.
    static inline bool openedFromPicker = false;

    void Update() override;
};

}  // namespace Tarnivo
