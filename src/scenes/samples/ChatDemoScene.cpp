// The scene "ChatDemo": the scan-and-chat console Demo, the twin of ScanAndConnect that leaves the
// package's event delivery as it finds it, in front of an empty camera view. The renderer's fixed
// sun is the scene's light.
#include "platform/media/Renderer.h"
#include "samples/Demo.h"
#include "samples/SampleEscape.h"

namespace Tarnivo {

namespace {

void BuildChatDemo(Scene& s) {
    GameObject& camera = s.CreateGameObject("Main Camera");
    camera.transform().SetPosition({0, 0, -9});
    camera.AddComponent<Camera>().background = Color{0.12f, 0.14f, 0.18f};

    s.CreateGameObject("Demo").AddComponent<Demo>();
    s.CreateGameObject("SampleEscape").AddComponent<SampleEscape>();
}

}  // namespace

TARNIVO_SCENE("ChatDemo",
              "Scan for Low-Energy devices, connect to one and chat in lines (events on the main "
              "thread)",
              BuildChatDemo);

}  // namespace Tarnivo
