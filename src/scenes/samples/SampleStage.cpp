#include "scenes/samples/SampleStage.h"

#include "samples/SampleEscape.h"
#include "scenes/SceneUi.h"

namespace Tarnivo {

Camera& AddFrontCamera(Scene& s) {
    GameObject& camera = s.CreateGameObject("Main Camera");
    camera.transform().SetPosition({0, 0, -9});
    Camera& c = camera.AddComponent<Camera>();
    c.background = Color{0.12f, 0.14f, 0.18f};
    return c;
}

Camera& AddTableCamera(Scene& s, Vector3 at, float pitch) {
    GameObject& camera = s.CreateGameObject("camera");
    // From {0, 2.2, -5.5} at 18 degrees, the view's centre line drops 5.5 * tan 18, about 1.8, and
    // passes roughly 0.4 above the origin.
    camera.transform().SetPositionAndRotation(at, Quaternion::Euler(pitch, 0, 0));
    Camera& c = camera.AddComponent<Camera>();
    c.background = Color{0.12f, 0.13f, 0.16f, 1};
    return c;
}

GameObject& AddMesh(Scene& s, const char* name, MeshShape shape, Vector3 at, Vector3 size,
                    Color color) {
    GameObject& go = s.CreateGameObject(name);
    go.transform().SetPosition(at);
    go.transform().SetLocalScale(size);
    auto& r = go.AddComponent<MeshRenderer>();
    r.shape = shape;
    r.material.color = color;
    // The reference lets a builder attach more, such as SphereContRot on the status sphere.
    return go;
}

GameObject& AddMesh(Scene& s, const char* name, MeshShape shape, Vector3 at, Quaternion rotation,
                    Vector3 size, Color color) {
    GameObject& go = s.CreateGameObject(name);
    go.transform().SetPositionAndRotation(at, rotation);
    go.transform().SetLocalScale(size);
    auto& r = go.AddComponent<MeshRenderer>();
    r.shape = shape;
    r.material.color = color;
    return go;
}

void AddTitleAndHint(Scene& s, Rect titleRect, const char* title, Rect hintRect, const char* hint) {
    // The caller's rectangles alone keep the two apart: a title at y 30, 60 high, ends at 90,
    // where its hint starts.
    AddLabel(s, "title", nullptr, titleRect, title, 40);
    AddLabel(s, "hint", nullptr, hintRect, hint, 24, Color{0.75f, 0.78f, 0.85f});
}

void AddTitleAndHintOverControls(Scene& s, const char* title, const char* hint) {
    // The consoles' controls start at 72 of the 720 reference pixels, and a full device grid
    // reaches the bottom edge: both lines go in the strip over the controls, a size smaller.
    AddLabel(s, "title", nullptr, {240, 2, 800, 42}, title, 34);
    AddLabel(s, "hint", nullptr, {140, 44, 1000, 26}, hint, 20, Color{0.75f, 0.78f, 0.85f});
}

void AddSampleEscape(Scene& s) {
#ifdef __EMSCRIPTEN__
    // Only a page has the browser's radio (and with it the need to say what it cannot do).
    Text& notice = AddLabel(s, "webSerialNotice", nullptr, Rect{40, 640, 1200, 60},
                            SampleEscape::kWebSerialNotice, 20, Color{1.0f, 0.85f, 0.45f});
    notice.gameObject().SetActive(false);
    s.CreateGameObject("SampleEscape").AddComponent<SampleEscape>().webSerialNotice =
        &notice.gameObject();
#else
    s.CreateGameObject("SampleEscape").AddComponent<SampleEscape>();
#endif
}

}  // namespace Tarnivo
