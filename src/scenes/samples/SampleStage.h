// The stage the sample scenes share around their behaviour: the camera, meshes for the boards
// and lamps, the title and hint over the view, and the Escape object that ends each scene.
// Builders only: no behaviour and no Bluetooth here; what a sample does stays in src/samples/.
#pragma once

#include "platform/media/Renderer.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

// "Main Camera", nine units in front of the origin and looking at it, on the samples' dark blue.
Camera& AddFrontCamera(Scene& s);

// "camera" at `at`, pitched down by `pitch` degrees onto a board on the table.
Camera& AddTableCamera(Scene& s, Vector3 at, float pitch);

// A mesh object of its own: where it is, its size, its shape and its colour.
GameObject& AddMesh(Scene& s, const char* name, MeshShape shape, Vector3 at, Vector3 size,
                    Color color);
GameObject& AddMesh(Scene& s, const char* name, MeshShape shape, Vector3 at, Quaternion rotation,
                    Vector3 size, Color color);

// "title" in 40 points and "hint" in 24 points and grey-blue under it, in the 1280 x 720
// reference screen.
void AddTitleAndHint(Scene& s, Rect titleRect, const char* title, Rect hintRect, const char* hint);

// The same for a scene whose behaviour draws its own controls from a tenth of the screen's height
// down to its bottom edge: both in the strip above them, in 34 and 20 points.
void AddTitleAndHintOverControls(Scene& s, const char* title, const char* hint);

// "SampleEscape": Escape goes back to the picker. Added last, after the sample's behaviour.
void AddSampleEscape(Scene& s);

}  // namespace Tarnivo
