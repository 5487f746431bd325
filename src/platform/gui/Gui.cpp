/*
 * Answers immediate-mode GUI calls: each one gets a rectangle from the caller or the layout, is
 * recorded in pass_, is drawn by the backend if one is set, and returns its result at once. Layout
 * calls go through Lay(), which makes sure a group is open, and then share the same draw helpers
 * as the rectangle calls. Scripted clicks and typing queued between passes are handed to the pass
 * by BeginPass and taken by the controls as they are drawn. EndPass closes open groups and
 * publishes the records as lastPass_, which Covers reads.
 */
#include "platform/gui/Gui.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/gui/FontMetrics.h"
#include "platform/gui/GuiLayout.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

using Kind = GuiControl::Kind;

// Room between an icon and the text after it, and between a toggle's box and its caption.
constexpr float kIconGap = 4;

}  // namespace

Gui::Gui() : layout_(std::make_unique<Layout>()), skin_(GuiSkin::Default()) {}
// Defined here because destroying the unique_ptr needs the complete Layout, which the header only
// declares.
Gui::~Gui() = default;

void Gui::SetScreenSize(int w, int h) {
    width_ = std::max(w, 1);
    height_ = std::max(h, 1);
}

// Looks at the last finished pass, so the answer stays the same while a new pass is being drawn
// and is false before the first EndPass. Buttons, labels and unframed groups do not count by
// themselves.
bool Gui::Covers(float x, float y) const {
    return std::any_of(lastPass_.begin(), lastPass_.end(), [x, y](const GuiControl& c) {
        return (c.kind == GuiControl::Kind::Box || c.kind == GuiControl::Kind::ScrollView) &&
               c.rect.Contains(x, y);
    });
}

void Gui::SetBackend(std::unique_ptr<GuiBackend> backend) {
    backend_ = std::move(backend);
}

void Gui::SetSkin(GuiSkinRef skin) {
    skin_ = skin ? std::move(skin) : GuiSkin::Default();
}

Vector2 Gui::TextSize(std::string_view text) const {
    return FontMetrics::Gui().Measure(text);
}

// The distance from one row's top to the next, so it includes the gap: with a paddingY of 4 and a
// spacing of 3 it is 18 + 8 + 3 = 29.
float Gui::rowHeight() const {
    return FontMetrics::Gui().lineHeight() + 2 * skin_->button.paddingY + skin_->spacing;
}

void Gui::QueueClick(std::string caption) {
    clicks_.push_back(std::move(caption));
}

// A second call before the pass replaces the first text. The separate flag lets an empty text
// count as typing, which clears the field.
void Gui::QueueTyping(std::string text) {
    typing_ = std::move(text);
    hasTyping_ = true;
}

// Groups still open from layout calls made since the last pass are closed first, so that the
// layout starts with none.
void Gui::BeginPass() {
    CloseGroups();
    layout_->BeginPass();
    inPass_ = true;
    pass_.clear();
    clicksThisPass_ = std::move(clicks_);
    // A moved-from vector has no guaranteed contents; clearing it makes sure no click is played
    // twice. Clicks queued from here on wait for the next pass.
    clicks_.clear();
    typingThisPass_ = std::exchange(hasTyping_, false);
    if (backend_) backend_->BeginPass(width_, height_);
}

// Groups are closed before the backend's EndPass because closing a scroll view still calls the
// backend's EndScroll. Clicks that no control took are logged and dropped, while untaken typing is
// carried over.
void Gui::EndPass() {
    CloseGroups();
    layout_->FinishPass();
    if (backend_) backend_->EndPass();
    for (auto& caption : clicksThisPass_) {
        Log::Warning("gui: no button \"" + caption + "\" was drawn to click");
    }
    clicksThisPass_.clear();
    if (typingThisPass_) {
        // Nothing took it this pass; keep it for the next field drawn.
        hasTyping_ = true;
        typingThisPass_ = false;
    }
    lastPass_ = std::move(pass_);
    pass_.clear();
    inPass_ = false;
}

// ---- Drawing and recording -------------------------------------------------------------------

void Gui::Record(GuiControl::Kind kind, const Rect& r, std::string_view text,
                 const GuiTextureRef& icon, bool on) {
    pass_.push_back({kind, r, std::string(text), icon ? icon->name : std::string(), tint_, on});
}

// Removes one matching entry only, so a caption queued twice is answered by two draws with that
// caption, in drawing order.
bool Gui::TakeClick(std::string_view caption) {
    auto it = std::find(clicksThisPass_.begin(), clicksThisPass_.end(), caption);
    if (it == clicksThisPass_.end()) return false;
    clicksThisPass_.erase(it);
    return true;
}

bool Gui::DrawButton(const Rect& r, const GuiContent& content, const GuiStyle& style) {
    Record(Kind::Button, r, content.text, content.icon);
    bool clicked = backend_ && backend_->Button(r, content, style, tint_);
    // Checked even when the backend already reported a click; otherwise the scripted one would
    // stay queued and hit a later control with the same caption, or be logged as undrawn.
    if (TakeClick(content.text)) clicked = true;
    return clicked;
}

void Gui::DrawLabel(const Rect& r, const GuiContent& content, const GuiStyle& style) {
    Record(Kind::Label, r, content.text, content.icon);
    if (backend_) backend_->Label(r, content, style, tint_);
}

bool Gui::DrawToggle(const Rect& r, bool value, const GuiContent& content) {
    bool result = backend_ ? backend_->Toggle(r, value, content, skin_->toggle, tint_) : value;
    // Flips the caller's value rather than the backend's result, so a real and a scripted click in
    // the same pass do not cancel out. Recording comes afterwards to hold the final state.
    if (TakeClick(content.text)) result = !value;
    Record(Kind::Toggle, r, content.text, content.icon, result);
    return result;
}

std::string Gui::Edit(const Rect& r, std::string_view text, bool multiline) {
    std::string value(text);
    if (backend_) backend_->TextField(r, value, multiline, skin_->textField, tint_);
    // Scripted typing replaces the backend's edit and goes to the first single-line field; text
    // areas leave it for a later field.
    if (typingThisPass_ && !multiline) {
        value = typing_;
        typingThisPass_ = false;
    }
    Record(multiline ? Kind::TextArea : Kind::TextField, r, value);
    return value;
}

// ---- By rectangle ----------------------------------------------------------------------------

bool Gui::Button(const Rect& r, std::string_view caption) {
    return DrawButton(r, GuiContent(caption), skin_->button);
}

void Gui::Label(const Rect& r, std::string_view text) {
    DrawLabel(r, GuiContent(text), skin_->label);
}

std::string Gui::TextField(const Rect& r, std::string_view text) {
    return Edit(r, text, false);
}

std::string Gui::TextArea(const Rect& r, std::string_view text) {
    return Edit(r, text, true);
}

bool Gui::Toggle(const Rect& r, bool value, std::string_view caption) {
    return DrawToggle(r, value, GuiContent(caption));
}

// ---- By layout -------------------------------------------------------------------------------

Gui::Layout& Gui::Lay() {
    // Refreshed at each layout call so that a skin set in the middle of a pass applies to what
    // follows. The area opened below is marked implicit: CloseTop does not warn about it and
    // EndArea cannot close it.
    layout_->spacing = skin_->spacing;
    if (layout_->empty()) {
        const GuiStyle& area = skin_->area;
        layout_->BeginArea(Rect{0, 0, float(width_), float(height_)}, area.paddingX, area.paddingY,
                           true);
    }
    return *layout_;
}

// For a text 50 wide with a paddingX of 6, an icon makes it 50 + 12 + 18 + 4 = 84; a toggle's box
// adds another 22. The height follows the text's lines but is at least one line.
Vector2 Gui::ControlSize(const GuiContent& content, const GuiStyle& style, bool toggle) const {
    const float line = FontMetrics::Gui().lineHeight();
    const Vector2 text = TextSize(content.text);
    float width = text.x + 2 * style.paddingX;
    if (content.icon) width += line + kIconGap;
    if (toggle) width += line + kIconGap;
    return {width, std::max(line, text.y) + 2 * style.paddingY};
}

const char* Gui::BeginName(int kind) {
    switch (Layout::Kind(kind)) {
        case Layout::Kind::Area:
            return "BeginArea";
        case Layout::Kind::Vertical:
            return "BeginVertical";
        case Layout::Kind::Horizontal:
            return "BeginHorizontal";
        case Layout::Kind::Scroll:
            return "BeginScrollView";
    }
    return "Begin";
}

const char* Gui::EndName(int kind) {
    switch (Layout::Kind(kind)) {
        case Layout::Kind::Area:
            return "EndArea";
        case Layout::Kind::Vertical:
            return "EndVertical";
        case Layout::Kind::Horizontal:
            return "EndHorizontal";
        case Layout::Kind::Scroll:
            return "EndScrollView";
    }
    return "End";
}

void Gui::CloseTop(bool warn) {
    const Layout::Group& g = layout_->top();
    if (g.inRows) layout_->Warn("gui: BeginRows without its EndRows; closed");
    if (warn && !g.implicit) {
        layout_->Warn(std::string("gui: ") + BeginName(int(g.kind)) + " without its " +
                      EndName(int(g.kind)) + "; closed");
    }
    // Read before EndGroup, since g refers to the group being ended. The backend's EndScroll pairs
    // with the BeginScroll issued by BeginScrollView.
    const bool scroll = g.kind == Layout::Kind::Scroll;
    layout_->EndGroup();
    if (scroll && backend_) backend_->EndScroll();
}

void Gui::CloseGroups() {
    while (!layout_->empty()) CloseTop(true);
}

// With an area, a vertical and a horizontal group open, EndVertical finds index 1, closes the
// horizontal group with a warning and then the vertical one without. The kind is tested before the
// area check, so EndArea can match the area that stops the search.
void Gui::EndGroupOf(int kind) {
    const auto wanted = Layout::Kind(kind);
    // The innermost group of that kind opened by the caller; an End never reaches past an area.
    int at = -1;
    for (int i = layout_->depth() - 1; i >= 0; --i) {
        const Layout::Group& g = layout_->at(i);
        if (g.kind == wanted && !g.implicit) {
            at = i;
            break;
        }
        if (g.kind == Layout::Kind::Area) break;
    }
    if (at < 0) {
        layout_->Warn(std::string("gui: ") + EndName(kind) + " without its " + BeginName(kind) +
                      "; ignored");
        return;
    }
    while (layout_->depth() > at + 1) CloseTop(true);
    CloseTop(false);
}

// Goes to the layout directly instead of through Lay(), so that an explicit area does not open the
// full-screen one first.
void Gui::BeginArea(const Rect& r) {
    layout_->spacing = skin_->spacing;
    layout_->BeginArea(r, skin_->area.paddingX, skin_->area.paddingY, false);
}

void Gui::EndArea() {
    EndGroupOf(int(Layout::Kind::Area));
}

void Gui::BeginGroup(int kind, std::string_view styleName, const GuiOptions& options) {
    const GuiStyle& style = skin_->Style(styleName);
    const Rect r = Lay().BeginGroup(Layout::Kind(kind), options, style.paddingX, style.paddingY);
    // The frame is drawn when the group begins, before its contents, so that they appear on top of
    // it. The record is also what lets Covers find the group.
    if (style.framed) {
        Record(Kind::Box, r, {});
        if (backend_) backend_->Box(r, style, tint_);
    }
}

void Gui::BeginVertical(std::string_view style, const GuiOptions& options) {
    BeginGroup(int(Layout::Kind::Vertical), style, options);
}

void Gui::EndVertical() {
    EndGroupOf(int(Layout::Kind::Vertical));
}

void Gui::BeginHorizontal(std::string_view style, const GuiOptions& options) {
    BeginGroup(int(Layout::Kind::Horizontal), style, options);
}

void Gui::EndHorizontal() {
    EndGroupOf(int(Layout::Kind::Horizontal));
}

Vector2 Gui::BeginScrollView(Vector2 scroll, const GuiOptions& options) {
    Layout& layout = Lay();
    const Layout::ScrollStart view = layout.BeginScroll(options);
    // The backend may move the position first; the clamping below then applies to its result, and
    // the contents are laid out at the clamped value.
    if (backend_) backend_->BeginScroll(view.viewport, view.content, scroll, *skin_, tint_);
    const bool bar = view.content.y > view.viewport.height;
    const float barWidth = bar ? skin_->scrollBarWidth : 0;
    // Before the contents were ever measured a position is only kept from going negative, so a
    // view opened at a remembered place keeps it. Written so that a NaN comes out as 0.
    Vector2 most{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    // Contents of 190 x 400 in a 200 x 100 viewport with a 16 wide bar leave 184 across, so the
    // limits are 6 and 300, and a y of 350 becomes 300. Contents smaller than the viewport give a
    // limit of 0.
    if (view.measured) {
        most = {std::max(0.0f, view.content.x - (view.viewport.width - barWidth)),
                std::max(0.0f, view.content.y - view.viewport.height)};
    }
    scroll.x = scroll.x > 0 ? std::min(scroll.x, most.x) : 0;
    scroll.y = scroll.y > 0 ? std::min(scroll.y, most.y) : 0;
    Record(Kind::ScrollView, view.viewport, {});
    layout.OpenScroll(scroll, barWidth);
    return scroll;
}

void Gui::EndScrollView() {
    EndGroupOf(int(Layout::Kind::Scroll));
}

GuiRows Gui::BeginRows(int count) {
    return Lay().BeginRows(count, rowHeight());
}

// Rows are a state of their group, not a group of their own: groups opened inside them are closed
// with a warning, but the one holding the rows stays open. The search does not go past an area.
void Gui::EndRows() {
    int at = -1;
    for (int i = layout_->depth() - 1; i >= 0; --i) {
        const Layout::Group& g = layout_->at(i);
        if (g.inRows) {
            at = i;
            break;
        }
        if (g.kind == Layout::Kind::Area) break;
    }
    if (at < 0) {
        layout_->Warn("gui: EndRows without its BeginRows; ignored");
        return;
    }
    while (layout_->depth() > at + 1) CloseTop(true);
    layout_->EndRows();
}

bool Gui::Button(const GuiContent& content, const GuiStyle* style, const GuiOptions& options) {
    const GuiStyle& s = style ? *style : skin_->button;
    const Rect r = Lay().PlaceControl(ControlSize(content, s, false), options);
    return DrawButton(r, content, s);
}

void Gui::Label(const GuiContent& content, const GuiStyle* style, const GuiOptions& options) {
    const GuiStyle& s = style ? *style : skin_->label;
    const Rect r = Lay().PlaceControl(ControlSize(content, s, false), options);
    DrawLabel(r, content, s);
}

std::string Gui::TextField(std::string_view text, const GuiOptions& options) {
    // The preferred width comes from the text before this pass's edit, so where the layout uses
    // that width the field changes size as its text does, unless options fix it.
    const Rect r =
        Lay().PlaceControl(ControlSize(GuiContent(text), skin_->textField, false), options);
    return Edit(r, text, false);
}

bool Gui::Toggle(bool value, const GuiContent& content, const GuiOptions& options) {
    const Rect r = Lay().PlaceControl(ControlSize(content, skin_->toggle, true), options);
    return DrawToggle(r, value, content);
}

int Gui::SelectionGrid(int selected, std::span<const std::string> captions, int columns,
                       const GuiOptions& options) {
    const GuiStyle& style = skin_->button;
    const int count = int(captions.size());
    const int cols = std::max(columns, 1);
    // Rounds up: 7 captions in 3 columns give (7 + 2) / 3 = 3 rows, the last one partly filled.
    const int rows = (count + cols - 1) / cols;
    const float gap = skin_->spacing;
    float cell = 0;
    for (const std::string& c : captions)
        cell = std::max(cell, ControlSize(GuiContent(c), style, false).x);
    const float line = ControlSize(GuiContent(), style, false).y;
    const Vector2 preferred = count == 0 ? Vector2{}
                                         : Vector2{float(cols) * cell + float(cols - 1) * gap,
                                                   float(rows) * line + float(rows - 1) * gap};
    const Rect r = Lay().PlaceControl(preferred, options);
    // An empty grid is still placed, with no preferred size, but returns before the division by
    // its zero rows.
    if (count == 0) return selected;

    // The cells share the rectangle actually given, not the preferred one: 300 wide with 3 columns
    // and a gap of 3 gives (300 - 6) / 3 = 98 each. A rectangle narrower than its gaps gives 0,
    // not a negative width.
    const float w = std::max(0.0f, (r.width - float(cols - 1) * gap) / float(cols));
    const float h = std::max(0.0f, (r.height - float(rows - 1) * gap) / float(rows));
    // The chosen cell shows the style's active face.
    GuiStyle chosenStyle = style;
    chosenStyle.background = chosenStyle.hovered = style.active;
    int chosen = selected;
    bool clicked = false;
    const std::size_t first = pass_.size();
    for (int i = 0; i < count; ++i) {
        const Rect c{r.x + float(i % cols) * (w + gap), r.y + float(i / cols) * (h + gap), w, h};
        // The face follows the selection passed in, so a click in this pass shows once the caller
        // passes the new index back. An index outside the grid highlights no cell and is returned
        // unchanged if nothing is clicked.
        const GuiStyle& face = i == selected ? chosenStyle : style;
        const bool hit = DrawButton(c, GuiContent(captions[std::size_t(i)]), face);
        // The first hit wins, yet the remaining cells are still drawn and recorded.
        if (hit && !clicked) {
            chosen = i;
            clicked = true;
        }
    }
    // Marked after the loop because a later cell may be the one clicked. Each DrawButton adds
    // exactly one record, so cell i is at first + i.
    for (int i = 0; i < count; ++i) pass_[first + std::size_t(i)].on = i == chosen;
    return chosen;
}

void Gui::FlexibleSpace() {
    Lay().PlaceFlexible();
}

void Gui::Space(float pixels) {
    Lay().PlaceSpace(pixels);
}

}  // namespace Tarnivo
