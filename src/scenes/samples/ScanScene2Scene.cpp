// The scene "ScanScene2": one status sphere that swings and spins in front of the camera for two
// links, the "HC-08" module's and the heart-rate phone's, and the label `text` under it with the
// scan's progress and the module's last message; the module link's own GUI and the Disconnect
// and Send text buttons come from the behaviour. Rectangles are in the 1280 x 720 reference
// screen.
#include "platform/ui/Widgets.h"
#include "samples/ScanScene2.h"
#include "samples/SphereContRot.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

void BuildScanScene2(Scene& s) {
    AddFrontCamera(s);

    // Where SphereContRot puts it at time 0.
    GameObject& sphere = AddMesh(s, "sphere", MeshShape::Sphere, {0, SphereContRot::kHeight, 0},
                                 {2, 2, 2}, Color::white());
    sphere.AddComponent<SphereContRot>();

    // Top left, under the link's status line and clear of Send text's place at the top centre.
    AddTitleAndHint(s, {30, 44, 440, 50}, "HC-08 and heart rate", {30, 96, 440, 34},
                    "Then the heart-rate phone (Escape leaves)");

    // Below the sphere.
    auto& label = s.CreateGameObject("text").AddComponent<Text>();
    label.fontSize = 26;
    label.layout.rect = Rect{240, 450, 800, 40};

    auto& sample = s.CreateGameObject("ScanScene2").AddComponent<ScanScene2>();
    sample.sphere = &sphere;
    sample.text = &label;

    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("ScanScene2", "Two links: HC-08, then the heart-rate phone once HC-08 is connected",
              BuildScanScene2);

}  // namespace Tarnivo
