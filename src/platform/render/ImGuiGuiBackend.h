// ImGuiGuiBackend: draws the immediate-mode GUI with Dear ImGui, in one borderless full-screen
// layer over the game, each control at the rectangle the Gui placed it, and reports real clicks,
// typing, wheel and scroll bar use back through the Gui facade.
//   [X] Buttons and labels (a text, an icon left of it), toggles, boxes   [X] Styles times the tint
//   [X] Single- and multi-line text editing   [X] Scroll views (clipped, nested), wheel, scroll bar
//   [X] Icons from PNGs under assets/, or drawn by name   [X] Mouse and touch
// Needs the window's ImGuiLayer; runs inside the engine's GUI pass on the main thread.
#pragma once

#include <vector>

#include "platform/gui/Gui.h"

namespace Tarnivo {

class ImGuiLayer;

class ImGuiGuiBackend final : public GuiBackend {
  public:
    explicit ImGuiGuiBackend(ImGuiLayer& layer) : layer_(layer) {}

    void BeginPass(int width, int height) override;
    bool Button(const Rect& r, const GuiContent& content, const GuiStyle& style,
                Color tint) override;
    void Label(const Rect& r, const GuiContent& content, const GuiStyle& style,
               Color tint) override;
    bool TextField(const Rect& r, std::string& text, bool multiline, const GuiStyle& style,
                   Color tint) override;
    bool Toggle(const Rect& r, bool value, const GuiContent& content, const GuiStyle& style,
                Color tint) override;
    void Box(const Rect& r, const GuiStyle& style, Color tint) override;
    void BeginScroll(const Rect& viewport, Vector2 content, Vector2& scroll, const GuiSkin& skin,
                     Color tint) override;
    void EndScroll() override;
    void EndPass() override;

    // A mouse wheel notch scrolls this many rows of a list.
    static constexpr float kWheelRows = 3;
    // The scroll bar's thumb is never shorter than this, in pixels.
    static constexpr float kMinThumb = 16;
    // Between an icon and the text right of it, in pixels.
    static constexpr float kIconGap = 4;

  private:
    // A scroll view between its BeginScroll and EndScroll: its bar is drawn over its contents.
    struct OpenScroll {
        bool bar = false;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the bar's track
        float thumbY0 = 0, thumbY1 = 0;
        unsigned colour = 0, trackColour = 0;
    };

    void Place(const Rect& r);
    // The text and icon of `content` between x0 and x1 in `r` (less the style's vertical padding),
    // as one block placed at `alignX` of that room (0 left, 0.5 centred; never left of x0), centred
    // vertically and clipped to `r`. `wrap`: a text wider than the room goes on over more lines.
    void DrawContent(const Rect& r, float x0, float x1, const GuiContent& content,
                     const GuiStyle& style, Color tint, float alignX, bool wrap);
    void DrawIcon(const GuiTexture& icon, float x, float y, float size, Color tint);

    ImGuiLayer& layer_;
    int nextId_ = 0;
    bool windowOpen_ = false;
    std::vector<OpenScroll> scrolls_;
    int scrollViews_ = 0;      // scroll views begun this pass
    int wheelTarget_ = -1;     // the innermost view under the pointer in the last pass, by order
    int wheelCandidate_ = -1;  // the same, found in this pass
    float grab_ = 0;           // where the dragged thumb was taken, below its top
};

}  // namespace Tarnivo
