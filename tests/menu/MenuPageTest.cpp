/*
 * Tests page fading without the game: getIn and getOut start a fade, Go makes a page active and
 * sends the shown one out, and UpdateAll moves the registered pages one step each in order of
 * registration. When an exit ends, the page that is active at that moment is entered. Whether it
 * takes its first step in the same frame therefore depends on its place in the order. The page
 * list and the active pointer are static, so each test has to leave them empty.
 */
#include <gtest/gtest.h>

#include <memory>

#include "menu/MenuManager.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {
namespace {

using MenuPage = MenuManager::MenuPage;

// A page fading one image and one label, that remembers when it was closed.
class FadePage : public MenuManager::AnimatedPage {
  public:
    FadePage(Image* image, Text* label) {
        // The length of a fade in steps, so one step changes the opacity by 1/40.
        all = 40;
        init();
        RegisterElement(image);
        RegisterElement(label);
    }
    // The registry holds plain pointers; a destroyed page left in it would still be stepped.
    ~FadePage() override { Unregister(this); }
    int closed = 0;
    int entries = 0;

  protected:
    void _getIn() override {
        ++entries;
        AnimatedPage::_getIn();
    }
    void _closed() override {
        ++closed;
        AnimatedPage::_closed();
    }
};

class Pages : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(1.0 / 60));
        engine_->LoadSceneNow("Pages", [this](Scene& s) {
            for (int i = 0; i < 3; ++i) {
                images_[i] = &s.CreateGameObject("image" + std::to_string(i)).AddComponent<Image>();
                images_[i]->color = Color{1, 0, 0, 1};
                labels_[i] = &s.CreateGameObject("label" + std::to_string(i)).AddComponent<Text>();
                labels_[i]->color = Color{0.2f, 0.4f, 0.6f, 1};
            }
        });
        // Built after the scene, because the pages take pointers to its images and labels.
        for (int i = 0; i < 3; ++i) pages_[i] = std::make_unique<FadePage>(images_[i], labels_[i]);
    }
    void TearDown() override {
        // Pages go before the engine that owns their elements, and each unregisters itself on the
        // way.
        for (auto& p : pages_) p.reset();
        MenuPage::active = nullptr;
        engine_.reset();
    }
    // a, b, c registered in that order; a entered as the first page.
    void RegisterAndEnterFirst() {
        for (auto& p : pages_) MenuPage::Register(p.get());
        // Set directly instead of through Go, so that no exit has to finish before the first
        // entry.
        MenuPage::active = pages_[0].get();
        pages_[0]->getIn();
    }
    static void Steps(int n) {
        for (int i = 0; i < n; ++i) MenuPage::UpdateAll();
    }
    FadePage& page(int i) { return *pages_[i]; }
    // The two flags give four states: neither is hidden, animate alone is entering, both is
    // leaving, visible alone is shown.
    static bool Hidden(const MenuPage& p) { return !p.animate && !p.visible; }
    static bool Shown(const MenuPage& p) { return !p.animate && p.visible; }

    std::unique_ptr<Engine> engine_;
    Image* images_[3] = {};
    Text* labels_[3] = {};
    std::unique_ptr<FadePage> pages_[3];
};

TEST_F(Pages, EntryTakesFortyStepsUpToFullOpacity) {
    RegisterAndEnterFirst();
    EXPECT_TRUE(images_[0]->gameObject().activeSelf());
    Steps(1);
    EXPECT_FLOAT_EQ(images_[0]->color.a, 1.0f / 40);
    Steps(38);
    EXPECT_TRUE(page(0).animate);
    EXPECT_FLOAT_EQ(images_[0]->color.a, 39.0f / 40);
    Steps(1);
    EXPECT_TRUE(Shown(page(0)));
    EXPECT_EQ(page(0).stage, 40);
    EXPECT_EQ(page(0).realstageValue(), 40);
    EXPECT_EQ(images_[0]->color.a, 1.0f);
}

TEST_F(Pages, ImageTintTurnsWhiteAndLabelKeepsItsColour) {
    RegisterAndEnterFirst();
    Steps(1);
    EXPECT_EQ(images_[0]->color, (Color{1, 1, 1, 1.0f / 40}));
    EXPECT_EQ(labels_[0]->color, (Color{0.2f, 0.4f, 0.6f, 1.0f / 40}));
}

TEST_F(Pages, ExitThenEntryOfALaterRegisteredPageStartsInTheSameFrame) {
    RegisterAndEnterFirst();
    Steps(40);
    MenuPage::Go(&page(1));
    EXPECT_EQ(MenuPage::active, &page(1));
    // Go only names the next page; its entry waits until page 0 has finished its exit.
    EXPECT_TRUE(Hidden(page(1)));
    Steps(1);
    EXPECT_FLOAT_EQ(images_[0]->color.a, 39.0f / 40);
    Steps(39);
    EXPECT_TRUE(Hidden(page(0)));
    // stage counts up to 40 in both directions, while realstageValue follows the opacity and ends
    // at 0 after an exit.
    EXPECT_EQ(page(0).stage, 40);
    EXPECT_EQ(page(0).realstageValue(), 0);
    EXPECT_EQ(images_[0]->color.a, 0.0f);
    EXPECT_FALSE(images_[0]->gameObject().activeSelf());
    EXPECT_FALSE(labels_[0]->gameObject().activeSelf());
    EXPECT_EQ(page(0).closed, 1);
    // Page 1 is walked after page 0: its first step was taken in the same frame.
    EXPECT_TRUE(page(1).animate);
    EXPECT_EQ(page(1).stage, 1);
    Steps(39);
    EXPECT_TRUE(Shown(page(1)));
}

TEST_F(Pages, EntryOfAnEarlierRegisteredPageStartsInTheNextFrame) {
    for (auto& p : pages_) MenuPage::Register(p.get());
    MenuPage::active = &page(2);
    page(2).getIn();
    Steps(40);
    // Page 0 is walked before page 2, so by the time page 2's exit ends in frame 40 its turn has
    // passed and its stage is still 0.
    MenuPage::Go(&page(0));
    Steps(40);
    EXPECT_TRUE(Hidden(page(2)));
    EXPECT_TRUE(page(0).animate);
    EXPECT_EQ(page(0).stage, 0);
    Steps(1);
    EXPECT_EQ(page(0).stage, 1);
}

TEST_F(Pages, GoToTheShownActivePageFadesItOutAndInAgain) {
    RegisterAndEnterFirst();
    Steps(40);
    MenuPage::Go(&page(0));
    Steps(40);
    EXPECT_EQ(page(0).closed, 1);
    // The page is its own successor: closing it enters the active page, which is the same one.
    EXPECT_EQ(page(0).entries, 2);
    EXPECT_TRUE(images_[0]->gameObject().activeSelf());
    EXPECT_FLOAT_EQ(images_[0]->color.a, 0.0f);
    Steps(40);
    EXPECT_TRUE(Shown(page(0)));
}

TEST_F(Pages, GoDuringAFadeRestartsTheEntryForTheLastTarget) {
    RegisterAndEnterFirst();
    Steps(40);
    MenuPage::Go(&page(1));
    Steps(10);
    MenuPage::Go(&page(2));  // page 1 is active but Hidden: it is put into Leaving too
    EXPECT_TRUE(page(1).animate);
    EXPECT_TRUE(page(1).visible);
    Steps(30);  // page 0's exit completes: page 2 starts entering
    EXPECT_EQ(page(0).closed, 1);
    EXPECT_TRUE(page(2).animate);
    EXPECT_FALSE(page(2).visible);
    // Page 2 is walked after page 0, so it has already taken a step in the frame that entered it.
    const int entering = page(2).stage;
    EXPECT_GT(entering, 0);
    Steps(10);  // page 1's exit completes: page 2's entry starts again from step 0
    EXPECT_EQ(page(1).closed, 1);
    EXPECT_EQ(page(2).entries, 2);
    // Restarted at 0 and stepped once in the same frame, the stage is 1. Without the restart it
    // would have reached 11.
    EXPECT_LE(page(2).stage, 1);
    Steps(40);
    EXPECT_TRUE(Shown(page(2)));
    EXPECT_TRUE(Hidden(page(1)));
}

TEST_F(Pages, RestartedMidwayJumpsToTheFirstValueOfTheNewDirection) {
    RegisterAndEnterFirst();
    Steps(20);
    page(0).getOut();
    Steps(1);
    // After 20 steps the opacity was 0.5. Reversing starts the stage over, so the first exit step
    // gives 39/40 and not 19/40.
    EXPECT_FLOAT_EQ(images_[0]->color.a, 39.0f / 40);
    page(0).getIn();
    Steps(1);
    // The same holds on the way in: the entry begins at 1/40, not near the opacity it left.
    EXPECT_FLOAT_EQ(images_[0]->color.a, 1.0f / 40);
}

TEST_F(Pages, ARegisteredPageNeverEnteredStaysHiddenAndUntouched) {
    RegisterAndEnterFirst();
    // Hidden by hand, since an entry would switch the image on again and reveal that the page had
    // been touched.
    images_[2]->gameObject().SetActive(false);
    Steps(100);
    EXPECT_TRUE(Hidden(page(2)));
    EXPECT_EQ(page(2).stage, 0);
    EXPECT_FALSE(images_[2]->gameObject().activeSelf());
    EXPECT_TRUE(labels_[2]->gameObject().activeSelf());
    // Still red: an image turns white only when its page takes a fade step.
    EXPECT_EQ(images_[2]->color, (Color{1, 0, 0, 1}));
}

}  // namespace
}  // namespace Tarnivo
