// The scene "Game": the trainer link, the ride bridge and the menu objects the bridge drives, each
// object named after the field that references it.
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "trainer/BikeManager.h"

namespace Tarnivo {

namespace {

Text& AddLabel(Scene& s, const char* name, Rect rect, const char* text, int size) {
    auto& label = s.CreateGameObject(name).AddComponent<Text>();
    label.text = text;
    label.fontSize = size;
    label.layout.rect = rect;
    return label;
}

GameObject& AddButton(Scene& s, const char* name, Rect rect, const char* caption, Color face) {
    GameObject& go = s.CreateGameObject(name);
    go.AddComponent<Button>().layout.rect = rect;
    auto& image = go.AddComponent<Image>();
    image.color = face;
    image.layout.rect = rect;
    auto& text = go.AddComponent<Text>();
    text.text = caption;
    text.layout.rect = rect;
    return go;
}

void BuildGame(Scene& s) {
    Text& menuText = AddLabel(s, "menuText", {440, 40, 400, 50}, "", 32);
    Text& speedText = AddLabel(s, "speedText", {40, 660, 300, 40}, "", 24);
    GameObject& connect =
        AddButton(s, "ConnectButtonObject", {540, 300, 200, 70}, "Connect", Color{0.2f, 0.45f, 0.9f});
    GameObject& disconnect =
        AddButton(s, "DisconnectButton", {540, 600, 200, 60}, "Disconnect", Color{0.5f, 0.5f, 0.55f});
    GameObject& play = AddButton(s, "playButton", {540, 400, 200, 90}, "Play", Color{0.1f, 0.7f, 0.3f});

    // Shown while the trainer vibrates, and while it does not.
    GameObject& playBridge = s.CreateGameObject("PlayBridge");
    playBridge.AddComponent<Image>().color = Color{1.0f, 0.6f, 0.1f};
    playBridge.GetComponent<Image>()->layout.rect = {1180, 20, 80, 80};
    playBridge.SetActive(false);
    GameObject& playGameA = s.CreateGameObject("playGameA");
    playGameA.AddComponent<Image>().color = Color{0.3f, 0.3f, 0.3f};
    playGameA.GetComponent<Image>()->layout.rect = {1180, 20, 80, 80};

    auto& bridge = s.CreateGameObject("BikeManager").AddComponent<BikeManager>();
    bridge.ConnectButtonObject = &connect;
    bridge.playButton = &play;
    bridge.PlayBridge = &playBridge;
    bridge.playGameA = &playGameA;
    bridge.menuText = &menuText;
    bridge.speedText = &speedText;
    connect.GetComponent<Button>()->onClick.Add([&bridge] { bridge.Connect(); });
    disconnect.GetComponent<Button>()->onClick.Add([&bridge] { bridge.Disconnect(); });
}

}  // namespace

TARNIVO_SCENE("Game", "The riding game on the trainer", BuildGame);

}  // namespace Tarnivo
