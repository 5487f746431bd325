// The scene "ScanAndConnect": the scan-and-chat console on asynchronous delivery in front of an
// empty camera view; everything the user sees is the console's immediate-mode GUI. The
// renderer's fixed sun is the scene's light.
#include "samples/ScanAndConnect.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

void BuildScanAndConnect(Scene& s) {
    AddFrontCamera(s);

    s.CreateGameObject("ScanAndConnect").AddComponent<ScanAndConnect>();
    AddTitleAndHintOverControls(
        s, "Scan and connect",
        "Scan, connect to a device and chat; events on the radio's thread (Escape leaves)");
    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("ScanAndConnect",
              "Scan for Low-Energy devices, connect to one and chat in lines (asynchronous events)",
              BuildScanAndConnect);

}  // namespace Tarnivo
