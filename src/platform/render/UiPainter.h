// UiPainter: draws the retained toolkit (Image, Text, Button) over the 3D view with Dear ImGui's
// draw lists, in scene order (later objects on top), each rectangle anchored to the 1280 x 720
// reference screen and scaled to the window, colours with the alpha the page fades set, text
// wrapped and centred in its rectangle. Reads the scene, never writes it; inside an ImGui frame.
#pragma once

struct ImDrawList;
struct ImFont;

namespace Tarnivo {

class Engine;

class UiPainter {
  public:
    // Draws every element active in the hierarchy onto `list` for a width x height screen.
    static void Paint(Engine& engine, ImDrawList& list, ImFont& font, int width, int height);
};

}  // namespace Tarnivo
