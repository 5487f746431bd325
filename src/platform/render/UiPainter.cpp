/*
 * Turns the UI components of two scenes into ImGui draw commands. Paint works out one scale for
 * the screen and hands each live, active object to PaintObject, which lays down the face, then the
 * outline, then the caption, so later commands cover earlier ones. Captions go through DrawText,
 * which has WrapLines break them and may have it break them again at a smaller size; FitWord
 * handles a single word wider than the line. The broken lines are views into the component's own
 * string, so that string must not change while they are in use.
 */
#include "platform/render/UiPainter.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/Engine.h"
#include "platform/ui/UiHitTest.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

namespace {

// Channels are clamped, then rounded to the nearest byte: 0.5 gives 127.5 + 0.5, so 128.
// `alphaScale` applies before the clamp, so alpha 0.8 at half strength is stored as 102.
ImU32 ToImColor(const Color& c, float alphaScale = 1.0f) {
    auto byte = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return IM_COL32(byte(c.r), byte(c.g), byte(c.b), byte(c.a * alphaScale));
}

// Where a line from `ls` to `end` that is one word too wide for `width` (a long path) is cut: after
// the last '/' that fits, else at the last whole UTF-8 character that fits; `end` when it fits.
std::size_t FitWord(ImFont& font, float size, std::string_view para, std::size_t ls,
                    std::size_t end, float width) {
    auto wide = [&](std::size_t to) {
        return font.CalcTextSizeA(size, FLT_MAX, 0, para.data() + ls, para.data() + to).x > width;
    };
    // A single byte is returned as it is, however narrow the line, since it cannot be cut further.
    if (end <= ls + 1 || !wide(end)) return end;
    // The cut starts one byte in, so the result lies past `ls` even when nothing fits; WrapLines
    // relies on that to move forward.
    std::size_t fit = ls + 1;
    for (std::size_t i = ls + 1; i < end; ++i) {
        if ((static_cast<unsigned char>(para[i]) & 0xC0) == 0x80) continue;  // inside a character
        if (wide(i)) break;
        fit = i;
    }
    // With "/usr/local" and room for 7 characters, the last slash in "/usr/lo" is at 4, so the
    // line becomes "/usr/". A slash at position 0 is ignored, as it would leave a line holding
    // just "/".
    const std::size_t slash = para.substr(ls, fit - ls).rfind('/');
    return slash != std::string_view::npos && slash > 0 ? ls + slash + 1 : fit;
}

// The text broken at spaces into lines no wider than `width` at `size` pixels; a word wider than
// that is broken where it reaches the edge.
void WrapLines(ImFont& font, float size, std::string_view text, float width,
               std::vector<std::string_view>& lines) {
    lines.clear();
    std::size_t start = 0;
    // `<=` lets a text that ends in a newline, or an empty one, still yield a last empty line.
    while (start <= text.size()) {
        std::size_t newline = text.find('\n', start);
        std::string_view para = text.substr(
            start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
        std::size_t ls = 0;
        // The second condition gives a blank paragraph its one empty line; the break at the end of
        // the loop stops it from repeating, since `ls` stays 0.
        while (ls < para.size() || (ls == 0 && para.empty())) {
            std::size_t end = para.size(), lastFit = std::string_view::npos;
            // Runs one past the last character so that the final word, which has no space after
            // it, is measured too.
            for (std::size_t i = ls; i <= para.size(); ++i) {
                if (i != para.size() && para[i] != ' ') continue;
                const std::string_view candidate = para.substr(ls, i - ls);
                const float w = font.CalcTextSizeA(size, FLT_MAX, 0, candidate.data(),
                                                   candidate.data() + candidate.size())
                                    .x;
                // The first candidate is taken even when too wide, and FitWord then cuts it.
                // Otherwise the last one that fits wins: "aa bb cc" with room for five characters
                // stops at 8 and keeps 5, giving "aa bb".
                if (w <= width || lastFit == std::string_view::npos) lastFit = i;
                if (w > width) break;
            }
            end = lastFit == std::string_view::npos ? para.size() : lastFit;
            end = FitWord(font, size, para, ls, end, width);
            lines.push_back(para.substr(ls, end - ls));
            // Spaces at the break are dropped so the next line starts on a word; those that open a
            // paragraph stay and count towards its width.
            ls = end;
            while (ls < para.size() && para[ls] == ' ') ++ls;
            if (para.empty()) break;
        }
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
}

void DrawText(ImDrawList& list, ImFont& font, const Text& text, const Rect& r, float scale) {
    if (text.text.empty() || text.color.a <= 0.0f || r.width <= 0 || r.height <= 0) return;
    float size = float(text.fontSize) * scale;
    // Kept between calls to reuse its storage; WrapLines empties it before filling it.
    static thread_local std::vector<std::string_view> lines;
    WrapLines(font, size, text.text, r.width, lines);
    // Shrink rather than spill out of the rectangle's height.
    const float lineGap = 1.15f;
    float total = size * lineGap * float(lines.size());
    // Text may stand 30% taller than its rectangle before it shrinks, and never goes below half
    // size. At height 40 the limit is 52: a total of 80 scales by 0.65, one of 120 stops at 0.5
    // and may still overflow. Smaller glyphs can fit more words on a line, hence the second wrap.
    if (total > r.height * 1.3f && total > 0) {
        size *= std::max(0.5f, r.height * 1.3f / total);
        WrapLines(font, size, text.text, r.width, lines);
        total = size * lineGap * float(lines.size());
    }
    const Color& c = text.color;
    // Weighted brightness, with green counting most: yellow gives 0.89 and gets a shadow, pure
    // green gives 0.59 and does not.
    const bool light = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b > 0.6f;
    // Half of the extra line gap goes above the first line, so the glyphs and not just the line
    // boxes are centred.
    float y = r.y + (r.height - total) / 2 + size * (lineGap - 1) / 2;
    for (std::string_view line : lines) {
        const float w =
            font.CalcTextSizeA(size, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
        const ImVec2 at(r.x + (r.width - w) / 2, y);
        // A soft shadow keeps light text readable over the bright sky.
        if (light) {
            // One pixel up to size 24, then growing with the text: 2 pixels at size 48.
            const float off = std::max(1.0f, size / 24);
            list.AddText(&font, size, ImVec2(at.x + off, at.y + off),
                         ToImColor(Color{0, 0, 0, c.a}, 0.45f), line.data(),
                         line.data() + line.size());
        }
        list.AddText(&font, size, at, ToImColor(c), line.data(), line.data() + line.size());
        y += size * lineGap;
    }
}

void PaintObject(GameObject& go, ImDrawList& list, ImFont& font, int width, int height,
                 float scale) {
    const Image* image = go.GetComponent<Image>();
    const Text* text = go.GetComponent<Text>();
    const Button* button = go.GetComponent<Button>();
    if (!image && !text && !button) return;
    const float rounding = (button ? 14.0f : 6.0f) * scale;
    // A fully transparent image draws neither face nor outline, and its presence also rules out
    // the plain button face below. The caption is still drawn.
    if (image && image->color.a > 0.0f) {
        const Rect r = ScreenRectOf(image->layout, width, height);
        if (image->shape == ImageShape::Diamond) {
            const float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
            list.AddQuadFilled(ImVec2(cx, r.y), ImVec2(r.xMax(), cy), ImVec2(cx, r.yMax()),
                               ImVec2(r.x, cy), ToImColor(image->color));
        } else {
            list.AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.xMax(), r.yMax()),
                               ToImColor(image->color), rounding);
        }
        if (button) {
            // The outline takes half the image's alpha, so it fades along with the face.
            list.AddRect(ImVec2(r.x, r.y), ImVec2(r.xMax(), r.yMax()),
                         ToImColor(Color{1, 1, 1, image->color.a}, 0.5f), rounding, 0,
                         std::max(1.0f, 2.0f * scale));
        }
    } else if (button && !image) {
        const Rect r = ScreenRectOf(button->layout, width, height);
        list.AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.xMax(), r.yMax()),
                           ToImColor(Color{0.25f, 0.25f, 0.3f, 0.8f}), rounding);
    }
    if (text) {
        // A button's caption follows the button's face even where the text's own layout is unset.
        const UiLayout& layout =
            (button && text->layout.rect.width <= 0) ? button->layout : text->layout;
        DrawText(list, font, *text, ScreenRectOf(layout, width, height), scale);
    }
}

}  // namespace

void UiPainter::Paint(Engine& engine, ImDrawList& list, ImFont& font, int width, int height) {
    const float scale = UiScale(width, height);
    // The persistent scene goes first, so the active scene's elements land on top. There may be no
    // active scene, hence the null check.
    for (Scene* scene : {&engine.persistentScene(), engine.activeScene()}) {
        if (!scene) continue;
        for (const auto& go : scene->objects()) {
            if (go->destroying() || !go->activeInHierarchy()) continue;
            PaintObject(*go, list, font, width, height, scale);
        }
    }
}

}  // namespace Tarnivo
