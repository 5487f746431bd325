#include "platform/ui/UiHitTest.h"

#include <algorithm>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

namespace {

// A button's own rectangle first; an element with only pointer entries is as big as its face.
const UiLayout* LayoutOf(const GameObject& go) {
    if (auto* b = go.GetComponent<Button>()) return &b->layout;
    if (auto* i = go.GetComponent<Image>()) return &i->layout;
    if (auto* t = go.GetComponent<Text>()) return &t->layout;
    return nullptr;
}

}  // namespace

Rect ScreenRectOf(const UiLayout& layout, int width, int height) {
    // On a 640 x 720 screen sx is 0.5 and sy is 1, so x 100 and width 200 become 50 and 100 while
    // y and height stay; UiScale gives 0.5 there.
    const float sx = float(width) / kUiReferenceWidth, sy = float(height) / kUiReferenceHeight;
    const Rect& r = layout.rect;
    return {r.x * sx, r.y * sy, r.width * sx, r.height * sy};
}

float UiScale(int width, int height) {
    return std::min(float(width) / kUiReferenceWidth, float(height) / kUiReferenceHeight);
}

GameObject* UiElementAt(Engine& engine, float x, float y, int width, int height) {
    for (Scene* scene : {engine.activeScene(), &engine.persistentScene()}) {
        if (!scene) continue;
        const auto& objects = scene->objects();
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            GameObject& go = **it;
            if (!go.GetComponent<Button>() && !go.GetComponent<EventTrigger>()) continue;
            if (go.destroying() || !go.activeInHierarchy()) continue;
            // A face faded out to nothing (a page's button left active after its page faded):
            // what nobody can see takes no pointer.
            if (const auto* face = go.GetComponent<Image>(); face && face->color.a <= 0) continue;
            const UiLayout* layout = LayoutOf(go);
            if (layout && ScreenRectOf(*layout, width, height).Contains(x, y)) return &go;
        }
    }
    return nullptr;
}

}  // namespace Tarnivo
