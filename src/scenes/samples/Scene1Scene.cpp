// The scene "Scene1": the first half of the two-scene hand-over. It connects a link of its own
// to "HC-05", retrying until the board answers, then loads "Scene2" with the link still up.
#include "platform/media/Renderer.h"
#include "platform/ui/Widgets.h"
#include "samples/SampleEscape.h"
#include "samples/Scene1.h"

namespace Tarnivo {

namespace {

void BuildScene1(Scene& s) {
    GameObject& camera = s.CreateGameObject("camera");
    camera.transform().SetPositionAndRotation({0, 1.5f, -5}, Quaternion::Euler(12, 0, 0));
    camera.AddComponent<Camera>().background = Color{0.12f, 0.13f, 0.16f, 1};

    GameObject& board = s.CreateGameObject("board");
    board.transform().SetPositionAndRotation({0, 0.3f, 0}, Quaternion::Euler(0, 30, 0));
    board.transform().SetLocalScale({1.6f, 0.3f, 1.0f});
    auto& r = board.AddComponent<MeshRenderer>();
    r.shape = MeshShape::Box;
    r.material.color = Color{0.1f, 0.4f, 0.2f};
    // Amber while it waits for the board; Scene 2 shows it green.
    GameObject& lamp = s.CreateGameObject("lamp");
    lamp.transform().SetPosition({0, 0.7f, 0});
    lamp.transform().SetLocalScale({0.5f, 0.5f, 0.5f});
    auto& lampRenderer = lamp.AddComponent<MeshRenderer>();
    lampRenderer.shape = MeshShape::Sphere;
    lampRenderer.material.color = Color{0.95f, 0.65f, 0.1f};

    auto& title = s.CreateGameObject("title").AddComponent<Text>();
    title.text = "Scene 1: connecting to HC-05";
    title.fontSize = 40;
    title.layout.rect = {290, 40, 700, 60};
    auto& hint = s.CreateGameObject("hint").AddComponent<Text>();
    hint.text = "Retries until the board answers, then hands the link to Scene 2 (Escape leaves)";
    hint.fontSize = 24;
    hint.color = Color{0.75f, 0.78f, 0.85f};
    hint.layout.rect = {140, 100, 1000, 40};

    s.CreateGameObject("Scene1").AddComponent<Scene1>();
    s.CreateGameObject("SampleEscape").AddComponent<SampleEscape>();
}

}  // namespace

TARNIVO_SCENE("Scene1", "Hand-over, first scene: connects to HC-05 and passes the link on",
              BuildScene1);

}  // namespace Tarnivo
