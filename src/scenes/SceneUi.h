// The retained-UI pieces scene builders put together: a label, an image and a captioned button,
// each on an object of its own. Rectangles are in the 1280 x 720 reference screen. Builders only:
// nothing here holds state or reacts to input; behaviours wire the buttons' clicks.
#pragma once

#include <string>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

Text& AddLabel(Scene& s, const char* name, Transform* parent, Rect rect, std::string text, int size,
               Color color = Color::white());

Image& AddImage(Scene& s, const char* name, Transform* parent, Rect rect, Color color);

// The button's face (an Image) and its caption (a Text) sit on the button's own object, all three
// on the same rectangle, so one object is hit, drawn and captioned.
GameObject& AddButton(Scene& s, const char* name, Transform* parent, Rect rect, const char* caption,
                      Color face, int size = 30);

}  // namespace Tarnivo
