// The scene "BLE": the "raspberrypi" board on the table with the title over it and, under it, the
// label `status` with the last line the sample logged. The sample has no controls: it scans,
// connects and reads by itself, and the log is its output. Rectangles are in the 1280 x 720
// reference screen.
#include "samples/BLE.h"
#include "scenes/SceneUi.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

void BuildBLE(Scene& s) {
    AddTableCamera(s, {0, 2.2f, -5.5f}, 18);

    AddMesh(s, "board", MeshShape::Box, {0, 0, 0}, {3.4f, 0.15f, 2.2f}, Color{0.1f, 0.45f, 0.2f});
    AddMesh(s, "soc", MeshShape::Box, {-0.3f, 0.15f, 0.1f}, {0.8f, 0.12f, 0.8f},
            Color{0.2f, 0.2f, 0.22f});
    AddMesh(s, "usb", MeshShape::Box, {1.35f, 0.25f, -0.4f}, {0.7f, 0.35f, 0.6f},
            Color{0.75f, 0.75f, 0.78f});

    AddTitleAndHint(s, {390, 30, 500, 60}, "BLE", {190, 90, 900, 40},
                    "Reads service FFA0 of the raspberrypi board (Escape leaves)");
    Text& status = AddLabel(s, "status", nullptr, {140, 560, 1000, 50}, "", 28);

    auto& sample = s.CreateGameObject("BLE").AddComponent<BLE>();
    sample.status = &status;

    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("BLE", "Read the raspberrypi board's FFA0 service: its GATT table and FFA1 values",
              BuildBLE);

}  // namespace Tarnivo
