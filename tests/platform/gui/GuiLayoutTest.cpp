/*
 * Checks text measurement first, then the layout, input and drawing of Gui against rectangles
 * worked out from the default skin's sizes. The fixture gives Gui a backend that draws nothing and
 * notes what it was asked to draw. A test hands Run a drawing function, which Run puts between
 * BeginPass and EndPass, and then reads the controls of the last pass and the backend's calls.
 * Clicks and typing are queued before the pass that is to consume them. Values such as a scroll
 * position, a toggle or a selection live in the test, which stores what a control returns and
 * passes it in again in the next pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/FontMetrics.h"
#include "platform/gui/Gui.h"
#include "platform/log/Log.h"

namespace Tarnivo {

// Kept out of the unnamed namespace so that argument-dependent lookup can find it beside Rect when
// GoogleTest prints a failed comparison.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

using Kind = GuiControl::Kind;

// Sizes of the default skin: a button, label, field or toggle is one 18 px line and 3 px above and
// below; buttons, fields and toggles pad their text by 6 px each side, labels by 2; a box pads
// by 6.
constexpr float kLine = 18, kControl = 24, kSpacing = 4, kBoxPad = 6, kBar = 14,
                kRow = kControl + kSpacing;

// What the drawing backend was asked to do, one line a call.
struct BackendCall {
    // Names the backend method: "button", "label", "field", "area", "toggle", "box" or "scroll". A
    // multiline TextField is recorded as "area".
    std::string call;
    Rect rect;
    std::string style;
    Color tint;
    // The caption, or for a field its contents; empty for boxes and scroll views.
    std::string text;
    Color face;  // the style's background
};

// Reports no input of its own: buttons and fields return false and a toggle returns the value it
// was given. A click or a changed text in these tests therefore comes from the queues in Gui. The
// scroll position is the exception, through `wheel`.
class RecordingBackend : public GuiBackend {
  public:
    std::vector<BackendCall> calls;
    // BeginPass does not reset these, so scrollsOpen is 0 after several passes only if the begins
    // and ends balance over all of them.
    int scrollsOpen = 0, maxScrollsOpen = 0;
    // The scroll position the backend reports for the next scroll view (a wheel), if set.
    std::optional<Vector2> wheel;
    // The size of the contents, not of the viewport, as passed to the latest BeginScroll.
    Vector2 lastContent;

    // Clearing here leaves `calls` with the last pass alone, so its indices match the drawing
    // order of one pass.
    void BeginPass(int, int) override { calls.clear(); }
    bool Button(const Rect& r, const GuiContent& c, const GuiStyle& s, Color tint) override {
        calls.push_back({"button", r, s.name, tint, c.text, s.background});
        return false;
    }
    void Label(const Rect& r, const GuiContent& c, const GuiStyle& s, Color tint) override {
        calls.push_back({"label", r, s.name, tint, c.text, s.background});
    }
    bool TextField(const Rect& r, std::string& text, bool multiline, const GuiStyle& s,
                   Color tint) override {
        calls.push_back({multiline ? "area" : "field", r, s.name, tint, text, s.background});
        return false;
    }
    bool Toggle(const Rect& r, bool value, const GuiContent& c, const GuiStyle& s,
                Color tint) override {
        calls.push_back({"toggle", r, s.name, tint, c.text, s.background});
        return value;
    }
    void Box(const Rect& r, const GuiStyle& s, Color tint) override {
        calls.push_back({"box", r, s.name, tint, "", s.background});
    }
    void BeginScroll(const Rect& viewport, Vector2 content, Vector2& scroll, const GuiSkin&,
                     Color tint) override {
        // A scroll view comes with a skin instead of a style, so style, text and face stay blank.
        calls.push_back({"scroll", viewport, "", tint, "", {}});
        lastContent = content;
        // Overwrites the position Gui passed in, with no range check, so keeping it within the
        // contents is left to Gui after this call.
        if (wheel) scroll = *wheel;
        maxScrollsOpen = std::max(maxScrollsOpen, ++scrollsOpen);
    }
    void EndScroll() override { --scrollsOpen; }
    void EndPass() override {}
};

struct GuiLayoutTest : ::testing::Test {
    Gui gui;
    RecordingBackend* backend = nullptr;

    // The 800 by 600 screen is what controls outside an area are laid out in, hence the expected
    // widths of 800. The raw pointer is taken before the move; gui owns the backend from then on.
    GuiLayoutTest() {
        gui.SetScreenSize(800, 600);
        auto b = std::make_unique<RecordingBackend>();
        backend = b.get();
        gui.SetBackend(std::move(b));
    }

    // Runs `passes` GUI passes of `draw`; returns the last one's controls.
    const std::vector<GuiControl>& Run(const std::function<void()>& draw, int passes = 2) {
        // With the default of two passes, the rectangles a test reads come from a pass whose
        // contents have already been through the layout once. Tests that queue input or watch a
        // single step ask for one pass.
        for (int i = 0; i < passes; ++i) {
            gui.BeginPass();
            draw();
            gui.EndPass();
        }
        return gui.lastPass();
    }

    // Returns copies, so a list saved from one pass can be compared with the next.
    std::vector<Rect> Rects() const {
        std::vector<Rect> out;
        for (const GuiControl& c : gui.lastPass()) out.push_back(c.rect);
        return out;
    }

    // Returns the first control whose text and kind both match. Boxes, scroll views and empty
    // fields are found by the empty text with their kind. When nothing matches, the test is marked
    // failed but goes on, and the static blank control keeps the returned reference valid.
    const GuiControl& Find(const std::string& text, Kind kind = Kind::Button) const {
        for (const GuiControl& c : gui.lastPass()) {
            if (c.text == text && c.kind == kind) return c;
        }
        ADD_FAILURE() << "no control \"" << text << "\"";
        static const GuiControl none{};
        return none;
    }

    // The text plus 6 px of padding on each side.
    float ButtonWidth(const std::string& caption) const { return gui.TextSize(caption).x + 12; }
};

// Compares with a small tolerance, because caption widths are fractions of a pixel and the sums
// that contain them are rounded. `what` tells apart several checks in one test.
void ExpectRect(const Rect& actual, const Rect& expected, const char* what = "") {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what << " " << actual;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what << " " << actual;
    EXPECT_NEAR(actual.width, expected.width, 1e-3) << what << " " << actual;
    EXPECT_NEAR(actual.height, expected.height, 1e-3) << what << " " << actual;
}

// ---- Text ------------------------------------------------------------------------------------

TEST(GuiFontMetrics, TextIsMeasuredAsTheWindowMeasuresItAdvancesWithoutKerningAndOneLineEach) {
    const FontMetrics& font = FontMetrics::Gui();
    // Stops here without the font, since the widths below hold for its glyphs alone.
    ASSERT_TRUE(font.loaded()) << "DejaVu Sans is missing (fonts-dejavu-core)";
    EXPECT_EQ(font.lineHeight(), 18);
    // DejaVu Sans at 18 px: 'W' advances 2025 of 2384 font units across the 18 px of its height.
    EXPECT_NEAR(font.Measure("W").x, 15.2894f, 1e-3);
    // No kerning: "AV" is its two advances even though the font kerns that pair.
    EXPECT_FLOAT_EQ(font.Measure("AV").x, font.Advance('A') + font.Advance('V'));
    // Empty text has no width but is still one line high.
    EXPECT_EQ(font.Measure(""), (Vector2{0, 18}));
    // The final newline ends the second line and does not open a third, so the height is 2 * 18 =
    // 36. The width of a text of several lines is that of its widest, here "ab".
    EXPECT_EQ(font.Measure("ab\nc\n").y, 36);
    EXPECT_FLOAT_EQ(font.Measure("ab\nc").x, font.Measure("ab").x);
    EXPECT_FLOAT_EQ(font.Measure("\t").x, 4 * font.Advance(' '));
    // Latin-1 and the arrows are loaded; what is not is drawn (and measured) as U+FFFD, and so are
    // bytes that are not UTF-8.
    EXPECT_FLOAT_EQ(font.Measure("\xc3\xa9\xe2\x86\x90").x,
                    font.Advance(0xE9) + font.Advance(0x2190));
    // These three bytes are U+FFFD in UTF-8. The check that its width is above 0 matters, because
    // otherwise the comparisons below would also pass for characters that were simply dropped.
    const float replacement = font.Measure("\xef\xbf\xbd").x;
    EXPECT_GT(replacement, 0);
    EXPECT_FLOAT_EQ(font.Measure("\xe4\xb8\xad").x, replacement);      // a CJK character
    EXPECT_FLOAT_EQ(font.Measure("\xf0\x9f\x98\x80").x, replacement);  // beyond 16 bits
    // The literal is split because "\xffb" would read the b as another hex digit. The single stray
    // byte costs one replacement character, and the letters around it are measured as usual.
    EXPECT_FLOAT_EQ(font.Measure("a\xff"
                                 "b")
                        .x,
                    font.Measure("ab").x + replacement);
}

TEST(GuiFontMetrics, WithoutTheFontFileEveryCodePointIsAFixedShareOfTheLineAndTheLogSaysSo) {
    // Must exist before the metrics are built so that it also catches a warning logged by the
    // constructor.
    LogCapture log;
    const FontMetrics standIn("", 18, kGuiGlyphRanges);
    EXPECT_FALSE(standIn.loaded());
    // Counts code points and not bytes: the last character takes two bytes, so the text has five
    // bytes but four shares, 4 * 0.55 * 18 = 39.6 px.
    EXPECT_FLOAT_EQ(standIn.Measure("abc\xc3\xa9").x, 4 * 0.55f * 18);
    EXPECT_EQ(standIn.Measure("x\ny").y, 36);
    // Counted after the measuring above, so the missing font is logged once and not again for each
    // text.
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, LogLevel::Warning);
}

TEST(GuiFontMetrics, TheWindowsGlyphRangesArePairsEndingInZero) {
    // Both ends of a pair are included: 0x2190 to 0x2193 covers four arrows, and 0xFFFD is
    // repeated to make a range of one. The zero comes after the last pair, where a reader of the
    // list stops.
    const std::vector<unsigned short> ranges(std::begin(kGuiGlyphRanges),
                                             std::end(kGuiGlyphRanges));
    EXPECT_EQ(ranges, (std::vector<unsigned short>{0x20, 0xFF, 0x2190, 0x2193, 0xFFFD, 0xFFFD, 0}));
}

// ---- Rectangles --------------------------------------------------------------------------------

TEST_F(GuiLayoutTest, RectangleCallsDrawWhereTheyAreToldWithTheSkinsStylesAndTheTint) {
    bool toggle = false;
    std::string typed;
    gui.SetColor(Color::green());
    // Clicks are matched to controls by caption. The typing has no caption; it lands in the text
    // field drawn first and replaces "old" entirely.
    gui.QueueClick("Go");
    gui.QueueClick("Sound");
    gui.QueueTyping("hi");
    bool clicked = false;
    // One pass only: the queued input is spent in it, and a second pass would set `clicked` back
    // to false before it is checked.
    Run(
        [&] {
            clicked = gui.Button(Rect{10, 20, 100, 40}, "Go");
            gui.Label(Rect{10, 70, 200, 30}, "Speed");
            typed = gui.TextField(Rect{10, 110, 200, 30}, "old");
            gui.TextArea(Rect{10, 150, 200, 90}, "notes");
            toggle = gui.Toggle(Rect{10, 250, 200, 30}, toggle, "Sound");
        },
        1);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(toggle);
    EXPECT_EQ(typed, "hi");
    ASSERT_EQ(gui.lastPass().size(), 5u);
    const std::vector<Kind> kinds{Kind::Button, Kind::Label, Kind::TextField, Kind::TextArea,
                                  Kind::Toggle};
    const std::vector<Rect> rects{{10, 20, 100, 40},
                                  {10, 70, 200, 30},
                                  {10, 110, 200, 30},
                                  {10, 150, 200, 90},
                                  {10, 250, 200, 30}};
    // The text area has no style of its own and shares the field's.
    const std::vector<std::string> styles{"button", "label", "textfield", "textfield", "toggle"};
    ASSERT_EQ(backend->calls.size(), 5u);
    // No groups are involved, so recorded controls and backend calls pair up index by index.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(gui.lastPass()[i].kind, kinds[i]);
        EXPECT_EQ(gui.lastPass()[i].rect, rects[i]);
        EXPECT_EQ(gui.lastPass()[i].tint, Color::green());
        EXPECT_EQ(backend->calls[i].rect, rects[i]);
        EXPECT_EQ(backend->calls[i].style, styles[i]);
        EXPECT_EQ(backend->calls[i].tint, Color::green());
    }
    EXPECT_EQ(gui.lastPass()[2].text, "hi");
    EXPECT_TRUE(gui.lastPass()[4].on);

    // Nothing queued: nothing clicked, the toggle keeps its value, the field its text.
    Run([&] {
        clicked = gui.Button(Rect{10, 20, 100, 40}, "Go");
        toggle = gui.Toggle(Rect{10, 250, 200, 30}, toggle, "Sound");
    });
    EXPECT_FALSE(clicked);
    EXPECT_TRUE(toggle);
}

// ---- Groups ----------------------------------------------------------------------------------

TEST_F(GuiLayoutTest, AVerticalBoxInAnAreaPadsItsButtonsWhichTakeItsWidthSpacingApart) {
    const auto draw = [&] {
        // The area is 400 px tall, but the box inside ends with its contents: 2 * 6 + 3 * 24 + 2 *
        // 4 = 92 px. Its children get 300 - 12 = 288 px of width, except the label, which maxWidth
        // holds to 50.
        gui.BeginArea(Rect{100, 50, 300, 400});
        gui.BeginVertical("box");
        gui.Button("One");
        gui.Button("Two");
        gui.Label("Note", nullptr, GuiOptions{.maxWidth = 50});
        gui.EndVertical();
        gui.EndArea();
    };
    Run(draw);
    // The box counts as a control and comes before its children, which also puts its drawing
    // beneath theirs. The area itself is not recorded.
    ASSERT_EQ(gui.lastPass().size(), 4u);
    EXPECT_EQ(gui.lastPass()[0].kind, Kind::Box);
    const float inner = 300 - 2 * kBoxPad;
    ExpectRect(gui.lastPass()[0].rect, {100, 50, 300, 2 * kBoxPad + 3 * kControl + 2 * kSpacing},
               "box");
    ExpectRect(Find("One").rect, {106, 56, inner, kControl});
    ExpectRect(Find("Two").rect, {106, 56 + kRow, inner, kControl});
    ExpectRect(Find("Note", Kind::Label).rect, {106, 56 + 2 * kRow, 50, kControl});
    EXPECT_EQ(backend->calls[0].call, "box");
    EXPECT_EQ(backend->calls[0].style, "box");

    // A further pass over the same contents must not move anything; a layout that fed on its own
    // results would drift here.
    const std::vector<Rect> settled = Rects();
    Run(draw, 1);
    EXPECT_EQ(Rects(), settled);
}

// A horizontal group 600 px wide, and where its children went.
struct HorizontalCase {
    const char* name;
    // Called between BeginHorizontal and EndHorizontal, so it adds just the children of the group.
    std::function<void(Gui&)> draw;
    // The expected x and width of each recorded control, in order; widths of buttons are known
    // only through the font, so `expect` computes them.
    std::function<std::vector<std::pair<float, float>>(const Gui&)> expect;
};

TEST_F(GuiLayoutTest, HorizontalGroupsShareWhatTheirControlsLeaveAmongGroupsAndFlexibleSpace) {
    // The width of a button: its text and 6 px each side. Labels in the first case add 4 instead.
    const auto w = [](const Gui& g, const char* caption) { return g.TextSize(caption).x + 12; };
    // Groups without a style are not recorded, so the cases with groups show a group's width
    // through the button that fills it. Flexible spaces and Space are not recorded either, but
    // they are children, with the 4 px spacing on each side that has a neighbour.
    const std::vector<HorizontalCase> cases{
        {"flexible space either side centres a label",
         [](Gui& g) {
             g.FlexibleSpace();
             g.Label("Title");
             g.FlexibleSpace();
         },
         [](const Gui& g) {
             // The spacing cancels out: each space gets (600 - label - 8) / 2, and the label
             // starts one 4 px gap after the first, at (600 - label) / 2.
             const float label = g.TextSize("Title").x + 4;
             return std::vector<std::pair<float, float>>{{(600 - label) / 2, label}};
         }},
        {"two flexible spaces share the room equally",
         [](Gui& g) {
             g.FlexibleSpace();
             g.Button("Mid");
             g.FlexibleSpace();
             g.Button("End");
         },
         [w](const Gui& g) {
             // Four children have three gaps. What remains after both buttons and the gaps is
             // halved, and "End" finishes flush at 600.
             const float share = (600 - w(g, "Mid") - w(g, "End") - 3 * kSpacing) / 2;
             return std::vector<std::pair<float, float>>{{share + kSpacing, w(g, "Mid")},
                                                         {600 - w(g, "End"), w(g, "End")}};
         }},
        {"a group held to maxWidth leaves the rest to the other group",
         [](Gui& g) {
             g.BeginVertical({}, GuiOptions{.maxWidth = 100});
             g.Button("A");
             g.EndVertical();
             g.BeginVertical();
             g.Button("B");
             g.EndVertical();
         },
         [](const Gui&) {
             // The first group stops at 100, the second starts after the gap at 104 and takes the
             // remaining 496.
             return std::vector<std::pair<float, float>>{{0, 100}, {104, 496}};
         }},
        {"and to the flexible space beside them",
         [](Gui& g) {
             g.BeginVertical({}, GuiOptions{.maxWidth = 100});
             g.Button("A");
             g.EndVertical();
             g.FlexibleSpace();
             g.BeginVertical();
             g.Button("B");
             g.EndVertical();
         },
         [](const Gui&) {
             // The flexible space and the free group weigh the same: (600 - 8 - 100) / 2 = 246
             // each. The second button starts at 100 + 4 + 246 + 4 = 354 and ends at 600.
             const float share = (600 - 2 * kSpacing - 100) / 2;
             const float b = 100 + kSpacing + share + kSpacing;
             return std::vector<std::pair<float, float>>{{0, 100}, {b, share}};
         }},
        {"fixed widths and Space take their room first",
         [](Gui& g) {
             g.Button("Fixed", nullptr, GuiOptions{.width = 150});
             g.Space(30);
             g.BeginVertical();
             g.Button("B");
             g.EndVertical();
         },
         [](const Gui&) {
             // 150 for the button, 30 for the space and two gaps of 4 make 188, which leaves 412
             // for the group.
             return std::vector<std::pair<float, float>>{{0, 150},
                                                         {150 + 30 + 2 * kSpacing, 600 - 188}};
         }},
    };
    for (const HorizontalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            gui.BeginArea(Rect{0, 0, 600, 200});
            gui.BeginHorizontal();
            c.draw(gui);
            gui.EndHorizontal();
            gui.EndArea();
        });
        // Evaluated after the run, through the same font measurement that the layout uses, so no
        // caption width is written down as a number.
        const auto expected = c.expect(gui);
        ASSERT_EQ(gui.lastPass().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Rect& r = gui.lastPass()[i].rect;
            EXPECT_NEAR(r.x, expected[i].first, 1e-3) << i << " " << r;
            EXPECT_NEAR(r.width, expected[i].second, 1e-3) << i << " " << r;
            // The area is 200 px tall, yet the row keeps the height of one control at its top.
            EXPECT_EQ(r.y, 0) << i;
            EXPECT_EQ(r.height, kControl) << i;
        }
    }
}

TEST_F(GuiLayoutTest, ControlsOfAHorizontalGroupTakeTheirOwnSizeIconAndToggleBoxIncluded) {
    const auto icon = std::make_shared<GuiTexture>(GuiTexture{"folder", ""});
    Run([&] {
        gui.BeginHorizontal();
        gui.Button(GuiContent("Docs", icon));
        gui.Toggle(false, "Loud");
        gui.Label("Tall", nullptr, GuiOptions{.height = 40});
        gui.EndHorizontal();
    });
    ASSERT_EQ(gui.lastPass().size(), 3u);
    // An icon and a toggle's box both add a square one line high and 4 px between it and the text,
    // so 18 + 4 = 22 px on top of a plain button's width.
    const float docs = ButtonWidth("Docs") + kLine + 4, loud = ButtonWidth("Loud") + kLine + 4;
    // The group is as tall as its tallest control; the others keep their height, at its top.
    ExpectRect(gui.lastPass()[0].rect, {0, 0, docs, kControl}, "icon button");
    EXPECT_EQ(gui.lastPass()[0].icon, "folder");
    ExpectRect(gui.lastPass()[1].rect, {docs + kSpacing, 0, loud, kControl}, "toggle");
    const float tall = gui.TextSize("Tall").x + 4;
    ExpectRect(gui.lastPass()[2].rect, {docs + loud + 2 * kSpacing, 0, tall, 40}, "label");
}

// ---- Scroll views ----------------------------------------------------------------------------

TEST_F(GuiLayoutTest, AScrollViewFillsTheHeightBetweenATitleRowAndAButtonRow) {
    Vector2 scroll;
    int buttons = 3;
    const auto draw = [&] {
        gui.BeginArea(Rect{0, 0, 400, 300});
        gui.BeginVertical("box");
        gui.BeginHorizontal();
        gui.FlexibleSpace();
        gui.Label("Title");
        gui.FlexibleSpace();
        gui.EndHorizontal();
        scroll = gui.BeginScrollView(scroll);
        for (int i = 0; i < buttons; ++i) gui.Button("Item " + std::to_string(i));
        gui.EndScrollView();
        gui.BeginHorizontal();
        gui.FlexibleSpace();
        gui.Button("OK");
        gui.EndHorizontal();
        gui.EndVertical();
        gui.EndArea();
    };
    Run(draw);
    // The scroll view takes what the padding, the two rows and the two gaps leave: 300 - 12 - 48 -
    // 8 = 232 px. It starts at 34 and ends at 266, and the button row follows at 270, which is 294
    // - 24. Unlike a box of plain buttons, this one fills the area, because the view inside it
    // grows.
    const float view = 300 - 2 * kBoxPad - 2 * kControl - 2 * kSpacing;
    ExpectRect(gui.lastPass()[0].rect, {0, 0, 400, 300}, "box");
    ExpectRect(Find("", Kind::ScrollView).rect, {6, 6 + kRow, 388, view}, "viewport");
    ExpectRect(Find("Item 0").rect, {6, 6 + kRow, 388, kControl}, "first item");
    ExpectRect(Find("Item 2").rect, {6, 6 + 3 * kRow, 388, kControl}, "last item");
    ExpectRect(Find("OK").rect,
               {394 - ButtonWidth("OK"), 294 - kControl, ButtonWidth("OK"), kControl}, "OK");
    // Three items need 3 * 28 - 4 = 80 px, less than the viewport, so there is no bar and they
    // keep the full 388 px.
    EXPECT_EQ(backend->lastContent, (Vector2{388, 3 * kRow - kSpacing}));
    const std::vector<Rect> settled = Rects();
    Run(draw, 1);
    EXPECT_EQ(Rects(), settled);

    // Contents taller than the viewport leave room for the scroll bar.
    buttons = 20;
    // Twenty items need 556 px against the 232 of the viewport, so the bar takes 14 px from their
    // width. The button row has to stay where it was, as the extra height belongs inside the view.
    Run(draw);
    EXPECT_EQ(Find("Item 0").rect.width, 388 - kBar);
    EXPECT_EQ(Find("OK").rect.y, 294 - kControl);
}

TEST_F(GuiLayoutTest, TheScrollPositionIsKeptWithinTheContents) {
    // Asks for the same position in both passes and returns what the view made of it in the last
    // one. An itemWidth of 0 gives items that fit the view, so there is no sideways scrolling: the
    // 50 and 30 asked for below come back as 0.
    const auto drawAt = [&](Vector2 asked, float itemWidth) {
        Vector2 got;
        Run([&] {
            gui.BeginArea(Rect{0, 0, 200, 100});
            got = gui.BeginScrollView(asked);
            for (int i = 0; i < 10; ++i)
                gui.Button("Item", nullptr, GuiOptions{.width = itemWidth});
            gui.EndScrollView();
            gui.EndArea();
        });
        return got;
    };
    // Ten items are 276 px tall in a 100 px viewport, so y can reach 176.
    const float content = 10 * kRow - kSpacing;
    EXPECT_EQ(drawAt({-5, -5}, 0), (Vector2{0, 0}));
    EXPECT_EQ(drawAt({50, 1e9f}, 0), (Vector2{0, content - 100}));
    EXPECT_EQ(drawAt({30, 40}, 0), (Vector2{0, 40}));
    // Contents wider than the viewport (less its bar) scroll sideways as far as they reach.
    EXPECT_EQ(drawAt({1e9f, 0}, 500), (Vector2{500 - (200 - kBar), 0}));
    // Recorded rectangles are where the item appears on the screen, so at the right end of the
    // scroll it starts at 186 - 500 = -314, left of the area.
    EXPECT_EQ(Find("Item").rect.x, (200 - kBar) - 500);

    // A wheel in the window moves it; the view still keeps it in range.
    backend->wheel = Vector2{0, 1e6f};
    // The backend sets the position during BeginScroll, after the caller's own value went in.
    // Getting 176 back shows that the range is applied to the backend's answer too.
    EXPECT_EQ(drawAt({0, 0}, 0), (Vector2{0, content - 100}));
}

// A window's press on a panel of the GUI stays there, between its controls too.
TEST_F(GuiLayoutTest, FramedGroupsAndScrollViewsCoverTheirRectangles) {
    Run([&] {
        gui.BeginArea(Rect{100, 100, 300, 200});
        gui.BeginVertical("box");
        gui.Button("Pick");  // the box is as tall as its contents: it does not grow
        gui.EndVertical();
        gui.EndArea();
        gui.BeginArea(Rect{500, 100, 100, 100});
        gui.BeginScrollView({});
        gui.EndScrollView();
        gui.EndArea();
        gui.BeginArea(Rect{700, 100, 100, 100});
        gui.Button("Bare");  // an unframed area: only its controls are the GUI's
        gui.EndArea();
    });
    // The box is 36 px tall, from y 100 to 136, so (110, 290) lies in its area but not on it. A
    // right edge is outside: 399 is covered and 400 is not. The empty scroll view covers its whole
    // area, while the bare button ends at y 124 and leaves (750, 190) free.
    struct Case {
        float x, y;
        bool covered;
    };
    for (const Case& c : std::vector<Case>{{110, 110, true},
                                           {399, 100, true},
                                           {400, 100, false},
                                           {110, 290, false},
                                           {550, 150, true},
                                           {750, 190, false},
                                           {50, 50, false}}) {
        EXPECT_EQ(gui.Covers(c.x, c.y), c.covered) << c.x << ", " << c.y;
    }
}

TEST_F(GuiLayoutTest, RowsOfAHundredThousandOnlyDrawWhatTheViewportShows) {
    constexpr int kCount = 100000;
    Vector2 scroll;
    GuiRows rows;
    const auto draw = [&] {
        gui.BeginArea(Rect{0, 0, 400, 300});
        scroll = gui.BeginScrollView(scroll);
        // Returns the half-open range of rows to draw, first up to but not including last. The
        // caller draws just these, and the rest count through the total passed in.
        rows = gui.BeginRows(kCount);
        for (int i = rows.first; i < rows.last; ++i) gui.Button("Row " + std::to_string(i));
        gui.EndRows();
        gui.EndScrollView();
        gui.EndArea();
    };
    EXPECT_EQ(gui.rowHeight(), kRow);
    Run(draw, 1);
    // Nothing was measured yet: the first rows that fit the area.
    EXPECT_EQ(rows.first, 0);
    EXPECT_EQ(rows.last, 11);
    Run(draw, 1);
    EXPECT_EQ(rows.first, 0);
    EXPECT_EQ(rows.last, 11);  // ceil(300 / 28)
    // One scroll view and eleven rows, however large the total is.
    EXPECT_EQ(gui.lastPass().size(), 1u + 11u);
    // Here the last row keeps its spacing too, so the height is 100000 * 28 exactly, without the -
    // kSpacing that plain controls have.
    EXPECT_EQ(backend->lastContent.y, kCount * kRow);
    ExpectRect(Find("Row 0").rect, {0, 0, 400 - kBar, kControl});
    ExpectRect(Find("Row 1").rect, {0, kRow, 400 - kBar, kControl});

    // 50 rows of 28 px put the top at 1400. The bottom edge is at 1700, and 1700 / 28 = 60.7
    // rounds up to 61.
    scroll.y = 50 * kRow;
    Run(draw, 1);
    EXPECT_EQ(rows.first, 50);
    EXPECT_EQ(rows.last, 61);
    EXPECT_EQ(Find("Row 50").rect.y, 0);

    // Scrolled to the end: the last row sits whole at the bottom of the viewport.
    scroll.y = 1e9f;
    Run(draw, 1);
    // BeginScrollView returned the position within range, 2800000 - 300 = 2799700. Divided by 28
    // that is 99989.3, so the first row is 99989 and is cut off at the top.
    EXPECT_EQ(scroll.y, kCount * kRow - 300);
    EXPECT_EQ(rows.last, kCount);
    EXPECT_EQ(rows.first, int((kCount * kRow - 300) / kRow));
    const Rect last = Find("Row 99999").rect;
    EXPECT_NEAR(last.yMax(), 300 - kSpacing, 1e-3);
    // Allows twelve rows because a position between two rows can cut one at the top and another at
    // the bottom.
    EXPECT_LE(gui.lastPass().size(), 1u + 12u);
}

TEST_F(GuiLayoutTest, RowsAfterOtherContentsStartBelowItAndRowGroupsTakeARowEach) {
    Vector2 scroll;
    GuiRows rows;
    const auto draw = [&] {
        gui.BeginArea(Rect{0, 0, 400, 200});
        scroll = gui.BeginScrollView(scroll);
        gui.Label("Header");
        rows = gui.BeginRows(1000);
        // A group counts as one row because its tallest control is 24 px, which with the spacing
        // gives the row height of 28 that the range is computed from.
        for (int i = rows.first; i < rows.last; ++i) {
            gui.BeginHorizontal();
            gui.Button("Open " + std::to_string(i));
            gui.FlexibleSpace();
            gui.Label("Size " + std::to_string(i));
            gui.EndHorizontal();
        }
        gui.EndRows();
        gui.Button("Footer");
        gui.EndScrollView();
        gui.EndArea();
    };
    Run(draw);
    // The header takes 24 px and a 4 px gap, which happens to equal one row, so row i sits at (i +
    // 1) * 28.
    EXPECT_EQ(Find("Open 0").rect.y, kRow);
    EXPECT_EQ(Find("Open 1").rect.y, 2 * kRow);
    EXPECT_EQ(Find("Size 1", Kind::Label).rect.xMax(), 400 - kBar);
    // Header, the rows, then the footer below all of them.
    EXPECT_EQ(backend->lastContent.y, kRow + 1000 * kRow + kSpacing + kControl);
    scroll.y = 1e9f;
    // The footer ends flush with the viewport at 200, as no spacing follows the last child. It
    // leaves room for rows above it, so the range still reaches 1000.
    Run(draw, 1);
    EXPECT_EQ(Find("Footer").rect.yMax(), 200);
    EXPECT_EQ(rows.last, 1000);
}

// ---- Selection grids, toggles, fields --------------------------------------------------------

TEST_F(GuiLayoutTest, ASelectionGridLaysOutItsColumnsAndAClickByCaptionChoosesACell) {
    const std::vector<std::string> captions{"A", "B", "C", "D", "E"};
    int selected = 0, columns = 2;
    const auto draw = [&] {
        gui.BeginArea(Rect{0, 0, 300, 200});
        selected = gui.SelectionGrid(selected, captions, columns);
        gui.EndArea();
    };
    Run(draw);
    ASSERT_EQ(gui.lastPass().size(), 5u);
    // Two columns share 300 px less one gap, 148 px each. "E" is alone in the third row and still
    // gets one cell's width, not the whole row.
    const float cell = (300 - kSpacing) / 2;
    ExpectRect(Find("A").rect, {0, 0, cell, kControl});
    ExpectRect(Find("B").rect, {cell + kSpacing, 0, cell, kControl});
    ExpectRect(Find("D").rect, {cell + kSpacing, kRow, cell, kControl});
    ExpectRect(Find("E").rect, {0, 2 * kRow, cell, kControl});
    EXPECT_TRUE(Find("A").on);

    // The click takes effect within its own pass: the grid returns 3 and the recorded cells
    // already show "D" as the one that is on. The pass after it has no click and must keep the
    // choice.
    gui.QueueClick("D");
    Run(draw, 1);
    EXPECT_EQ(selected, 3);
    for (const GuiControl& c : gui.lastPass()) EXPECT_EQ(c.on, c.text == "D") << c.text;
    Run(draw, 1);
    EXPECT_EQ(selected, 3);
    // The chosen cell is drawn with the style's active face.
    ASSERT_EQ(backend->calls.size(), 5u);
    EXPECT_EQ(backend->calls[3].text, "D");
    EXPECT_EQ(backend->calls[3].face, gui.skin()->button.active);
    EXPECT_EQ(backend->calls[0].face, gui.skin()->button.background);

    columns = 0;  // one a row
    Run(draw);
    ExpectRect(Find("E").rect, {0, 4 * kRow, 300, kControl});
}

TEST_F(GuiLayoutTest, AScriptedClickFlipsALayoutToggleAndTypingFillsALayoutField) {
    bool loud = false;
    std::string search;
    bool searched = false;
    const auto draw = [&] {
        gui.BeginHorizontal();
        loud = gui.Toggle(loud, "Loud");
        search = gui.TextField(search, GuiOptions{.minWidth = 150});
        searched = gui.Button("search");
        gui.EndHorizontal();
    };
    Run(draw);
    // A toggle is as wide as a button with the same caption plus its box, 18 px, and the 4 px
    // beside it.
    const float toggle = ButtonWidth("Loud") + kLine + 4;
    ExpectRect(Find("", Kind::TextField).rect, {toggle + kSpacing, 0, 150, kControl}, "field");
    ExpectRect(Find("search").rect,
               {toggle + 150 + 2 * kSpacing, 0, ButtonWidth("search"), kControl});

    // Three inputs for one pass: the clicks go by caption to the toggle and the button, and the
    // typing to the field. The order of queueing differs from the order of drawing, which does not
    // matter.
    gui.QueueClick("Loud");
    gui.QueueTyping("lakeside");
    gui.QueueClick("search");
    Run(draw, 1);
    EXPECT_TRUE(loud);
    EXPECT_TRUE(Find("Loud", Kind::Toggle).on);
    EXPECT_EQ(search, "lakeside");
    EXPECT_TRUE(searched);
    EXPECT_EQ(Find("lakeside", Kind::TextField).rect.width, 150);
    // With the queue empty the button is no longer clicked, while the toggle and the text persist
    // because the test passes the returned values in again.
    Run(draw, 1);
    EXPECT_TRUE(loud);
    EXPECT_FALSE(searched);
    EXPECT_EQ(search, "lakeside");
}

// ---- Look ------------------------------------------------------------------------------------

TEST_F(GuiLayoutTest, TheTintHoldsForWhatIsDrawnAfterItUntilChangedAlsoInTheNextPass) {
    const Color tint{0.5f, 0.5f, 0.9f, 1};
    // A single pass, because the tint outlasts it: in a second one "Plain" would be drawn in the
    // colour set during the first.
    Run(
        [&] {
            gui.Button("Plain");
            gui.SetColor(tint);
            gui.BeginVertical("box");
            gui.Button("Tinted");
            gui.EndVertical();
        },
        1);
    EXPECT_EQ(Find("Plain").tint, Color::white());
    EXPECT_EQ(Find("Tinted").tint, tint);
    EXPECT_EQ(Find("", Kind::Box).tint, tint);
    EXPECT_EQ(backend->calls.back().tint, tint);
    // SetColor is not called in this pass, so the button shows what the previous one left behind.
    Run([&] { gui.Button("Still"); }, 1);
    EXPECT_EQ(Find("Still").tint, tint);
    gui.SetColor(Color::white());
    Run([&] { gui.Button("Again"); }, 1);
    EXPECT_EQ(Find("Again").tint, Color::white());
}

TEST_F(GuiLayoutTest, ASkinSetsTheStylesAndSpacingOfWhatFollowsAndNullRestoresTheDefault) {
    // A copy, so the changes do not reach the skin that GuiSkin::Dark() returns.
    auto roomy = std::make_shared<GuiSkin>(*GuiSkin::Dark());
    roomy->spacing = 10;
    roomy->button.paddingY = 8;
    roomy->button.name = "roomy button";
    Run([&] {
        gui.SetSkin(roomy);
        gui.Button("Big");
        gui.Button("Bigger");
        gui.SetSkin(nullptr);
        gui.Button("Small");
    });
    EXPECT_EQ(gui.skin(), GuiSkin::Default());
    // With paddingY 8 a button is 18 + 16 = 34 px tall, so "Bigger" starts at 34 + 10 = 44 and
    // ends at 78. "Small" follows at 82: the gap before it is 4, from the skin in force when it is
    // drawn and not from the one before.
    ExpectRect(Find("Big").rect, {0, 0, 800, kLine + 16});
    ExpectRect(Find("Bigger").rect, {0, kLine + 16 + 10, 800, kLine + 16});
    // The default skin's spacing from the call on.
    EXPECT_EQ(Find("Small").rect.y, 2 * (kLine + 16) + 10 + kSpacing);
    EXPECT_EQ(Find("Small").rect.height, kControl);
    EXPECT_EQ(backend->calls[0].style, "roomy button");
    EXPECT_EQ(backend->calls[2].style, "button");
    gui.SetSkin(roomy);
    // One control and the skin's spacing, 34 + 10 = 44, so a change of skin also changes how many
    // rows fit a view.
    EXPECT_EQ(gui.rowHeight(), kLine + 16 + 10);
    gui.SetSkin(nullptr);
    EXPECT_EQ(gui.rowHeight(), kRow);
}

// ---- Mistakes ----------------------------------------------------------------------------------

TEST_F(GuiLayoutTest, GroupsLeftOpenAreClosedAtTheEndOfThePassWithOneWarningEachKind) {
    LogCapture log;
    // Draws with none of its groups closed. The two vertical groups check that a kind is reported
    // once a pass and not once for every group.
    const auto draw = [&] {
        gui.BeginArea(Rect{0, 0, 400, 300});
        gui.BeginVertical();
        gui.BeginVertical();
        (void)gui.BeginScrollView({});
        gui.BeginRows(50);
        gui.Button("Inside");
    };
    Run(draw);
    std::vector<std::string> warnings;
    for (const auto& line : log.Take()) {
        if (line.level == LogLevel::Warning) warnings.push_back(line.text);
    }
    // Sorted so that the check does not depend on the order in which the groups are closed.
    std::sort(warnings.begin(), warnings.end());
    const std::vector<std::string> expected{
        "gui: BeginArea without its EndArea; closed",
        "gui: BeginRows without its EndRows; closed",
        "gui: BeginScrollView without its EndScrollView; closed",
        "gui: BeginVertical without its EndVertical; closed",
    };
    std::vector<std::string> twice;
    for (const auto& w : expected) twice.insert(twice.end(), {w, w});  // one each of the two passes
    EXPECT_EQ(warnings, twice);
    // The backend got its EndScroll even though the drawing function never called EndScrollView.
    EXPECT_EQ(backend->scrollsOpen, 0);
    // Closed or not, the groups were measured: the rows' view got the whole area and its bar.
    ExpectRect(Find("Inside").rect, {0, 0, 400 - kBar, kControl});
    EXPECT_EQ(Find("", Kind::ScrollView).rect, (Rect{0, 0, 400, 300}));
}

TEST_F(GuiLayoutTest, AnEndWithoutItsBeginIsIgnoredAndAnOuterEndClosesWhatIsOpenInside) {
    LogCapture log;
    Run([&] {
        // Nothing is open at this point, so these three must leave the layout as it is.
        gui.EndHorizontal();
        gui.EndRows();
        gui.EndArea();
        gui.BeginArea(Rect{0, 0, 400, 300});
        gui.BeginHorizontal();
        (void)gui.BeginScrollView({});
        gui.EndArea();  // closes the view and the group too
        // The view went with the area, so this end finds nothing to close and is reported as
        // ignored, not applied to some outer group.
        gui.EndScrollView();
        gui.Button("After");
    });
    // Contains looks for single lines, so other messages from the same passes do not disturb these
    // checks.
    EXPECT_TRUE(
        log.Contains(LogLevel::Warning, "gui: EndHorizontal without its BeginHorizontal; ignored"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "gui: EndRows without its BeginRows; ignored"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "gui: EndArea without its BeginArea; ignored"));
    EXPECT_TRUE(
        log.Contains(LogLevel::Warning, "gui: BeginHorizontal without its EndHorizontal; closed"));
    EXPECT_TRUE(
        log.Contains(LogLevel::Warning, "gui: EndScrollView without its BeginScrollView; ignored"));
    EXPECT_EQ(backend->scrollsOpen, 0);
    // Calls after the area go into the full screen again.
    ExpectRect(Find("After").rect, {0, 0, 800, kControl});
}

}  // namespace
}  // namespace Tarnivo
