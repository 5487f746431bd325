// Where the retained toolkit's elements are on the real screen, and which of them is under a
// pointer: the window's mouse and touch input and the UI drawing both use these, so what is drawn
// is what is clicked. Pure layout over the scene; no window, no drawing, no events raised here.
#pragma once

#include "platform/math/Rect.h"

namespace Tarnivo {

class Engine;
class GameObject;
struct UiLayout;

// Elements are laid out in this reference screen and scaled to the real one.
inline constexpr float kUiReferenceWidth = 1280.0f;
inline constexpr float kUiReferenceHeight = 720.0f;

// The layout's rectangle on a screen of width x height pixels (each axis scaled on its own).
Rect ScreenRectOf(const UiLayout& layout, int width, int height);
// Font sizes and corner radii scale with the smaller of the two axis scales.
float UiScale(int width, int height);

// The element a press at screen pixel (x, y) reaches: the last drawn (topmost) object active in
// the hierarchy that carries a Button or pointer entries and whose rectangle holds the point; an
// element whose face (its Image) has faded out entirely is passed through.
// The active scene is drawn over the persistent one. Null when the point hits nothing.
GameObject* UiElementAt(Engine& engine, float x, float y, int width, int height);

}  // namespace Tarnivo
