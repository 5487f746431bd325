// The scene "BLEServicesManager": the "HC-08" module on the table with the title over it and,
// under it, the label `status` with the last line the sample logged. The sample has no controls:
// once the Bluetooth permissions are granted it connects and writes by itself, and the log is its
// output. Rectangles are in the 1280 x 720 reference screen.
#include "samples/BLEServicesManager.h"
#include "scenes/SceneUi.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

void BuildBLEServicesManager(Scene& s) {
    AddTableCamera(s, {0, 2.2f, -5.5f}, 18);

    AddMesh(s, "module", MeshShape::Box, {0, 0, 0}, {2.6f, 0.12f, 1.2f}, Color{0.15f, 0.3f, 0.75f});
    AddMesh(s, "chip", MeshShape::Box, {-0.4f, 0.12f, 0}, {0.7f, 0.1f, 0.7f},
            Color{0.2f, 0.2f, 0.22f});
    AddMesh(s, "led", MeshShape::Sphere, {0.9f, 0.2f, 0.3f}, {0.25f, 0.25f, 0.25f},
            Color{0.9f, 0.3f, 0.2f});

    AddTitleAndHint(s, {290, 30, 700, 60}, "BLE services", {140, 90, 1000, 40},
                    "HC-08: its GATT table, ffe1 values, an LED write every 5 s (Escape leaves)");
    Text& status = AddLabel(s, "status", nullptr, {140, 560, 1000, 50}, "", 28);

    auto& sample = s.CreateGameObject("BLEServicesManager").AddComponent<BLEServicesManager>();
    sample.status = &status;

    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("BLEServicesManager",
              "HC-08 after the Bluetooth permissions: its GATT table, ffe1 values, LED writes",
              BuildBLEServicesManager);

}  // namespace Tarnivo
