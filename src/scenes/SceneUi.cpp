/*
 * Each helper creates one scene object, adds its widgets, fills in their fields and returns a
 * reference, so a builder can go on adjusting or wiring what it got.
 */
#include "scenes/SceneUi.h"

#include <utility>

namespace Tarnivo {

Text& AddLabel(Scene& s, const char* name, Transform* parent, Rect rect, std::string text, int size,
               Color color) {
    auto& label = s.CreateGameObject(name, parent).AddComponent<Text>();
    label.text = std::move(text);
    label.fontSize = size;
    label.color = color;
    label.layout.rect = rect;
    return label;
}

Image& AddImage(Scene& s, const char* name, Transform* parent, Rect rect, Color color) {
    auto& image = s.CreateGameObject(name, parent).AddComponent<Image>();
    image.color = color;
    image.layout.rect = rect;
    return image;
}

GameObject& AddButton(Scene& s, const char* name, Transform* parent, Rect rect, const char* caption,
                      Color face, int size) {
    GameObject& go = s.CreateGameObject(name, parent);
    // Button, Image and Text each hold their own layout, so moving the button later means changing
    // all three rectangles.
    go.AddComponent<Button>().layout.rect = rect;
    auto& image = go.AddComponent<Image>();
    image.color = face;
    image.layout.rect = rect;
    auto& text = go.AddComponent<Text>();
    // The caption keeps Text's default colour; `face` tints only the image.
    text.text = caption;
    text.fontSize = size;
    text.layout.rect = rect;
    return go;
}

}  // namespace Tarnivo
