// FontMetrics: text sizes in the GUI font as Dear ImGui measures them when the window draws, so
// the headless layout and the window agree to the pixel. The font is DejaVu Sans at 18 px, read
// with stb_truetype: a text's width is the sum of its code points' advances (fractional, no
// kerning), its height one line of 18 px per line ('\n' starts a line). Code points the window does
// not load (outside kGuiGlyphRanges, or missing from the font) measure as ImGui's fallback glyph.
// Without the font file every code point is 0.55 of the line height wide (logged once).
// Immutable once made; safe to read from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Vector2.h"

namespace Tarnivo {

// The GUI font's file (under assets/fonts, else Debian's DejaVu folder) and size in pixels.
inline constexpr const char* kGuiFontFile = "DejaVuSans.ttf";
inline constexpr float kGuiFontPixels = 18.0f;

// The code points the window's GUI font holds, as zero-terminated pairs of first and last (ImGui's
// glyph ranges; the element type is ImWchar's, 16 bits): Latin-1, the arrows, and U+FFFD, the
// replacement character shown for bytes that are not UTF-8.
inline constexpr unsigned short kGuiGlyphRanges[] = {0x0020, 0x00FF, 0x2190, 0x2193,
                                                     0xFFFD, 0xFFFD, 0};

// Where a font of the given file name is: assets/fonts first, then Debian's DejaVu folder.
// Empty when neither has it.
std::string FindFontFile(const std::string& fileName);

class FontMetrics {
  public:
    // The GUI font, loaded on first use.
    static const FontMetrics& Gui();

    // The font in the TTF file at `path` at `pixels` px holding the code points of `ranges`
    // (zero-terminated pairs); the fixed-width stand-in when the file cannot be read.
    FontMetrics(const std::string& path, float pixels, std::span<const unsigned short> ranges);

    // Width of the widest line and height of all lines of a UTF-8 text; an empty text is one line
    // high and no wider than nothing.
    Vector2 Measure(std::string_view utf8) const;
    float lineHeight() const { return pixels_; }
    // The advance of one code point.
    float Advance(char32_t codePoint) const;
    // False when the font file could not be read (the stand-in widths are in use).
    bool loaded() const { return loaded_; }

  private:
    struct Range {
        char32_t first, last;
        std::size_t offset;  // of `first` in advances_
    };
    float pixels_;
    bool loaded_ = false;
    std::vector<Range> ranges_;
    std::vector<float> advances_;  // negative: not in the font
    float fallback_ = 0;
    float tab_ = 0;
};

}  // namespace Tarnivo
