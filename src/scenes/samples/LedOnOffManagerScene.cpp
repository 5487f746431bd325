// The scene "LedOnOffManager": the "HC-05" board's LED as a sphere on a small circuit board, and
// the retained-toolkit buttons bound to the sample: Connect and Disconnect share one place (the
// sample shows one at a time), "LED on" sends "1" and "LED off" sends "0". Rectangles are in the
// 1280 x 720 reference screen.
#include "platform/media/Renderer.h"
#include "platform/ui/Widgets.h"
#include "samples/LedOnOffManager.h"
#include "samples/SampleEscape.h"

namespace Tarnivo {

namespace {

GameObject& AddButton(Scene& s, const char* name, Rect rect, const char* caption, Color face) {
    GameObject& go = s.CreateGameObject(name);
    go.AddComponent<Button>().layout.rect = rect;
    auto& image = go.AddComponent<Image>();
    image.color = face;
    image.layout.rect = rect;
    auto& text = go.AddComponent<Text>();
    text.text = caption;
    text.fontSize = 30;
    text.layout.rect = rect;
    return go;
}

GameObject& AddShape(Scene& s, const char* name, MeshShape shape, Vector3 at, Vector3 size,
                     Color color) {
    GameObject& go = s.CreateGameObject(name);
    go.transform().SetPosition(at);
    go.transform().SetLocalScale(size);
    auto& r = go.AddComponent<MeshRenderer>();
    r.shape = shape;
    r.material.color = color;
    return go;
}

void BuildLedOnOffManager(Scene& s) {
    GameObject& camera = s.CreateGameObject("camera");
    camera.transform().SetPositionAndRotation({0, 2.2f, -5.5f}, Quaternion::Euler(18, 0, 0));
    camera.AddComponent<Camera>().background = Color{0.12f, 0.13f, 0.16f, 1};

    AddShape(s, "board", MeshShape::Box, {0, 0, 0}, {3.4f, 0.15f, 2.2f}, Color{0.1f, 0.4f, 0.2f});
    AddShape(s, "ledBase", MeshShape::Cylinder, {0, 0.2f, 0}, {0.9f, 0.25f, 0.9f},
             Color{0.85f, 0.85f, 0.8f});
    // The LED starts off, the colour the board's "0" gives it.
    GameObject& led = AddShape(s, "led", MeshShape::Sphere, {0, 0.85f, 0}, {1.1f, 1.1f, 1.1f},
                               LedOnOffManager::kOffColor);

    auto& title = s.CreateGameObject("title").AddComponent<Text>();
    title.text = "HC-05 LED";
    title.fontSize = 40;
    title.layout.rect = {390, 30, 500, 60};
    auto& hint = s.CreateGameObject("hint").AddComponent<Text>();
    hint.text = "Connect, then switch the board's LED (Escape leaves)";
    hint.fontSize = 24;
    hint.color = Color{0.75f, 0.78f, 0.85f};
    hint.layout.rect = {240, 90, 800, 40};

    const Color face{0.2f, 0.35f, 0.6f};
    GameObject& connectBtn = AddButton(s, "connectBtn", {540, 600, 200, 70}, "Connect", face);
    GameObject& disconnectBtn =
        AddButton(s, "disconnectBtn", {540, 600, 200, 70}, "Disconnect", Color{0.55f, 0.25f, 0.2f});
    disconnectBtn.SetActive(false);
    GameObject& send1 = AddButton(s, "send1", {300, 600, 200, 70}, "LED on", face);
    GameObject& send0 = AddButton(s, "send0", {780, 600, 200, 70}, "LED off", face);

    GameObject& managerObject = s.CreateGameObject("LedOnOffManager");
    auto& manager = managerObject.AddComponent<LedOnOffManager>();
    manager.connectBtn = &connectBtn;
    manager.disconnectBtn = &disconnectBtn;
    manager.led = &led;
    connectBtn.GetComponent<Button>()->onClick.Add([&manager] { manager.Connect(); });
    disconnectBtn.GetComponent<Button>()->onClick.Add([&manager] { manager.Disconnect(); });
    send1.GetComponent<Button>()->onClick.Add([&manager] { manager.sendData("1"); });
    send0.GetComponent<Button>()->onClick.Add([&manager] { manager.sendData("0"); });

    s.CreateGameObject("SampleEscape").AddComponent<SampleEscape>();
}

}  // namespace

TARNIVO_SCENE("LedOnOffManager",
              "Switch the HC-05 board's LED with Connect, LED on and LED off buttons",
              BuildLedOnOffManager);

}  // namespace Tarnivo
