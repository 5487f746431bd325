// The scene "ChatDemo": the scan-and-chat console Demo, the twin of ScanAndConnect that leaves the
// package's event delivery as it finds it, in front of an empty camera view. The renderer's fixed
// sun is the scene's light.
#include "samples/Demo.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

void BuildChatDemo(Scene& s) {
    AddFrontCamera(s);

    s.CreateGameObject("Demo").AddComponent<Demo>();
    AddTitleAndHintOverControls(
        s, "Chat demo",
        "Scan, connect to a device and chat; events on the main thread (Escape leaves)");
    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("ChatDemo",
              "Scan for Low-Energy devices, connect to one and chat in lines (events on the main "
              "thread)",
              BuildChatDemo);

}  // namespace Tarnivo
