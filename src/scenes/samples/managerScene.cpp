// The scene "manager": a status sphere whose colour tells the state of the "HC-05" link, and the
// label `text` under it with the last message or the set-up error, in front of a camera; the
// link's own GUI and the Connect, Disconnect and Send text buttons come from the behaviour. The
// renderer's fixed sun lights it.
#include "platform/media/Renderer.h"
#include "platform/ui/Widgets.h"
#include "samples/SampleEscape.h"
#include "samples/manager.h"

namespace Tarnivo {

namespace {

void Buildmanager(Scene& s) {
    GameObject& camera = s.CreateGameObject("Main Camera");
    camera.transform().SetPosition({0, 0, -9});
    camera.AddComponent<Camera>().background = Color{0.12f, 0.14f, 0.18f};

    GameObject& sphere = s.CreateGameObject("sphere");
    sphere.transform().SetLocalScale({2, 2, 2});
    auto& look = sphere.AddComponent<MeshRenderer>();
    look.shape = MeshShape::Sphere;
    look.material.color = Color::white();

    // Below the sphere, in the 1280 x 720 reference screen.
    auto& label = s.CreateGameObject("text").AddComponent<Text>();
    label.fontSize = 26;
    label.layout.rect = Rect{240, 450, 800, 40};

    auto& sample = s.CreateGameObject("manager").AddComponent<manager>();
    sample.sphere = &sphere;
    sample.text = &label;

    s.CreateGameObject("SampleEscape").AddComponent<SampleEscape>();
}

}  // namespace

TARNIVO_SCENE("manager", "The HC-05 link's state on a status sphere, its last message on a label",
              Buildmanager);

}  // namespace Tarnivo
