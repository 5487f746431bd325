// The scene "ScanSceneManager": a status sphere that swings and spins in front of the camera,
// its colour the state of the link to the "HC-08" module, and the label `text` under it with the
// scan's progress and the last message; the link's own GUI and the Disconnect and Send text
// buttons come from the behaviour. Rectangles are in the 1280 x 720 reference screen.
#include "platform/ui/Widgets.h"
#include "samples/ScanSceneManager.h"
#include "samples/SphereContRot.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

void BuildScanSceneManager(Scene& s) {
    AddFrontCamera(s);

    // Where SphereContRot puts it at time 0.
    GameObject& sphere = AddMesh(s, "sphere", MeshShape::Sphere, {0, SphereContRot::kHeight, 0},
                                 {2, 2, 2}, Color::white());
    sphere.AddComponent<SphereContRot>();

    // Top left, under the link's status line and clear of Send text's place at the top centre.
    AddTitleAndHint(s, {30, 44, 440, 50}, "HC-08 scan", {30, 96, 440, 34},
                    "Scans, then connects by name (Escape leaves)");

    // Below the sphere.
    auto& label = s.CreateGameObject("text").AddComponent<Text>();
    label.fontSize = 26;
    label.layout.rect = Rect{240, 450, 800, 40};

    auto& sample = s.CreateGameObject("ScanSceneManager").AddComponent<ScanSceneManager>();
    sample.sphere = &sphere;
    sample.text = &label;

    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("ScanSceneManager",
              "Scan, then connect to the HC-08 module by name; its state on a swinging sphere",
              BuildScanSceneManager);

}  // namespace Tarnivo
