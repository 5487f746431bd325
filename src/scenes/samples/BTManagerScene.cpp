// The scene "BTManager": six spheres in a row on a board, one per LED pin 2 to 7, dark while their
// pin is off and lit while it is on, in front of a camera; the link's own GUI and the Connect and
// Disconnect buttons come from the behaviour. The renderer's fixed sun lights it.
#include <string>

#include "platform/ui/Widgets.h"
#include "samples/BTManager.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

constexpr Color kPinOff{0.28f, 0.28f, 0.3f};
constexpr Color kPinOn{1.0f, 0.22f, 0.15f};
constexpr float kSpacing = 1.5f;

void BuildBTManager(Scene& s) {
    AddFrontCamera(s);

    AddMesh(s, "board", MeshShape::Box, {0, 0, 0.8f}, {10.5f, 2.4f, 0.2f},
            Color{0.1f, 0.4f, 0.22f});

    auto& sample = s.CreateGameObject("BTManager").AddComponent<BTManager>();
    sample.materials = {Material{kPinOff}, Material{kPinOn}};
    for (int k = 0; k < 6; ++k) {
        GameObject& sphere = s.CreateGameObject("spheres[" + std::to_string(k) + "]");
        const float x = (static_cast<float>(k) - 2.5f) * kSpacing;
        sphere.transform().SetPosition({x, 0, 0});
        auto& look = sphere.AddComponent<MeshRenderer>();
        look.shape = MeshShape::Sphere;
        look.material = sample.materials[0];
        sample.spheres.push_back(&sphere);

        // Under its sphere, in the 1280 x 720 reference screen (about 69 pixels a unit here).
        auto& label = s.CreateGameObject("pin " + std::to_string(k + 2)).AddComponent<Text>();
        label.text = "pin " + std::to_string(k + 2);
        label.fontSize = 22;
        label.color = Color{0.85f, 0.9f, 0.85f};
        label.layout.rect = Rect{640 + x * 69.3f - 40, 400, 80, 28};
    }

    AddTitleAndHintOverControls(
        s, "BT manager",
        "HC-05: LED pins 2 to 7 blinked in turn, echoed on the spheres (Escape leaves)");
    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("BTManager",
              "Six LED pins of the HC-05 board blinked in turn, their echoes on six spheres",
              BuildBTManager);

}  // namespace Tarnivo
