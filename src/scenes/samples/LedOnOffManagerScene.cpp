// The scene "LedOnOffManager": the "HC-05" board's LED as a sphere on a small circuit board, and
// the retained-toolkit buttons bound to the sample: Connect and Disconnect share one place (the
// sample shows one at a time), "LED on" sends "1" and "LED off" sends "0". Rectangles are in the
// 1280 x 720 reference screen.
#include "samples/LedOnOffManager.h"
#include "scenes/SceneUi.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

void BuildLedOnOffManager(Scene& s) {
    AddTableCamera(s, {0, 2.2f, -5.5f}, 18);

    AddMesh(s, "board", MeshShape::Box, {0, 0, 0}, {3.4f, 0.15f, 2.2f}, Color{0.1f, 0.4f, 0.2f});
    AddMesh(s, "ledBase", MeshShape::Cylinder, {0, 0.2f, 0}, {0.9f, 0.25f, 0.9f},
            Color{0.85f, 0.85f, 0.8f});
    // The LED starts off, the colour the board's "0" gives it.
    GameObject& led = AddMesh(s, "led", MeshShape::Sphere, {0, 0.85f, 0}, {1.1f, 1.1f, 1.1f},
                              LedOnOffManager::kOffColor);

    AddTitleAndHint(s, {390, 30, 500, 60}, "HC-05 LED", {240, 90, 800, 40},
                    "Connect, then switch the board's LED (Escape leaves)");

    const Color face{0.2f, 0.35f, 0.6f};
    GameObject& connectBtn =
        AddButton(s, "connectBtn", nullptr, {540, 600, 200, 70}, "Connect", face);
    GameObject& disconnectBtn = AddButton(s, "disconnectBtn", nullptr, {540, 600, 200, 70},
                                          "Disconnect", Color{0.55f, 0.25f, 0.2f});
    disconnectBtn.SetActive(false);
    GameObject& send1 = AddButton(s, "send1", nullptr, {300, 600, 200, 70}, "LED on", face);
    GameObject& send0 = AddButton(s, "send0", nullptr, {780, 600, 200, 70}, "LED off", face);

    GameObject& managerObject = s.CreateGameObject("LedOnOffManager");
    auto& manager = managerObject.AddComponent<LedOnOffManager>();
    manager.connectBtn = &connectBtn;
    manager.disconnectBtn = &disconnectBtn;
    manager.led = &led;
    connectBtn.GetComponent<Button>()->onClick.Add([&manager] { manager.Connect(); });
    disconnectBtn.GetComponent<Button>()->onClick.Add([&manager] { manager.Disconnect(); });
    send1.GetComponent<Button>()->onClick.Add([&manager] { manager.sendData("1"); });
    send0.GetComponent<Button>()->onClick.Add([&manager] { manager.sendData("0"); });

    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("LedOnOffManager",
              "Switch the HC-05 board's LED with Connect, LED on and LED off buttons",
              BuildLedOnOffManager);

}  // namespace Tarnivo
