// The scene "LedOnOff": the "HC-05" board in front of a camera; the console field, the link's own
// GUI and the Connect, Disconnect, Turn On and Turn Off buttons come from the behaviour. The
// renderer's fixed sun lights it.
#include "platform/media/Renderer.h"
#include "samples/LedOnOff.h"
#include "samples/SampleEscape.h"

namespace Tarnivo {

namespace {

void BuildLedOnOff(Scene& s) {
    GameObject& camera = s.CreateGameObject("Main Camera");
    camera.transform().SetPosition({0, 0, -9});
    camera.AddComponent<Camera>().background = Color{0.12f, 0.14f, 0.18f};

    GameObject& board = s.CreateGameObject("board");
    board.transform().SetLocalScale({4, 2.4f, 0.2f});
    board.AddComponent<MeshRenderer>().material.color = Color{0.1f, 0.4f, 0.22f};
    GameObject& module = s.CreateGameObject("module");
    module.transform().SetPosition({-1.1f, 0.3f, -0.15f});
    module.transform().SetLocalScale({1.2f, 0.6f, 0.1f});
    module.AddComponent<MeshRenderer>().material.color = Color{0.15f, 0.3f, 0.75f};

    s.CreateGameObject("LedOnOff").AddComponent<LedOnOff>();
    s.CreateGameObject("SampleEscape").AddComponent<SampleEscape>();
}

}  // namespace

TARNIVO_SCENE("LedOnOff", "A console for the HC-05 LED board: scan, connect, switch the LED",
              BuildLedOnOff);

}  // namespace Tarnivo
