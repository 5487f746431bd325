// The scene "manager": a status sphere whose colour tells the state of the "HC-05" link, and the
// label `text` under it with the last message or the set-up error, in front of a camera; the
// link's own GUI and the Connect, Disconnect and Send text buttons come from the behaviour. The
// renderer's fixed sun lights it.
#include "platform/ui/Widgets.h"
#include "samples/manager.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

void Buildmanager(Scene& s) {
    AddFrontCamera(s);

    GameObject& sphere =
        AddMesh(s, "sphere", MeshShape::Sphere, {0, 0, 0}, {2, 2, 2}, Color::white());

    // Below the sphere, in the 1280 x 720 reference screen.
    auto& label = s.CreateGameObject("text").AddComponent<Text>();
    label.fontSize = 26;
    label.layout.rect = Rect{240, 450, 800, 40};

    auto& sample = s.CreateGameObject("manager").AddComponent<manager>();
    sample.sphere = &sphere;
    sample.text = &label;

    AddTitleAndHintOverControls(
        s, "HC-05 link",
        "The sphere shows the link's state, the label its last message (Escape leaves)");
    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("manager", "The HC-05 link's state on a status sphere, its last message on a label",
              Buildmanager);

}  // namespace Tarnivo
