// The immediate-mode GUI drawn by the window's ImGui backend: a real Gui laying out and drawing in
// a real SDL window on the offscreen driver (Mesa's software renderer), checked on the frames read
// back, with pointer and wheel events handed to ImGui as the window's event loop hands them.
// Each skin's picture is kept under the build folder (gui-window/) for a look by eye.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Gui.h"
#include "platform/render/Gl.h"
#include "platform/render/ImGuiGuiBackend.h"
#include "platform/render/ImGuiLayer.h"
#include "platform/render/Screenshot.h"
#include "platform/render/Window.h"

namespace Tarnivo {
namespace {

constexpr int kW = 640, kH = 400;
// What is behind the GUI: a colour no skin uses.
constexpr Color kClear{0.20f, 0.45f, 0.30f, 1};

struct Rgbf {
    float r, g, b;
};

Rgbf Opaque(Color c) {
    return {c.r, c.g, c.b};
}

// `top` blended over `under` as ImGui's renderer blends.
Rgbf Over(Color top, Rgbf under) {
    return {top.r * top.a + under.r * (1 - top.a), top.g * top.a + under.g * (1 - top.a),
            top.b * top.a + under.b * (1 - top.a)};
}

int Distance(Rgba p, Rgbf c) {
    return std::max({std::abs(p.r - int(std::lround(c.r * 255))),
                     std::abs(p.g - int(std::lround(c.g * 255))),
                     std::abs(p.b - int(std::lround(c.b * 255)))});
}

std::string Show(Rgba p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) +
           ")";
}

// The pixels of a rectangle that pass `match`: how many, and their bounds.
struct Found {
    int count = 0;
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    float midX() const { return (x0 + x1 + 1) / 2.0f; }
    float midY() const { return (y0 + y1 + 1) / 2.0f; }
};

template <class F>
Found Scan(const PixelImage& img, const Rect& r, F&& match) {
    Found f;
    const int xa = std::max(0, int(std::ceil(r.x))),
              xb = std::min(img.width, int(std::floor(r.xMax())));
    const int ya = std::max(0, int(std::ceil(r.y))),
              yb = std::min(img.height, int(std::floor(r.yMax())));
    for (int y = ya; y < yb; ++y) {
        for (int x = xa; x < xb; ++x) {
            if (!match(img.at(x, y))) continue;
            ++f.count;
            f.x0 = std::min(f.x0, x);
            f.x1 = std::max(f.x1, x);
            f.y0 = std::min(f.y0, y);
            f.y1 = std::max(f.y1, y);
        }
    }
    return f;
}

// Pixels of a text at full strength in the text colour (glyph stems, not their soft edges).
auto Ink(Color text) {
    return [c = Opaque(text)](Rgba p) { return Distance(p, c) <= 40; };
}

// The folder icon's amber, unlike any skin's face or text.
bool Amber(Rgba p) {
    return p.r > 190 && p.g > 110 && p.g < 225 && p.b < 130 && p.r - p.b > 100;
}

// The icons drawn by name; the last is none the window knows (a plain square).
constexpr const char* kIcons[] = {"file", "folder", "back", "drive", "other"};

GuiTextureRef Texture(std::string name, std::string file) {
    return std::make_shared<const GuiTexture>(GuiTexture{std::move(name), std::move(file)});
}

class GuiWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        WindowSettings settings;
        settings.width = kW;
        settings.height = kH;
        settings.offscreen = true;
        std::string error;
        window_ = Window::Open(settings, error);
        ASSERT_TRUE(window_) << error;
        layer_ = ImGuiLayer::Create(*window_, error);
        ASSERT_TRUE(layer_) << error;
        gui_.SetScreenSize(kW, kH);
        gui_.SetBackend(std::make_unique<ImGuiGuiBackend>(*layer_));
    }
    void TearDown() override {
        gui_.SetBackend(nullptr);
        layer_.reset();
        window_.reset();
    }

    // One pass of `draw` rendered over the clear colour; the picture when asked for.
    PixelImage Frame(const std::function<void()>& draw, bool capture = false) {
        glViewport(0, 0, kW, kH);
        glClearColor(kClear.r, kClear.g, kClear.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gui_.BeginPass();
        draw();
        gui_.EndPass();
        layer_->Render();
        PixelImage img = capture ? ReadFramebuffer(kW, kH) : PixelImage{};
        glFinish();
        return img;
    }
    void Frames(int n, const std::function<void()>& draw) {
        for (int i = 0; i < n; ++i) Frame(draw);
    }

    void Pointer(Uint32 type, float x, float y, int wheel = 0) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = int(x);
            e.motion.y = int(y);
        } else if (type == SDL_MOUSEWHEEL) {
            e.wheel.y = wheel;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = int(x);
            e.button.y = int(y);
        }
        layer_->ProcessEvent(e);
    }
    // One wheel notch (negative: towards the player, scrolling down) with the pointer at (x, y).
    void Wheel(float x, float y, int notches, const std::function<void()>& draw) {
        Pointer(SDL_MOUSEMOTION, x, y);
        Frame(draw);
        Pointer(SDL_MOUSEWHEEL, x, y, notches);
        Frame(draw);
    }
    // A press and a release at (x, y), a frame each.
    void Click(float x, float y, const std::function<void()>& draw) {
        Pointer(SDL_MOUSEMOTION, x, y);
        Frame(draw);
        Pointer(SDL_MOUSEBUTTONDOWN, x, y);
        Frame(draw);
        Pointer(SDL_MOUSEBUTTONUP, x, y);
        Frame(draw);
    }

    const GuiControl* Find(GuiControl::Kind kind, const std::string& text = {}, int nth = 0) const {
        for (const GuiControl& c : gui_.lastPass()) {
            if (c.kind == kind && (text.empty() || c.text == text) && nth-- == 0) return &c;
        }
        ADD_FAILURE() << "no control \"" << text << "\" was drawn";
        return nullptr;
    }

    std::unique_ptr<Window> window_;
    std::unique_ptr<ImGuiLayer> layer_;
    Gui gui_;
};

TEST_F(GuiWindow, EveryControlDrawsAtItsRectangleWithItsSkinsColoursAndScrolledRowsAreClipped) {
    const GuiTextureRef textured = Texture("picture", "icons/folder.png");  // only the PNG is amber
    const GuiTextureRef drawn = Texture("folder", "");
    const GuiTextureRef unreadable = Texture("folder", "icons/no-such-icon.png");
    bool on = true;
    std::string text = "hello";
    Vector2 scroll;
    const auto panel = [&] {
        gui_.BeginArea(Rect{20, 20, 280, 370});
        gui_.BeginVertical("box");
        gui_.Button(GuiContent("Textured", textured));
        gui_.Button(GuiContent("Drawn", drawn));
        gui_.Button(GuiContent("Fallback", unreadable));
        gui_.Button("Plain button");
        gui_.Label("Label text");
        on = gui_.Toggle(on, "Toggle");
        text = gui_.TextField(text, {});
        scroll = gui_.BeginScrollView(scroll, GuiOptions{.height = 110});
        for (int i = 0; i < 20; ++i) gui_.Button("Row " + std::to_string(i));
        gui_.EndScrollView();
        gui_.EndVertical();
        gui_.EndArea();
        // By rectangle, tall and wide: a caption in the middle, a label at the left, both centred
        // vertically.
        gui_.Button(Rect{340, 40, 260, 60}, "Centred");
        gui_.Label(Rect{340, 120, 260, 60}, "Left");
        // Each icon the window draws by name, then each PNG of assets/icons.
        gui_.BeginArea(Rect{340, 220, 260, 80});
        for (const bool png : {false, true}) {
            gui_.BeginHorizontal();
            for (const char* name : kIcons) {
                gui_.Label(GuiContent(
                    "", Texture(name, png ? std::string("icons/") + name + ".png" : "")));
            }
            gui_.EndHorizontal();
        }
        gui_.EndArea();
    };

    ImGuiStyle imguiDark;
    ImGui::StyleColorsDark(&imguiDark);
    const ImVec4 imguiButton = imguiDark.Colors[ImGuiCol_Button];
    const std::filesystem::path shots = std::filesystem::path(TARNIVO_BINARY_DIR) / "gui-window";
    std::filesystem::create_directories(shots);
    std::vector<Rgba> boxPixels;
    for (const GuiSkinRef& skin : GuiSkin::BuiltIn()) {
        SCOPED_TRACE(skin->name);
        gui_.SetSkin(skin);
        Frames(3, panel);  // the layout settles, ImGui finds its window
        const PixelImage img = Frame(panel, true);
        std::string error;
        EXPECT_TRUE(WritePng((shots / (skin->name + ".png")).string(), img, error)) << error;

        const GuiControl* box = Find(GuiControl::Kind::Box);
        ASSERT_NE(box, nullptr);
        const Rgbf boxFace = Over(skin->box.background, Opaque(kClear));
        const Rgba boxPixel = img.at(int(box->rect.x) + 3, int(box->rect.y + box->rect.height / 2));
        EXPECT_LE(Distance(boxPixel, boxFace), 3) << Show(boxPixel);
        boxPixels.push_back(boxPixel);

        // A face where its control is, in the style's colour, and text centred on a button.
        const auto faceAt = [&](const Rect& r) {
            return img.at(int(r.x) + 3, int(r.y + r.height / 2));
        };
        const GuiControl* plain = Find(GuiControl::Kind::Button, "Plain button");
        ASSERT_NE(plain, nullptr);
        EXPECT_LE(Distance(faceAt(plain->rect), Over(skin->button.background, boxFace)), 3)
            << Show(faceAt(plain->rect));
        const GuiControl* centred = Find(GuiControl::Kind::Button, "Centred");
        ASSERT_NE(centred, nullptr);
        const Rgbf buttonFace = Over(skin->button.background, Opaque(kClear));
        EXPECT_LE(Distance(faceAt(centred->rect), buttonFace), 3) << Show(faceAt(centred->rect));
        if (skin->name == "Default") {
            // The buttons the game has always had: ImGui's own dark face.
            const Color imgui{imguiButton.x, imguiButton.y, imguiButton.z, imguiButton.w};
            EXPECT_LE(Distance(faceAt(centred->rect), Over(imgui, Opaque(kClear))), 3);
        }
        for (const GuiControl* c : {plain, centred}) {
            const Found caption = Scan(img, c->rect, Ink(skin->button.text));
            ASSERT_GT(caption.count, 10) << c->text;
            EXPECT_NEAR(caption.midX(), c->rect.x + c->rect.width / 2, 3) << c->text;
            EXPECT_NEAR(caption.midY(), c->rect.y + c->rect.height / 2, 3) << c->text;
        }
        const GuiControl* label = Find(GuiControl::Kind::Label, "Label text");
        const GuiControl* left = Find(GuiControl::Kind::Label, "Left");
        ASSERT_TRUE(label && left);
        for (const GuiControl* c : {label, left}) {
            const Found ink = Scan(img, c->rect, Ink(skin->label.text));
            ASSERT_GT(ink.count, 5) << c->text;
            EXPECT_GE(ink.x0, c->rect.x + skin->label.paddingX) << c->text;
            EXPECT_LE(ink.x0, c->rect.x + skin->label.paddingX + 4) << c->text;
            EXPECT_NEAR(ink.midY(), c->rect.y + c->rect.height / 2, 3) << c->text;
        }

        // Icons left of their captions: the PNG, and the folder drawn by name without one or
        // when its file cannot be read.
        for (const char* caption : {"Textured", "Drawn", "Fallback"}) {
            const GuiControl* b = Find(GuiControl::Kind::Button, caption);
            ASSERT_NE(b, nullptr);
            const Found icon = Scan(img, b->rect, Amber);
            EXPECT_GT(icon.count, 40) << caption;
            const Found ink = Scan(img, b->rect, Ink(skin->button.text));
            EXPECT_LT(icon.x1, ink.x0) << caption;
            EXPECT_NEAR(icon.midY(), b->rect.y + b->rect.height / 2, 2) << caption;
        }

        // Every icon shows, and each named one is its own picture, not the plain square.
        const auto iconPixels = [&](int nth) {
            const Rect r = Find(GuiControl::Kind::Label, "", nth)->rect;
            std::vector<Rgba> pixels;
            for (int y = int(r.y); y < int(r.yMax()); ++y) {
                for (int x = int(r.x); x < int(r.xMax()); ++x) pixels.push_back(img.at(x, y));
            }
            return pixels;
        };
        const int iconCount = int(std::size(kIcons));
        const std::vector<Rgba> plainSquare = iconPixels(2 + iconCount - 1);
        for (int i = 0; i < 2 * iconCount; ++i) {
            const bool png = i >= iconCount;
            const char* name = kIcons[i % iconCount];
            if (png && i % iconCount == iconCount - 1) continue;  // there is no other.png
            const std::vector<Rgba> pixels = iconPixels(2 + i);
            const auto shown = std::count_if(pixels.begin(), pixels.end(), [](Rgba p) {
                return Distance(p, Opaque(kClear)) > 30;
            });
            EXPECT_GT(shown, 60) << name << (png ? ".png" : "");
            if (png || i == iconCount - 1) continue;
            ASSERT_EQ(pixels.size(), plainSquare.size());
            int different = 0;
            for (std::size_t k = 0; k < pixels.size(); ++k) {
                const Rgba a = pixels[k], b = plainSquare[k];
                different += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
            }
            EXPECT_GT(different, 40) << name << " is drawn as the plain square";
        }

        // The toggle's check mark in its box; the field's face and its text.
        const GuiControl* toggle = Find(GuiControl::Kind::Toggle, "Toggle");
        ASSERT_NE(toggle, nullptr);
        const float line = gui_.TextSize("").y;
        const Rect check{toggle->rect.x + skin->toggle.paddingX, toggle->rect.y, line,
                         toggle->rect.height};
        EXPECT_GT(Scan(img, check, Ink(skin->toggle.text)).count, 8);
        const GuiControl* field = Find(GuiControl::Kind::TextField);
        ASSERT_NE(field, nullptr);
        EXPECT_LE(Distance(faceAt(field->rect), Over(skin->textField.background, boxFace)), 3)
            << Show(faceAt(field->rect));
        EXPECT_GT(Scan(img, field->rect, Ink(skin->textField.text)).count, 10);

        // The scroll view: its first rows, a bar on its right edge, and nothing of the rows below
        // it but what was behind them.
        const GuiControl* view = Find(GuiControl::Kind::ScrollView);
        const GuiControl* row0 = Find(GuiControl::Kind::Button, "Row 0");
        ASSERT_TRUE(view && row0);
        const Rect vp = view->rect;
        EXPECT_LE(Distance(faceAt(row0->rect), Over(skin->button.background, boxFace)), 3);
        const Color track{skin->scrollBar.r, skin->scrollBar.g, skin->scrollBar.b,
                          skin->scrollBar.a * 0.3f};
        const Rgbf thumb = Over(skin->scrollBar, Over(track, boxFace));
        const Rgba thumbPixel = img.at(int(vp.xMax() - skin->scrollBarWidth / 2), int(vp.y) + 8);
        EXPECT_LE(Distance(thumbPixel, thumb), 3) << Show(thumbPixel);
        int hidden = 0;
        for (const GuiControl& c : gui_.lastPass()) {
            if (c.kind != GuiControl::Kind::Button || c.text.rfind("Row ", 0) != 0 ||
                c.rect.y < vp.yMax()) {
                continue;
            }
            ++hidden;
            const Rect below{c.rect.x, c.rect.y, c.rect.width - skin->scrollBarWidth,
                             c.rect.height};
            const Found drawnThere = Scan(img, below, [&](Rgba p) {
                return Distance(p, boxFace) > 3 &&
                       Distance(p, Over(skin->box.border, boxFace)) > 3 &&
                       Distance(p, Opaque(kClear)) > 3;
            });
            EXPECT_EQ(drawnThere.count, 0) << c.text << " shows below the viewport";
        }
        EXPECT_GT(hidden, 5);
    }
    ASSERT_EQ(boxPixels.size(), 3u);
    const Rgba dark = boxPixels[1], light = boxPixels[2];
    EXPECT_GT(std::abs(dark.r - light.r) + std::abs(dark.g - light.g) + std::abs(dark.b - light.b),
              300)
        << "Dark " << Show(dark) << ", Light " << Show(light);
}

TEST_F(GuiWindow, TheWheelAndTheBarScrollTheViewAndRowsOutsideItTakeNoClicks) {
    Vector2 scroll;
    int clicked = -1;
    const auto list = [&] {
        gui_.BeginArea(Rect{40, 40, 300, 320});
        scroll = gui_.BeginScrollView(scroll, GuiOptions{.height = 150});
        for (int i = 0; i < 30; ++i) {
            if (gui_.Button("Row " + std::to_string(i))) clicked = i;
        }
        gui_.EndScrollView();
        gui_.EndArea();
    };
    Frames(3, list);
    const GuiControl* view = Find(GuiControl::Kind::ScrollView);
    ASSERT_NE(view, nullptr);
    const Rect vp = view->rect;
    const float row0 = Find(GuiControl::Kind::Button, "Row 0")->rect.y;

    // A notch over the view scrolls three rows; the rows move up by as much.
    Wheel(vp.x + 40, vp.y + 40, -1, list);
    EXPECT_FLOAT_EQ(scroll.y, 3 * gui_.rowHeight());
    Frame(list);
    EXPECT_FLOAT_EQ(Find(GuiControl::Kind::Button, "Row 0")->rect.y, row0 - scroll.y);
    Wheel(vp.x + 40, vp.y + 40, 1, list);
    EXPECT_FLOAT_EQ(scroll.y, 0);
    // Elsewhere the wheel leaves it.
    Wheel(vp.x + 40, vp.yMax() + 30, -1, list);
    EXPECT_FLOAT_EQ(scroll.y, 0);

    // A row below the viewport does not answer a click there; a row in it does.
    const GuiControl* hidden = Find(GuiControl::Kind::Button, "Row 8");
    ASSERT_NE(hidden, nullptr);
    ASSERT_GT(hidden->rect.y, vp.yMax());
    Click(hidden->rect.x + 30, hidden->rect.y + hidden->rect.height / 2, list);
    EXPECT_EQ(clicked, -1);
    const Rect shown = Find(GuiControl::Kind::Button, "Row 2")->rect;
    Click(shown.x + 30, shown.y + shown.height / 2, list);
    EXPECT_EQ(clicked, 2);

    // A press at the foot of the bar's track brings the last row into view.
    Click(vp.xMax() - 4, vp.yMax() - 2, list);
    EXPECT_GT(scroll.y, 0);
    Frame(list);
    const Rect last = Find(GuiControl::Kind::Button, "Row 29")->rect;
    EXPECT_LE(last.yMax(), vp.yMax() + 0.5f);
    EXPECT_GT(last.yMax(), vp.yMax() - gui_.rowHeight());
}

TEST_F(GuiWindow, NestedViewsClipToBothViewportsAndTheWheelScrollsTheInnermostUnderThePointer) {
    // The inner rows in a tint of their own, to tell them from the outer rows their hidden part
    // would cover.
    const Color innerTint{1, 0.3f, 0.3f, 1};
    Vector2 outer, inner;
    const auto views = [&] {
        gui_.BeginArea(Rect{40, 20, 320, 360});
        outer = gui_.BeginScrollView(outer, GuiOptions{.height = 300});
        for (int i = 0; i < 3; ++i) gui_.Button("Outer " + std::to_string(i));
        inner = gui_.BeginScrollView(inner, GuiOptions{.height = 100});
        gui_.SetColor(innerTint);
        for (int i = 0; i < 12; ++i) gui_.Button("Inner " + std::to_string(i));
        gui_.SetColor(Color::white());
        gui_.EndScrollView();
        for (int i = 3; i < 20; ++i) gui_.Button("Outer " + std::to_string(i));
        gui_.EndScrollView();
        gui_.EndArea();
    };
    Frames(3, views);
    const GuiControl* outerView = Find(GuiControl::Kind::ScrollView, {}, 0);
    const GuiControl* innerView = Find(GuiControl::Kind::ScrollView, {}, 1);
    ASSERT_TRUE(outerView && innerView);
    const Rect outerVp = outerView->rect, innerVp = innerView->rect;
    ASSERT_LT(innerVp.yMax() + 100, outerVp.yMax());
    const GuiControl* lastInner = Find(GuiControl::Kind::Button, "Inner 11");
    ASSERT_NE(lastInner, nullptr);
    ASSERT_GT(lastInner->rect.y, innerVp.yMax() + 100) << "inner rows reach on below their view";

    // The inner rows show in their viewport only, although the outer one would show them too.
    const PixelImage img = Frame(views, true);
    const GuiSkin& skin = *gui_.skin();
    const Color face = skin.button.background;
    const Rgbf innerFace =
        Over(Color(face.r, face.g * 0.3f, face.b * 0.3f, face.a), Opaque(kClear));
    const auto isInnerFace = [&](Rgba p) { return Distance(p, innerFace) <= 3; };
    EXPECT_GT(Scan(img, innerVp, isInnerFace).count, 1000);
    const Rect belowInner{outerVp.x, innerVp.yMax() + 1, outerVp.width,
                          outerVp.yMax() - innerVp.yMax() - 1};
    EXPECT_EQ(Scan(img, belowInner, isInnerFace).count, 0);

    Wheel(innerVp.x + 40, innerVp.y + 30, -1, views);
    EXPECT_GT(inner.y, 0);
    EXPECT_FLOAT_EQ(outer.y, 0);
    const float innerScroll = inner.y;
    const Rect outerRow = Find(GuiControl::Kind::Button, "Outer 0")->rect;
    Wheel(outerRow.x + 40, outerRow.y + outerRow.height / 2, -1, views);
    EXPECT_GT(outer.y, 0);
    EXPECT_FLOAT_EQ(inner.y, innerScroll);
}

// A label laid out to its text's exact width stays on one line, whatever the fraction of a pixel
// the width ends in.
TEST_F(GuiWindow, ALabelLaidOutToItsWidthDoesNotWrap) {
    const std::string path = "/tmp/tmp.4Ss9V1yuif/rider/courses";
    const float fraction = gui_.TextSize(path).x - std::floor(gui_.TextSize(path).x);
    ASSERT_GT(fraction, 0.01f);
    ASSERT_LT(fraction, 0.5f);  // ImGui's own rounding up would take it past the rectangle
    const auto draw = [&] {
        gui_.BeginArea(Rect{0, 0, float(kW), 60});
        gui_.BeginHorizontal();
        gui_.FlexibleSpace();
        gui_.Label(path);
        gui_.FlexibleSpace();
        gui_.EndHorizontal();
        gui_.EndArea();
    };
    Frames(2, draw);
    const PixelImage img = Frame(draw, true);
    const Rect label = gui_.lastPass().front().rect;
    const Color ink = gui_.skin()->label.text;
    EXPECT_GT(Scan(img, label, Ink(ink)).count, 50);
    // Nothing below the label's line: a wrapped second line would be there.
    EXPECT_EQ(Scan(img, Rect{label.x, label.yMax(), label.width, 30}, Ink(ink)).count, 0);
}

TEST_F(GuiWindow, TextIsAsWideInTheWindowAsTheLayoutMeasuresIt) {
    Frame([] {});  // ImGui builds the font atlas at the first frame
    ImFont* font = layer_->guiFont();
    for (const std::string text :
         {"Plain button", "Row 12", "na\xc3\xafve caf\xc3\xa9",
          "\xe2\x86\x90 \xe2\x86\x91 \xe2\x86\x92", "bad \xff\xfe name", "cut \xe2\x86",
          "two\nlines", "/tmp/tmp.4Ss9V1yuif/rider/courses"}) {
        SCOPED_TRACE(text);
        const ImVec2 drawn =
            font->CalcTextSizeA(font->FontSize, 1e9f, 0, text.data(), text.data() + text.size());
        const Vector2 laidOut = gui_.TextSize(text);
        EXPECT_NEAR(drawn.x, laidOut.x, 0.01f);
        EXPECT_NEAR(drawn.y, laidOut.y, 0.01f);
    }
    // Bytes that are not UTF-8 show the replacement character, not a question mark.
    EXPECT_NE(font->FindGlyphNoFallback(0xFFFD), nullptr);
}

}  // namespace
}  // namespace Tarnivo
