/*
 * Measures UTF-8 text for the GUI from a table of glyph widths, without drawing anything. The
 * constructor reads the font file once and stores the scaled advance of each code point in the
 * given ranges; Measure then decodes text and adds up what Advance finds in that table. If the
 * font cannot be loaded, a fixed width stands in, so measuring still gives usable sizes.
 */
#include "platform/gui/FontMetrics.h"

#include <stb_truetype.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/assets/Assets.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

constexpr const char* kSystemFonts = "/usr/share/fonts/truetype/dejavu/";
// Width of a code point, in line heights, when there is no font to measure with (the warning
// says so).
constexpr float kStandInWidth = 0.55f;
// ImGui draws a tab as this many spaces.
constexpr int kTabSpaces = 4;
constexpr char32_t kReplacement = 0xFFFD;

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One code point of `text` from `i` on, as ImGui decodes it: a malformed sequence is U+FFFD and
// uses up the bytes it claimed that are there (at least one).
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    // Positions past the end read as 0, which is not a continuation byte, so a sequence cut off by
    // the end of the text comes out as malformed.
    const auto byte = [&](std::size_t k) {
        return i + k < text.size() ? (unsigned char)text[i + k] : 0u;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4, c = lead & 0x07, least = 0x10000;
    }
    bool bad = length == 0;
    for (int k = 1; k < length; ++k) {
        const unsigned b = byte(std::size_t(k));
        if ((b & 0xC0) != 0x80) bad = true;
        // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC, the
        // euro sign.
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 would decode to 0, below the least value 0x80), surrogates and
    // values beyond Unicode.
    if (!bad && (c < least || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)) bad = true;
    if (!bad) {
        i += std::size_t(length);
        return c;
    }
    // The step is at least 1 and stays inside the text, which Measure's loop relies on. E2 82 at
    // the end claims 3 bytes but has 2, so 2 are used; a stray 80 claims none and uses 1.
    int present = 0;
    for (std::size_t k = 0; k < 4; ++k) present += byte(k) != 0;
    i += std::size_t(std::clamp(std::min(std::max(length, 1), present), 1, 4));
    return kReplacement;
}

}  // namespace

std::string FindFontFile(const std::string& fileName) {
    std::error_code ec;
    const std::string bundled = AssetPath("fonts/" + fileName);
    if (std::filesystem::is_regular_file(bundled, ec)) return bundled;
    const std::string system = kSystemFonts + fileName;
    if (std::filesystem::is_regular_file(system, ec)) return system;
    return "";
}

const FontMetrics& FontMetrics::Gui() {
    // Built on the first call and shared afterwards, so the file is read, and a missing font
    // warned about, once.
    static const FontMetrics font(FindFontFile(kGuiFontFile), kGuiFontPixels, kGuiGlyphRanges);
    return font;
}

FontMetrics::FontMetrics(const std::string& path, float pixels,
                         std::span<const unsigned short> ranges)
    : pixels_(pixels) {
    const std::vector<unsigned char> data =
        path.empty() ? std::vector<unsigned char>{} : ReadFile(path);
    // The font info points into `data`, which is gone when the constructor returns, so every width
    // needed later is taken here.
    stbtt_fontinfo font{};
    const int offset = data.empty() ? -1 : stbtt_GetFontOffsetForIndex(data.data(), 0);
    loaded_ = offset >= 0 && stbtt_InitFont(&font, data.data(), offset) != 0;
    if (!loaded_) {
        fallback_ = kStandInWidth * pixels;
        tab_ = fallback_;
        Log::Warning(
            "gui: the font " + (path.empty() ? std::string(kGuiFontFile) : path) +
            " cannot be read (Debian package fonts-dejavu-core); each character of a text is"
            " measured as 0.55 of a line high");
        return;
    }
    const float scale = stbtt_ScaleForPixelHeight(&font, pixels);
    for (std::size_t k = 0; k + 1 < ranges.size() && ranges[k] != 0; k += 2) {
        // Ranges share one array, and offset says where each begins. With 0x20 to 0xFF first, 'A'
        // is at 0x41 - 0x20 = 33 and the next range starts at 224. A reversed pair shrinks to its
        // first code point.
        const Range r{ranges[k], std::max<char32_t>(ranges[k], ranges[k + 1]), advances_.size()};
        ranges_.push_back(r);
        for (char32_t c = r.first; c <= r.last; ++c) {
            const int glyph = stbtt_FindGlyphIndex(&font, int(c));
            int advance = 0, bearing = 0;
            if (glyph != 0) stbtt_GetGlyphHMetrics(&font, glyph, &advance, &bearing);
            // -1 marks a glyph the font lacks, since 0 is a valid advance for characters that take
            // no width.
            advances_.push_back(glyph != 0 ? float(advance) * scale : -1.0f);
        }
    }
    // ImGui's fallback glyph: the first of U+FFFD, '?' and ' ' that the font holds.
    const auto held = [&](char32_t c) {
        for (const Range& r : ranges_) {
            if (c >= r.first && c <= r.last) return advances_[r.offset + (c - r.first)];
        }
        return -1.0f;
    };
    for (char32_t c : {kReplacement, char32_t('?'), char32_t(' ')}) {
        if ((fallback_ = held(c)) >= 0) break;
    }
    // If none of the three is held the value is still -1, which would make lines shrink, so it
    // becomes 0.
    fallback_ = std::max(fallback_, 0.0f);
    const float space = held(' ');
    tab_ = space >= 0 ? kTabSpaces * space : fallback_;
}

float FontMetrics::Advance(char32_t codePoint) const {
    if (codePoint == '\t') return tab_;
    if (!loaded_) return fallback_;
    for (const Range& r : ranges_) {
        if (codePoint >= r.first && codePoint <= r.last) {
            const float a = advances_[r.offset + (codePoint - r.first)];
            return a >= 0 ? a : fallback_;
        }
    }
    return fallback_;
}

Vector2 FontMetrics::Measure(std::string_view utf8) const {
    float width = 0, line = 0, height = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, i);
        if (c == '\n') {
            width = std::max(width, line);
            height += pixels_;
            line = 0;
            continue;
        }
        if (c == '\r') continue;
        line += Advance(c);
    }
    width = std::max(width, line);
    // A trailing newline adds no line of its own: "ab\n" is one line high. Empty text is also one
    // line high.
    if (line > 0 || height == 0) height += pixels_;
    return {width, height};
}

}  // namespace Tarnivo
