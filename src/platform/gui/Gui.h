// The immediate-mode GUI that behaviours call from their OnGUI step, in two forms:
//  - by rectangle: buttons, labels, text fields and areas, toggles at screen rectangles in pixels
//    (origin top left);
//  - by layout: an area at a rectangle holding vertical and horizontal groups (optionally framed
//    with the style "box"), scroll views, layout buttons and labels (a text and an optional icon),
//    text fields, toggles, selection grids, flexible and fixed space, with width options.
// A layout pass places each control from the sizes its groups measured in the previous pass, so a
// layout settles after one pass and then holds while the calls stay the same. Headless the GUI lays
// out and answers scripted clicks and typing by caption; in a window a drawing backend (Dear ImGui)
// is plugged in behind the same calls, at the same rectangles. Main thread only, inside the GUI
// pass.
//
// How the layout places things (sizes in pixels; the skin's paddings and spacing as at each call):
//  - A control is one line of the GUI font high (TextSize) plus its style's paddingY above and
//    below; it prefers the width of its text, plus a line height and 4 for an icon (a toggle: for
//    its square box), plus paddingX each side. GuiOptions width / height fix a size, the min and
//    max options bound it.
//  - A vertical group stacks its children top to bottom, skin.spacing apart, each as wide as the
//    group (within its options). Scroll views, FlexibleSpace and child groups holding something
//    that grows downwards share the height the others leave, in equal parts; the rest take the
//    height they measured.
//  - A horizontal group sets its children left to right, skin.spacing apart: controls at their
//    preferred width and their own height, at the group's top; child groups, scroll views and
//    FlexibleSpace share the width left over in equal parts (a part held to a maxWidth leaves the
//    rest to the others) and take the group's full height.
//  - A group with a framed style ("box") draws a Box at its rectangle and pads its contents by the
//    style's paddingX / paddingY. Space(px) is fixed room along the group.
//  - An area is a vertical group filling its rectangle. Layout calls made outside any area go into
//    a full-screen area, open until EndPass. EndPass closes whatever else is open and warns once a
//    pass for each kind left open; an End without its Begin is ignored with a warning.
//  - A scroll view's viewport is the room its group gives it. Its contents are a vertical group of
//    the viewport's width (less skin.scrollBarWidth when they measured taller than the viewport),
//    laid out at the viewport's origin less the scroll position, which is kept within
//    [0, contents - viewport] on each axis (before the contents were ever measured: only >= 0, so
//    a view opened at a remembered position keeps it).
//  - BeginRows(count) stands for count rows of rowHeight() each (a button's height and the skin's
//    spacing) and returns the ones the innermost scroll view's viewport shows in this pass (in a
//    scroll view's first pass: the first rows that fit the area, at most 200); the contents measure
//    count * rowHeight() however few were drawn.
//  - A selection grid is `columns` equal cells a row filling its width, each a button's height.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gui/GuiSkin.h"
#include "platform/math/Color.h"
#include "platform/math/Rect.h"
#include "platform/math/Vector2.h"

namespace Tarnivo {

// Draws the controls at the rectangles the Gui placed them and reports real pointer and keyboard
// use (the window's ImGui backend). Every colour of `style` is to be multiplied by `tint`.
class GuiBackend {
  public:
    virtual ~GuiBackend() = default;
    virtual void BeginPass(int width, int height) = 0;
    virtual bool Button(const Rect& r, const GuiContent& content, const GuiStyle& style,
                        Color tint) = 0;
    virtual void Label(const Rect& r, const GuiContent& content, const GuiStyle& style,
                       Color tint) = 0;
    // Edits `text` in place; returns true when the user changed it.
    virtual bool TextField(const Rect& r, std::string& text, bool multiline, const GuiStyle& style,
                           Color tint) = 0;
    virtual bool Toggle(const Rect& r, bool value, const GuiContent& content, const GuiStyle& style,
                        Color tint) = 0;
    // The frame of a framed group (style "box" and the like).
    virtual void Box(const Rect& r, const GuiStyle& style, Color tint) = 0;
    // A scroll view's viewport: what is drawn until EndScroll is clipped to `viewport`. `content`
    // is the size of what the view holds (as measured); the backend may move `scroll` (wheel, a
    // scroll bar it draws); the Gui clamps it.
    virtual void BeginScroll(const Rect& viewport, Vector2 content, Vector2& scroll,
                             const GuiSkin& skin, Color tint) = 0;
    virtual void EndScroll() = 0;
    virtual void EndPass() = 0;
};

// Width and height options of a layout control or group. Zero means "not set".
struct GuiOptions {
    float width = 0;   // fixed width
    float height = 0;  // fixed height
    float minWidth = 0;
    float maxWidth = 0;
    float minHeight = 0;
    float maxHeight = 0;
};

// The rows of a scroll view that can be seen (see Gui::BeginRows): draw rows [first, last).
struct GuiRows {
    int first = 0;
    int last = 0;
};

// One control drawn in the last pass (for tests and the trace).
struct GuiControl {
    enum class Kind { Button, Label, TextField, TextArea, Toggle, Box, ScrollView };
    Kind kind;
    Rect rect;
    std::string text;
    std::string icon;        // the icon's texture name, if any
    Color tint{1, 1, 1, 1};  // the GUI tint in force when it was drawn
    bool on = false;         // a toggle's value, or a selection grid cell that is the chosen one
};

class Gui {
  public:
    Gui();
    ~Gui();

    // Screen size in whole pixels.
    int width() const { return width_; }
    int height() const { return height_; }
    void SetScreenSize(int w, int h);

    // ---- By rectangle --------------------------------------------------------------------------
    // True in the pass in which the button was clicked.
    bool Button(const Rect& r, std::string_view caption);
    void Label(const Rect& r, std::string_view text);
    // Returns the text after this pass's editing.
    std::string TextField(const Rect& r, std::string_view text);
    std::string TextArea(const Rect& r, std::string_view text);
    bool Toggle(const Rect& r, bool value, std::string_view caption);

    // ---- By layout -----------------------------------------------------------------------------
    // An area: a vertical group filling `r`. Layout calls outside an area go into a full-screen
    // one.
    void BeginArea(const Rect& r);
    void EndArea();
    // Groups stack their contents top to bottom (vertical) or left to right (horizontal). `style`
    // names a style of the current skin ("box": framed and padded); empty is a plain group.
    void BeginVertical(std::string_view style = {}, const GuiOptions& options = {});
    void EndVertical();
    void BeginHorizontal(std::string_view style = {}, const GuiOptions& options = {});
    void EndHorizontal();
    // A scroll view fills the room its group gives it and shows its contents moved by `scroll`
    // (kept by the caller); returns the scroll position after this pass (wheel, scroll bar, clamped
    // to the contents). Its contents stack top to bottom.
    Vector2 BeginScrollView(Vector2 scroll, const GuiOptions& options = {});
    void EndScrollView();
    // Inside a scroll view: `count` rows of one height (a layout button, label or horizontal group
    // of them each). Returns the rows that can be seen; only those are to be drawn, then EndRows.
    // The others only take their room, so a list of any length costs what is on screen.
    GuiRows BeginRows(int count);
    void EndRows();
    // The height of one row of BeginRows in the current skin.
    float rowHeight() const;

    bool Button(const GuiContent& content, const GuiStyle* style = nullptr,
                const GuiOptions& options = {});
    void Label(const GuiContent& content, const GuiStyle* style = nullptr,
               const GuiOptions& options = {});
    std::string TextField(std::string_view text, const GuiOptions& options);
    bool Toggle(bool value, const GuiContent& content, const GuiOptions& options = {});
    // A grid of buttons, `columns` a row; returns the index chosen (the one clicked, else
    // `selected`).
    int SelectionGrid(int selected, std::span<const std::string> captions, int columns,
                      const GuiOptions& options = {});
    // Room that grows to take what its group has left, shared with the other flexible parts.
    void FlexibleSpace();
    // Fixed room along the group's direction.
    void Space(float pixels);

    // ---- Look ----------------------------------------------------------------------------------
    // The current skin; never null.
    const GuiSkinRef& skin() const { return skin_; }
    // Null restores the default skin.
    void SetSkin(GuiSkinRef skin);
    // The tint multiplied into every control drawn after it is set (white: none). It stays until
    // changed, also across passes, as a caller expects of a current colour.
    Color color() const { return tint_; }
    void SetColor(Color c) { tint_ = c; }
    // Width and height of a text in the GUI font, as the layout measures it.
    Vector2 TextSize(std::string_view text) const;

    // ---- Engine side ---------------------------------------------------------------------------
    void SetBackend(std::unique_ptr<GuiBackend> backend);
    void BeginPass();
    void EndPass();
    // A scripted press and release of the first button (or toggle, or grid cell) with this caption
    // in the next pass.
    void QueueClick(std::string caption);
    // Replaces the text of the first text field drawn in the next pass.
    void QueueTyping(std::string text);
    const std::vector<GuiControl>& lastPass() const { return lastPass_; }
    // Whether a framed group or a scroll view of the last pass lies under the point (screen
    // pixels).
    bool Covers(float x, float y) const;

  private:
    struct Layout;
    std::string Edit(const Rect& r, std::string_view text, bool multiline);
    bool TakeClick(std::string_view caption);
    void Record(GuiControl::Kind kind, const Rect& r, std::string_view text,
                const GuiTextureRef& icon = {}, bool on = false);
    bool DrawButton(const Rect& r, const GuiContent& content, const GuiStyle& style);
    void DrawLabel(const Rect& r, const GuiContent& content, const GuiStyle& style);
    bool DrawToggle(const Rect& r, bool value, const GuiContent& content);
    // The layout with the current skin's spacing, inside the full-screen area when no area is open.
    Layout& Lay();
    // A control's preferred size: its text and icon (a toggle: its box too) and the style's
    // padding.
    Vector2 ControlSize(const GuiContent& content, const GuiStyle& style, bool toggle) const;
    // `kind` is a Layout::Kind.
    void BeginGroup(int kind, std::string_view styleName, const GuiOptions& options);
    void EndGroupOf(int kind);
    static const char* BeginName(int kind);
    static const char* EndName(int kind);
    // Closes the innermost group, warning (once a pass) when `warn` says the caller left it open,
    // and when rows were left open in it.
    void CloseTop(bool warn);
    void CloseGroups();

    std::unique_ptr<GuiBackend> backend_;
    std::unique_ptr<Layout> layout_;
    GuiSkinRef skin_;
    Color tint_{1, 1, 1, 1};
    int width_ = 1280, height_ = 720;
    bool inPass_ = false;
    std::vector<std::string> clicks_, clicksThisPass_;
    std::string typing_;
    bool hasTyping_ = false, typingThisPass_ = false;
    std::vector<GuiControl> pass_, lastPass_;
};

}  // namespace Tarnivo
