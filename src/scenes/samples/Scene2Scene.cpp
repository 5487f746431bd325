// The scene "Scene2": the second half of the two-scene hand-over. It listens on the link
// "Scene1" connected and goes back there when the link drops.
#include "platform/media/Renderer.h"
#include "platform/ui/Widgets.h"
#include "samples/SampleEscape.h"
#include "samples/Scene2.h"

namespace Tarnivo {

namespace {

void BuildScene2(Scene& s) {
    GameObject& camera = s.CreateGameObject("camera");
    camera.transform().SetPositionAndRotation({0, 1.5f, -5}, Quaternion::Euler(12, 0, 0));
    camera.AddComponent<Camera>().background = Color{0.12f, 0.13f, 0.16f, 1};

    GameObject& board = s.CreateGameObject("board");
    board.transform().SetPositionAndRotation({0, 0.3f, 0}, Quaternion::Euler(0, 30, 0));
    board.transform().SetLocalScale({1.6f, 0.3f, 1.0f});
    auto& r = board.AddComponent<MeshRenderer>();
    r.shape = MeshShape::Box;
    r.material.color = Color{0.1f, 0.4f, 0.2f};
    // Scene 2 has the link: a green light on the board says so.
    GameObject& lamp = s.CreateGameObject("lamp");
    lamp.transform().SetPosition({0, 0.7f, 0});
    lamp.transform().SetLocalScale({0.5f, 0.5f, 0.5f});
    auto& lampRenderer = lamp.AddComponent<MeshRenderer>();
    lampRenderer.shape = MeshShape::Sphere;
    lampRenderer.material.color = Color{0.2f, 0.9f, 0.3f};

    auto& title = s.CreateGameObject("title").AddComponent<Text>();
    title.text = "Scene 2: HC-05 connected";
    title.fontSize = 40;
    title.layout.rect = {290, 40, 700, 60};
    auto& hint = s.CreateGameObject("hint").AddComponent<Text>();
    hint.text = "Listens until the link drops, then goes back to Scene 1 (Escape leaves)";
    hint.fontSize = 24;
    hint.color = Color{0.75f, 0.78f, 0.85f};
    hint.layout.rect = {140, 100, 1000, 40};

    s.CreateGameObject("Scene2").AddComponent<Scene2>();
    s.CreateGameObject("SampleEscape").AddComponent<SampleEscape>();
}

}  // namespace

TARNIVO_SCENE("Scene2", "Hand-over, second scene: listens on Scene1's link until it drops",
              BuildScene2);

}  // namespace Tarnivo
