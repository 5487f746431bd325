#include <gtest/gtest.h>

#include "platform/scene/Engine.h"
#include "platform/ui/UiHitTest.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {
namespace {

class UiHitTestFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_.LoadSceneNow("hit", [](Scene& s) {
            auto& under = s.CreateGameObject("under");
            under.AddComponent<Button>().layout.rect = {100, 100, 200, 100};
            auto& over = s.CreateGameObject("over");  // later: drawn on top
            over.AddComponent<Button>().layout.rect = {250, 150, 100, 100};
            auto& label = s.CreateGameObject("label");  // not clickable
            label.AddComponent<Text>().layout.rect = {0, 0, 1280, 720};
            auto& pad = s.CreateGameObject("pad");  // pointer entries, sized by its face
            pad.AddComponent<EventTrigger>();
            pad.AddComponent<Image>().layout.rect = {1000, 500, 200, 200};
            auto& parent = s.CreateGameObject("hiddenParent");
            auto& child = s.CreateGameObject("hiddenChild", &parent.transform());
            child.AddComponent<Button>().layout.rect = {600, 300, 50, 50};
            parent.SetActive(false);
            // A button whose face has faded out over the one below: the pointer passes through.
            auto& faded = s.CreateGameObject("faded");
            faded.AddComponent<Button>().layout.rect = {100, 100, 100, 100};
            faded.AddComponent<Image>().color = Color{1, 1, 1, 0};
            auto& faint = s.CreateGameObject("faint");  // see-through, but seen
            faint.AddComponent<Button>().layout.rect = {800, 100, 100, 100};
            faint.AddComponent<Image>().color = Color{1, 1, 1, 0.35f};
        });
    }
    std::string At(float x, float y, int w = 1280, int h = 720) {
        GameObject* go = UiElementAt(engine_, x, y, w, h);
        return go ? go->name : "";
    }
    Engine engine_{std::make_unique<FixedClock>(1.0 / 60)};
};

TEST_F(UiHitTestFixture, TheTopmostClickableElementUnderThePointerWins) {
    EXPECT_EQ(At(150, 120), "under");
    EXPECT_EQ(At(260, 160), "over");  // both hold it: the later one is on top
    EXPECT_EQ(At(320, 240), "over");
    EXPECT_EQ(At(1100, 600), "pad");
    EXPECT_EQ(At(50, 50), "");         // only a label there
    EXPECT_EQ(At(620, 320), "");       // its parent is inactive
    EXPECT_EQ(At(300, 120), "");       // right edge belongs to the neighbour
    EXPECT_EQ(At(120, 120), "under");  // the faded button above it is not there for the pointer
    EXPECT_EQ(At(850, 150), "faint");
}

TEST_F(UiHitTestFixture, RectanglesScaleWithTheWindowOnEachAxis) {
    // Half the reference width, the full height: x halves, y stays.
    EXPECT_EQ(At(75, 120, 640, 720), "under");
    EXPECT_EQ(At(160, 120, 640, 720), "");
    EXPECT_EQ(At(75, 240, 640, 1440), "under");
    const Rect r = ScreenRectOf(UiLayout{{100, 100, 200, 100}}, 2560, 1440);
    EXPECT_EQ(r, (Rect{200, 200, 400, 200}));
    EXPECT_FLOAT_EQ(UiScale(2560, 720), 1.0f);
}

}  // namespace
}  // namespace Tarnivo
