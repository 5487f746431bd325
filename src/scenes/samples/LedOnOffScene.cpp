// The scene "LedOnOff": the "HC-05" board in front of a camera; the console field, the link's own
// GUI and the Connect, Disconnect, Turn On and Turn Off buttons come from the behaviour. The
// renderer's fixed sun lights it.
#include "samples/LedOnOff.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

void BuildLedOnOff(Scene& s) {
    AddFrontCamera(s);

    AddMesh(s, "board", MeshShape::Box, {0, 0, 0}, {4, 2.4f, 0.2f}, Color{0.1f, 0.4f, 0.22f});
    AddMesh(s, "module", MeshShape::Box, {-1.1f, 0.3f, -0.15f}, {1.2f, 0.6f, 0.1f},
            Color{0.15f, 0.3f, 0.75f});

    s.CreateGameObject("LedOnOff").AddComponent<LedOnOff>();
    AddTitleAndHintOverControls(s, "LED on / off",
                                "HC-05: connect, then switch the board's LED (Escape leaves)");
    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("LedOnOff", "A console for the HC-05 LED board: scan, connect, switch the LED",
              BuildLedOnOff);

}  // namespace Tarnivo
