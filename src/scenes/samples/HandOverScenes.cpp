// The scenes "Scene1" and "Scene2" of the two-scene hand-over: the same board and lamp, told
// apart by the lamp's colour, the captions and the half of the hand-over they run. Scene1
// connects a link of its own to "HC-05", retrying until the board answers, then loads "Scene2"
// with the link still up; Scene2 listens on that link and goes back to Scene1 when it drops.
#include "samples/Scene1.h"
#include "samples/Scene2.h"
#include "scenes/samples/SampleStage.h"

namespace Tarnivo {

namespace {

struct HandOverLook {
    Color lamp;
    const char* title;
    const char* hint;
};

// Amber while Scene1 waits for the board; green once Scene2 has the link.
constexpr HandOverLook kScene1Look{Color{0.95f, 0.65f, 0.1f}, "Scene 1: connecting to HC-05",
                                   "Retries until the board answers, then hands the link to "
                                   "Scene 2 (Escape leaves)"};
constexpr HandOverLook kScene2Look{
    Color{0.2f, 0.9f, 0.3f}, "Scene 2: HC-05 connected",
    "Listens until the link drops, then goes back to Scene 1 (Escape leaves)"};

// `Half` is the behaviour of the scene, and its object is named after it.
template <class Half>
void BuildHandOver(Scene& s, const char* name, const HandOverLook& look) {
    AddTableCamera(s, {0, 1.5f, -5}, 12);
    AddMesh(s, "board", MeshShape::Box, {0, 0.3f, 0}, Quaternion::Euler(0, 30, 0),
            {1.6f, 0.3f, 1.0f}, Color{0.1f, 0.4f, 0.2f});
    AddMesh(s, "lamp", MeshShape::Sphere, {0, 0.7f, 0}, {0.5f, 0.5f, 0.5f}, look.lamp);
    AddTitleAndHint(s, {290, 40, 700, 60}, look.title, {140, 100, 1000, 40}, look.hint);

    s.CreateGameObject(name).AddComponent<Half>();
    AddSampleEscape(s);
}

}  // namespace

TARNIVO_SCENE("Scene1", "Hand-over, first scene: connects to HC-05 and passes the link on",
              [](Scene& s) { BuildHandOver<Scene1>(s, "Scene1", kScene1Look); });
TARNIVO_SCENE("Scene2", "Hand-over, second scene: listens on Scene1's link until it drops",
              [](Scene& s) { BuildHandOver<Scene2>(s, "Scene2", kScene2Look); });

}  // namespace Tarnivo
