// The look of the immediate-mode GUI: textures (icons), contents (a text and an optional icon),
// styles (colours, frame and padding of one kind of control) and skins (a named set of styles).
// The layout reads a style's padding and spacing; the drawing backend reads the rest. Headless a
// texture is only a name. Plain values, shared by reference (std::shared_ptr to const).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Color.h"

namespace Tarnivo {

// An image drawn as an icon. `file` is a PNG under assets/ (for example "icons/folder.png"); a
// window loads it once and keeps it. Without a file, or when it cannot be read, the window draws
// the icon named `name` itself ("file", "folder", "back", "drive"), or a plain square.
struct GuiTexture {
    std::string name;
    std::string file;
};
using GuiTextureRef = std::shared_ptr<const GuiTexture>;

// What a layout button or label shows: a text, and an icon to its left when one is given.
struct GuiContent {
    std::string text;
    GuiTextureRef icon;

    GuiContent() = default;
    GuiContent(std::string_view t) : text(t) {}        // NOLINT: a caption is the common case
    GuiContent(const char* t) : text(t) {}             // NOLINT
    GuiContent(std::string t) : text(std::move(t)) {}  // NOLINT
    GuiContent(std::string t, GuiTextureRef i) : text(std::move(t)), icon(std::move(i)) {}
};

// One kind of control's look. Colours are multiplied by the GUI's tint when drawn.
struct GuiStyle {
    std::string name;
    Color background{0.26f, 0.59f, 0.98f, 0.40f};  // face of a framed control
    Color hovered{0.26f, 0.59f, 0.98f, 1.00f};     // face under the pointer
    Color active{0.06f, 0.53f, 0.98f, 1.00f};      // face while pressed, or of a chosen grid cell
    Color text{1, 1, 1, 1};
    Color border{0.43f, 0.43f, 0.50f, 0.50f};
    float borderSize = 0;
    float rounding = 0;
    bool framed = true;  // false: only the content is drawn (labels, plain groups)
    float paddingX = 6;  // between the frame and the content, each side
    float paddingY = 3;
};
using GuiStyleRef = std::shared_ptr<const GuiStyle>;

// A named set of styles. `Style(name)` finds one by name ("box", "button", "label", "textfield",
// "toggle", "scrollview", "area"); an unknown name gives the plain group style (no frame).
struct GuiSkin {
    std::string name;
    GuiStyle box, button, label, textField, toggle, scrollView, area, plain;
    float spacing = 4;  // gap between neighbouring controls of a group
    float scrollBarWidth = 14;
    Color scrollBar{0.31f, 0.31f, 0.31f, 1};

    const GuiStyle& Style(std::string_view styleName) const;

    // The skin in force when none was set: the look the game's GUI has always had.
    static std::shared_ptr<const GuiSkin> Default();
    // Deeper colours, rounded frames.
    static std::shared_ptr<const GuiSkin> Dark();
    // Light faces and dark text.
    static std::shared_ptr<const GuiSkin> Light();
    // Default, Dark and Light, in that order.
    static std::vector<std::shared_ptr<const GuiSkin>> BuiltIn();
};
using GuiSkinRef = std::shared_ptr<const GuiSkin>;

}  // namespace Tarnivo
