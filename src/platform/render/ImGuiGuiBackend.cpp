#include "platform/render/ImGuiGuiBackend.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/render/ImGuiLayer.h"

namespace Tarnivo {

namespace {

ImVec4 Tinted(Color c, Color tint) {
    return {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a};
}

ImU32 TintedU32(Color c, Color tint) {
    return ImGui::ColorConvertFloat4ToU32(Tinted(c, tint));
}

ImVec2 Padding(const GuiStyle& s) {
    return {s.paddingX, s.paddingY};
}

// One control's look as ImGui's style while it is drawn: the style's faces (none when it is not
// framed), text and border colours times the tint, its rounding, border size and padding.
class StyleScope {
  public:
    StyleScope(const GuiStyle& s, Color tint, ImVec2 padding) {
        const ImVec4 none(0, 0, 0, 0);
        const ImVec4 face = s.framed ? Tinted(s.background, tint) : none;
        const ImVec4 hovered = s.framed ? Tinted(s.hovered, tint) : none;
        const ImVec4 active = s.framed ? Tinted(s.active, tint) : none;
        const ImVec4 text = Tinted(s.text, tint);
        Push(ImGuiCol_Button, face);
        Push(ImGuiCol_ButtonHovered, hovered);
        Push(ImGuiCol_ButtonActive, active);
        Push(ImGuiCol_FrameBg, face);
        Push(ImGuiCol_FrameBgHovered, hovered);
        Push(ImGuiCol_FrameBgActive, active);
        Push(ImGuiCol_Text, text);
        Push(ImGuiCol_CheckMark, text);
        Push(ImGuiCol_Border, Tinted(s.border, tint));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, s.rounding);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, s.framed ? s.borderSize : 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding);
    }
    ~StyleScope() {
        ImGui::PopStyleColor(colours_);
        ImGui::PopStyleVar(3);
    }
    StyleScope(const StyleScope&) = delete;
    StyleScope& operator=(const StyleScope&) = delete;

  private:
    void Push(ImGuiCol slot, const ImVec4& colour) {
        ImGui::PushStyleColor(slot, colour);
        ++colours_;
    }
    int colours_ = 0;
};

// A face without pointer states (labels, boxes): the background, then the border over it.
void Face(const Rect& r, const GuiStyle& style, Color tint) {
    if (!style.framed) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 min(r.x, r.y), max(r.xMax(), r.yMax());
    dl->AddRectFilled(min, max, TintedU32(style.background, tint), style.rounding);
    if (style.borderSize > 0) {
        dl->AddRect(min, max, TintedU32(style.border, tint), style.rounding, 0, style.borderSize);
    }
}

// The icons the GUI knows by name, drawn in the square at `p` of side `s` (colours as the PNGs of
// assets/icons have them); any other name is a plain rounded square of `plain`.
void DrawNamedIcon(ImDrawList* dl, const std::string& name, ImVec2 p, float s, Color tint,
                   ImU32 plain) {
    const auto at = [&](float x, float y) { return ImVec2(p.x + x * s, p.y + y * s); };
    const auto col = [&](float r, float g, float b) { return TintedU32(Color(r, g, b), tint); };
    const ImU32 ink = col(0.22f, 0.24f, 0.28f);
    const float line = std::max(1.0f, std::floor(s / 16));
    if (name == "folder") {
        const ImU32 back = col(0.86f, 0.60f, 0.16f), front = col(0.99f, 0.79f, 0.32f);
        dl->AddRectFilled(at(0.06f, 0.16f), at(0.50f, 0.40f), back, 0.08f * s);
        dl->AddRectFilled(at(0.06f, 0.27f), at(0.94f, 0.84f), back, 0.06f * s);
        dl->AddRectFilled(at(0.06f, 0.39f), at(0.94f, 0.84f), front, 0.06f * s);
        dl->AddRect(at(0.06f, 0.27f), at(0.94f, 0.84f), col(0.58f, 0.40f, 0.08f), 0.06f * s, 0,
                    line);
    } else if (name == "file") {
        const ImVec2 page[] = {at(0.20f, 0.06f), at(0.64f, 0.06f), at(0.84f, 0.27f),
                               at(0.84f, 0.94f), at(0.20f, 0.94f)};
        dl->AddConvexPolyFilled(page, 5, col(0.98f, 0.98f, 0.97f));
        dl->AddPolyline(page, 5, ink, ImDrawFlags_Closed, line);
        dl->AddTriangleFilled(at(0.64f, 0.06f), at(0.64f, 0.27f), at(0.84f, 0.27f),
                              col(0.78f, 0.80f, 0.84f));
        dl->AddLine(at(0.64f, 0.06f), at(0.64f, 0.27f), ink, line);
        dl->AddLine(at(0.64f, 0.27f), at(0.84f, 0.27f), ink, line);
        for (const float y : {0.45f, 0.59f, 0.73f}) {
            dl->AddLine(at(0.32f, y), at(y > 0.7f ? 0.60f : 0.72f, y), col(0.45f, 0.55f, 0.72f),
                        line);
        }
    } else if (name == "back") {
        // Up to the parent: an arrow pointing up, its stem bending off to the right.
        const ImU32 blue = col(0.30f, 0.60f, 0.98f);
        dl->AddTriangleFilled(at(0.08f, 0.44f), at(0.34f, 0.08f), at(0.60f, 0.44f), blue);
        dl->AddRectFilled(at(0.25f, 0.40f), at(0.43f, 0.80f), blue);
        dl->AddRectFilled(at(0.25f, 0.62f), at(0.90f, 0.80f), blue, 0.09f * s,
                          ImDrawFlags_RoundCornersRight);
    } else if (name == "drive") {
        const float round = 0.1f * s;
        dl->AddRectFilled(at(0.06f, 0.25f), at(0.94f, 0.78f), col(0.72f, 0.74f, 0.78f), round);
        dl->AddRectFilled(at(0.06f, 0.55f), at(0.94f, 0.78f), col(0.50f, 0.52f, 0.57f), round,
                          ImDrawFlags_RoundCornersBottom);
        dl->AddRect(at(0.06f, 0.25f), at(0.94f, 0.78f), ink, round, 0, line);
        dl->AddRectFilled(at(0.18f, 0.37f), at(0.64f, 0.43f), ink);
        dl->AddCircleFilled(at(0.77f, 0.66f), 0.06f * s, col(0.30f, 0.92f, 0.38f));
    } else {
        dl->AddRectFilled(at(0.1f, 0.1f), at(0.9f, 0.9f), plain, 0.2f * s);
    }
}

}  // namespace

void ImGuiGuiBackend::BeginPass(int width, int height) {
    layer_.NewFrame();
    nextId_ = 0;
    scrolls_.clear();
    scrollViews_ = 0;
    wheelCandidate_ = -1;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(width), float(height)));
    // Controls below the screen (a scroll view's hidden rows) give the window contents to scroll
    // to; it never moves, as the Gui's rectangles are screen pixels.
    ImGui::SetNextWindowScroll(ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##gui", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PushFont(layer_.guiFont());
    windowOpen_ = true;
}

void ImGuiGuiBackend::Place(const Rect& r) {
    ImGui::SetCursorScreenPos(ImVec2(r.x, r.y));
    // Controls are told apart by their place in the pass, so two captions may be equal.
    ImGui::PushID(nextId_++);
}

void ImGuiGuiBackend::DrawIcon(const GuiTexture& icon, float x, float y, float size, Color tint) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p(x, y);
    if (!icon.file.empty()) {
        if (const unsigned texture = layer_.Texture(icon.file)) {
            dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)), p,
                         ImVec2(x + size, y + size), ImVec2(0, 0), ImVec2(1, 1),
                         TintedU32(Color::white(), tint));
            return;
        }
    }
    DrawNamedIcon(dl, icon.name, p, size, tint, ImGui::GetColorU32(ImGuiCol_Text));
}

void ImGuiGuiBackend::DrawContent(const Rect& r, float x0, float x1, const GuiContent& content,
                                  const GuiStyle& style, Color tint, float alignX, bool wrap) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float line = ImGui::GetFontSize();
    const float y0 = r.y + style.paddingY, y1 = r.yMax() - style.paddingY;
    const char* begin = content.text.data();
    const char* end = begin + content.text.size();
    // Measured as the layout measures: every byte is text, "##" included, and the width is not
    // rounded up to whole pixels (ImGui::CalcTextSize would, and a label laid out to its exact
    // width would then seem too narrow and wrap).
    const ImVec2 textSize = ImGui::GetFont()->CalcTextSizeA(line, FLT_MAX, 0, begin, end);
    const bool icon = content.icon != nullptr;
    if (wrap && !icon && textSize.x > x1 - x0 + 0.5f) {
        // A text wider than its rectangle (a long description) goes on over more lines.
        const float width = std::max(x1 - x0, 1.0f);
        const ImVec2 size = ImGui::CalcTextSize(begin, end, false, width);
        const float y = std::max(y0, y0 + (y1 - y0 - size.y) * 0.5f);
        dl->AddText(nullptr, 0, ImVec2(x0, y), ImGui::GetColorU32(ImGuiCol_Text), begin, end,
                    width);
        return;
    }
    const float iconWidth = icon ? line + kIconGap : 0;
    const float left = std::max(x0, x0 + (x1 - x0 - iconWidth - textSize.x) * alignX);
    const ImRect clip(r.x, r.y, r.xMax(), r.yMax());
    if (icon) {
        // Text is drawn at whole pixels; the icon keeps to the same grid.
        const float x = std::floor(left),
                    y = std::floor(std::max(y0, y0 + (y1 - y0 - line) * 0.5f));
        const bool spills = x + line > clip.Max.x || y + line > clip.Max.y || y < clip.Min.y;
        if (spills) ImGui::PushClipRect(clip.Min, clip.Max, true);
        DrawIcon(*content.icon, x, y, line, tint);
        if (spills) ImGui::PopClipRect();
    }
    if (!content.text.empty()) {
        ImGui::RenderTextClippedEx(dl, ImVec2(left + iconWidth, y0), ImVec2(x1, y1), begin, end,
                                   &textSize, ImVec2(0, 0.5f), &clip);
    }
}

bool ImGuiGuiBackend::Button(const Rect& r, const GuiContent& content, const GuiStyle& style,
                             Color tint) {
    if (r.width <= 0 || r.height <= 0) return false;
    Place(r);
    const StyleScope scope(style, tint, Padding(style));
    // The face as ImGui draws a button's, the content over it as ImGui centres a caption.
    const bool clicked = ImGui::Button("##button", ImVec2(r.width, r.height));
    DrawContent(r, r.x + style.paddingX, r.xMax() - style.paddingX, content, style, tint,
                ImGui::GetStyle().ButtonTextAlign.x, false);
    ImGui::PopID();
    return clicked;
}

void ImGuiGuiBackend::Label(const Rect& r, const GuiContent& content, const GuiStyle& style,
                            Color tint) {
    Face(r, style, tint);
    const StyleScope scope(style, tint, Padding(style));
    DrawContent(r, r.x + style.paddingX, r.xMax() - style.paddingX, content, style, tint, 0, true);
}

bool ImGuiGuiBackend::TextField(const Rect& r, std::string& text, bool multiline,
                                const GuiStyle& style, Color tint) {
    if (r.width <= 0 || r.height <= 0) return false;
    Place(r);
    bool changed = false;
    if (multiline) {
        const StyleScope scope(style, tint, Padding(style));
        changed = ImGui::InputTextMultiline("##text", &text, ImVec2(r.width, r.height));
    } else {
        // A line of text fills the rectangle: the padding above and below it makes up the height.
        const float padY = std::max(0.0f, (r.height - ImGui::GetFontSize()) * 0.5f);
        const StyleScope scope(style, tint, ImVec2(style.paddingX, padY));
        ImGui::SetNextItemWidth(r.width);
        changed = ImGui::InputText("##text", &text);
        // While nothing else takes the keys, a steady caret after the text shows where typing
        // will go; once the field is edited ImGui draws its own, blinking one.
        if (!ImGui::IsItemActive() && ImGui::GetActiveID() == 0) {
            const float width = ImGui::CalcTextSize(text.c_str()).x;
            const float x =
                std::floor(std::min(r.x + style.paddingX + width + 1, r.xMax() - style.paddingX));
            const float y0 = r.y + padY, y1 = std::min(y0 + ImGui::GetFontSize(), r.yMax());
            ImGui::GetWindowDrawList()->AddLine(ImVec2(x, y0), ImVec2(x, y1),
                                                ImGui::GetColorU32(ImGuiCol_Text), 1.0f);
        }
    }
    ImGui::PopID();
    return changed;
}

bool ImGuiGuiBackend::Toggle(const Rect& r, bool value, const GuiContent& content,
                             const GuiStyle& style, Color tint) {
    if (r.width <= 0 || r.height <= 0) return value;
    Place(r);
    const StyleScope scope(style, tint, Padding(style));
    // The whole rectangle answers the pointer, as a checkbox's caption does.
    const bool pressed = ImGui::InvisibleButton("##toggle", ImVec2(r.width, r.height));
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    const bool on = pressed ? !value : value;
    // The box a line of text high after the padding, the content right of it (as the layout
    // measures a toggle).
    const float side = std::min(ImGui::GetFontSize(), r.height);
    const ImVec2 box(std::floor(r.x + style.paddingX), std::floor(r.y + (r.height - side) * 0.5f));
    const ImGuiCol face = held && hovered ? ImGuiCol_FrameBgActive
                          : hovered       ? ImGuiCol_FrameBgHovered
                                          : ImGuiCol_FrameBg;
    ImGui::RenderFrame(box, ImVec2(box.x + side, box.y + side), ImGui::GetColorU32(face), true,
                       style.rounding);
    if (on) {
        const float pad = std::max(1.0f, std::floor(side / 6));
        ImGui::RenderCheckMark(ImGui::GetWindowDrawList(), ImVec2(box.x + pad, box.y + pad),
                               ImGui::GetColorU32(ImGuiCol_CheckMark), side - 2 * pad);
    }
    const float textX = r.x + style.paddingX + side + kIconGap;
    DrawContent(r, textX, r.xMax() - style.paddingX, content, style, tint, 0, false);
    ImGui::PopID();
    return on;
}

void ImGuiGuiBackend::Box(const Rect& r, const GuiStyle& style, Color tint) {
    Face(r, style, tint);
}

void ImGuiGuiBackend::BeginScroll(const Rect& viewport, Vector2 content, Vector2& scroll,
                                  const GuiSkin& skin, Color tint) {
    const int index = scrollViews_++;
    const ImVec2 min(viewport.x, viewport.y), max(viewport.xMax(), viewport.yMax());
    // Clipped to the viewport within what outer views show: drawing and the pointer's hover alike.
    ImGui::PushClipRect(min, max, true);
    OpenScroll open;
    // Under the pointer: in the viewport where it can be seen, no other window over the GUI.
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         ImGui::IsMouseHoveringRect(min, max, true);
    // The last view begun under the pointer is the innermost: the wheel goes to it next pass.
    if (hovered) wheelCandidate_ = index;
    const float range = content.y - viewport.height;
    const float width = std::min(skin.scrollBarWidth, viewport.width);
    if (range > 0 && width > 0 && viewport.height > 0) {
        const ImGuiIO& io = ImGui::GetIO();
        if (hovered && index == wheelTarget_ && io.MouseWheel != 0) {
            const float row = ImGui::GetFontSize() + 2 * skin.button.paddingY + skin.spacing;
            scroll.y -= io.MouseWheel * kWheelRows * row;
        }
        scroll.y = std::clamp(scroll.y, 0.0f, range);
        const float track = viewport.height;
        const float thumb =
            std::clamp(track * viewport.height / content.y, std::min(kMinThumb, track), track);
        const float travel = track - thumb;
        open.bar = true;
        open.x0 = viewport.xMax() - width;
        open.x1 = viewport.xMax();
        open.y0 = viewport.y;
        open.y1 = viewport.yMax();
        // Pressed on the thumb, it follows the pointer from where it was taken; pressed on the
        // track, the thumb's middle jumps there first.
        ImGui::PushID(nextId_++);
        ImGui::SetCursorScreenPos(ImVec2(open.x0, open.y0));
        ImGui::InvisibleButton("##scrollbar", ImVec2(width, track));
        float thumbY = viewport.y + travel * scroll.y / range;
        const float pointer = io.MousePos.y;
        if (ImGui::IsItemActivated()) {
            grab_ = pointer >= thumbY && pointer < thumbY + thumb ? pointer - thumbY : thumb / 2;
        }
        if (ImGui::IsItemActive() && travel > 0) {
            scroll.y = std::clamp((pointer - grab_ - viewport.y) / travel, 0.0f, 1.0f) * range;
            thumbY = viewport.y + travel * scroll.y / range;
        }
        const bool lit = ImGui::IsItemActive() || ImGui::IsItemHovered();
        ImGui::PopID();
        open.thumbY0 = thumbY;
        open.thumbY1 = thumbY + thumb;
        Color bar = skin.scrollBar;
        if (lit) {
            // Lighter while under the pointer or dragged.
            bar = Color(bar.r + (1 - bar.r) * 0.2f, bar.g + (1 - bar.g) * 0.2f,
                        bar.b + (1 - bar.b) * 0.2f, bar.a);
        }
        open.colour = TintedU32(bar, tint);
        open.trackColour = TintedU32(
            Color(skin.scrollBar.r, skin.scrollBar.g, skin.scrollBar.b, skin.scrollBar.a * 0.3f),
            tint);
    }
    scrolls_.push_back(open);
}

void ImGuiGuiBackend::EndScroll() {
    if (scrolls_.empty()) return;
    const OpenScroll s = scrolls_.back();
    scrolls_.pop_back();
    if (s.bar) {
        // Over the view's contents, still inside its clip.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(s.x0, s.y0), ImVec2(s.x1, s.y1), s.trackColour);
        const float inset = s.x1 - s.x0 >= 8 ? 2.0f : 0.0f;
        dl->AddRectFilled(ImVec2(s.x0 + inset, s.thumbY0 + inset),
                          ImVec2(s.x1 - inset, s.thumbY1 - inset), s.colour,
                          (s.x1 - s.x0 - 2 * inset) / 2);
    }
    ImGui::PopClipRect();
}

void ImGuiGuiBackend::EndPass() {
    if (!windowOpen_) return;
    while (!scrolls_.empty()) EndScroll();
    wheelTarget_ = wheelCandidate_;
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleVar(2);
    windowOpen_ = false;
}

}  // namespace Tarnivo
