// The scene "ScanAndConnect": the scan-and-chat console on asynchronous delivery in front of an
// empty camera view; everything the user sees is the console's immediate-mode GUI. The
// renderer's fixed sun is the scene's light.
#include "platform/media/Renderer.h"
#include "samples/SampleEscape.h"
#include "samples/ScanAndConnect.h"

namespace Tarnivo {

namespace {

void BuildScanAndConnect(Scene& s) {
    GameObject& camera = s.CreateGameObject("Main Camera");
    camera.transform().SetPosition({0, 0, -9});
    camera.AddComponent<Camera>().background = Color{0.12f, 0.14f, 0.18f};

    s.CreateGameObject("ScanAndConnect").AddComponent<ScanAndConnect>();
    s.CreateGameObject("SampleEscape").AddComponent<SampleEscape>();
}

}  // namespace

TARNIVO_SCENE("ScanAndConnect",
              "Scan for Low-Energy devices, connect to one and chat in lines (asynchronous events)",
              BuildScanAndConnect);

}  // namespace Tarnivo
