// SampleEscape: the keys every sample scene shares. Escape (or Pause/Break) going down goes back
// to the scene picker when the sample was opened from it, and quits the program otherwise. On a
// web page's Bluetooth (the radio "web") it also shows the scene's notice while the sample is in
// classic mode: the browser has no classic serial links (RFCOMM), so those samples reach nothing.
// Depends on the engine and the Bluetooth package.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class SampleEscape : public Cloneable<SampleEscape, Behaviour> {
  public:
    // The picker's scene name.
    static constexpr const char* kPickerScene = "Scenes";
    // Set by the picker before it opens a sample; a sample opened any other way quits on Escape.
    static inline bool openedFromPicker = false;

    // Shown while the radio is the browser's and the package is not in Low-Energy mode; may be
    // null.
    GameObject* webSerialNotice = nullptr;
    static constexpr const char* kWebSerialNotice =
        "This sample talks classic Bluetooth serial (RFCOMM), which browsers do not offer: on this "
        "page it reaches no board. Open the page with ?radio=sim for the virtual boards.";

    void Update() override;
};

}  // namespace Tarnivo
