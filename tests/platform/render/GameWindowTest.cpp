// The Game scene in a real window on SDL's offscreen driver (Mesa's software renderer): real
// frames read back from OpenGL, real SDL mouse and key events through the window's input.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "menu/CoursePicker.h"
#include "menu/MenuManager.h"
#include "platform/render/OffscreenWindow.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/SdlInput.h"
#include "platform/render/Window.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {
namespace {

class GameWindowTest : public Testing::OffscreenWindowTest {
  protected:
    void SetUp() override { OpenWindow("Game", "render", coursePath_); }

    Engine& engine() { return game_->engine(); }
    GameObject& Object(const char* name) {
        GameObject* go = engine().Find(name);
        EXPECT_NE(go, nullptr) << name;
        return *go;
    }
    // Steps until `ready` holds, at most `limit` frames.
    template <class F>
    bool FramesUntil(F&& ready, int limit = 900) {
        for (int i = 0; i < limit && !ready(); ++i) game_->StepFrame();
        return ready();
    }
    PixelImage Picture() {
        game_->pipeline().CaptureNextFrame();
        game_->StepFrame();
        return game_->pipeline().lastCapture();
    }
    // A left press or release at a point of the 1280 x 720 reference screen.
    void Mouse(bool down, float refX, float refY, Uint32 which = 0) {
        MouseAt(down, int(refX * kW / 1280), int(refY * kH / 720), which);
    }
    // A finger going down or up at a point of the reference screen, as SDL reports a touch
    // screen's; `asMouse`: with the mouse press SDL makes of the first finger on the screen.
    void Finger(bool down, SDL_FingerID id, float refX, float refY, bool asMouse) {
        SDL_Event e{};
        e.type = down ? SDL_FINGERDOWN : SDL_FINGERUP;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = refX / 1280;
        e.tfinger.y = refY / 720;
        e.tfinger.pressure = down ? 1.0f : 0.0f;
        e.tfinger.windowID = SDL_GetWindowID(game_->window().sdl());
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        if (!asMouse) return;
        Mouse(down, refX, refY, SDL_TOUCH_MOUSEID);
    }
    void ClickAt(float refX, float refY) {
        Mouse(true, refX, refY);
        Frames(1);
        Mouse(false, refX, refY);
        Frames(1);
    }
    void StartRun() {
        ASSERT_TRUE(FramesUntil([&] { return Object("playButton").activeInHierarchy(); }))
            << "the play button never showed (the virtual trainer did not connect)";
        Frames(45);  // the main menu has faded in
        const Rect play = Object("playButton").GetComponent<Button>()->layout.rect;
        ClickAt(play.x + play.width / 2, play.y + play.height / 2);
        ASSERT_TRUE(FramesUntil([&] { return Object("game_m").activeSelf(); }, 10));
    }

    // Share of pixels in a reference-screen rectangle that match.
    template <class F>
    static double Share(const PixelImage& img, Rect ref, F&& match) {
        int hits = 0, all = 0;
        for (int y = int(ref.y * kH / 720); y < int(ref.yMax() * kH / 720); ++y) {
            for (int x = int(ref.x * kW / 1280); x < int(ref.xMax() * kW / 1280); ++x) {
                ++all;
                if (match(img.at(x, y))) ++hits;
            }
        }
        return all ? double(hits) / all : 0;
    }
    // The sky, of any shade from the horizon's pale blue to the zenith's deep one.
    static bool NearSky(Rgba p) { return p.b > 180 && p.b - p.r > 60 && p.g > p.r; }
    // Columns across the window where the sky reaches from the top down at least 60 pixels, and
    // how many of them are a deeper blue at the top than 60 pixels lower.
    static std::pair<int, int> SkyColumnsDeeperAtTheTop(const PixelImage& img) {
        int columns = 0, deeper = 0;
        for (int x = 0; x < img.width; x += 8) {
            int y = 0;
            while (y < 60 && NearSky(img.at(x, y))) ++y;
            if (y < 60) continue;
            ++columns;
            const Rgba top = img.at(x, 0), low = img.at(x, 59);
            if (top.r + 8 < low.r && top.g + 8 < low.g) ++deeper;
        }
        return {columns, deeper};
    }
    // The road: an unsaturated mid grey, unlike the sky, the water and the grass.
    static bool Greyish(Rgba p) {
        const int hi = std::max({p.r, p.g, p.b}), lo = std::min({p.r, p.g, p.b});
        return hi - lo < 40 && hi > 40 && hi < 190;
    }

    // The first immediate-mode control with this text in the last GUI pass, in reference-screen
    // pixels (the GUI's own are the window's).
    Rect GuiRect(const std::string& text) {
        for (const GuiControl& c : engine().gui().lastPass()) {
            if (c.text == text) {
                const float sx = 1280.0f / float(kW), sy = 720.0f / float(kH);
                return Rect{c.rect.x * sx, c.rect.y * sy, c.rect.width * sx, c.rect.height * sy};
            }
        }
        ADD_FAILURE() << "no control \"" << text << "\" was drawn";
        return {};
    }
    void ClickOn(const Rect& r) { ClickAt(r.x + r.width / 2, r.y + r.height / 2); }

    std::string coursePath_;  // empty: the shipped course
};

// The menu's course picker with the mouse and the keys of a real window.
class CoursePickerWindowTest : public GameWindowTest {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tarnivo-courses-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const auto lakeside =
            std::filesystem::path(TARNIVO_SOURCE_DIR) / "assets/courses/lakeside.json";
        std::filesystem::copy_file(lakeside, folder_ / "first.json");
        std::filesystem::copy_file(lakeside, folder_ / "second.json");
        std::ofstream(folder_ / "broken.json") << "{\"sections\": [";
        coursePath_ = (folder_ / "first.json").string();
        GameWindowTest::SetUp();
    }
    void TearDown() override {
        GameWindowTest::TearDown();
        std::filesystem::remove_all(folder_);
    }
    std::string Label() { return Object("courseLabel").GetComponent<Text>()->text; }
    std::filesystem::path folder_;
};

TEST_F(CoursePickerWindowTest, TheBrowserOpensOverTheMenuKeepsItsClicksAndKeysAndPicksACourse) {
    ASSERT_TRUE(FramesUntil([&] { return Object("playButton").activeInHierarchy(); }));
    Frames(45);
    EXPECT_EQ(Label(), "Course: first.json");
    const Rect course = Object("courseButton").GetComponent<Button>()->layout.rect;
    ClickOn(course);
    Frames(3);
    const PixelImage open = Picture();
    // The light panel (its face and its rows) over the middle of the menu.
    EXPECT_GT(Share(open, {300, 300, 680, 200},
                    [](Rgba p) { return p.r > 190 && p.g > 190 && p.b > 190; }),
              0.95);
    const Rect second = GuiRect("second.json");
    EXPECT_GT(second.width, 300);

    // A press on the panel between Select and Cancel, over the Play button underneath: nothing
    // starts, the browser stays.
    const Rect play = Object("playButton").GetComponent<Button>()->layout.rect;
    const float gap = (GuiRect("Select").yMax() + GuiRect("Cancel").y) / 2;
    ASSERT_GT(gap, std::max(play.y, GuiRect("Select").yMax()));
    ASSERT_LT(gap, std::min(play.yMax(), GuiRect("Cancel").y));
    ClickAt(play.x + play.width / 2, gap);
    Frames(2);
    EXPECT_FALSE(Object("game_m").activeSelf());
    EXPECT_TRUE(engine().input().modal());
    // The keys are the browser's: Escape closes it and the game goes on.
    Key(true, SDL_SCANCODE_ESCAPE);
    Frames(3);
    Key(false, SDL_SCANCODE_ESCAPE);
    Frames(2);
    EXPECT_FALSE(engine().quitRequested());
    for (const GuiControl& c : engine().gui().lastPass()) EXPECT_NE(c.text, "Select");

    // A file that is not a course, picked: the label keeps the course in use, the refusal sits
    // in a line of its own under the button, inside the screen.
    ClickOn(course);
    Frames(3);
    ClickOn(GuiRect("broken.json"));
    ClickOn(GuiRect("Select"));
    Frames(2);
    EXPECT_EQ(Label(), "Course: first.json");
    GameObject& problem = Object("courseProblem");
    const std::string why = problem.GetComponent<Text>()->text;
    EXPECT_TRUE(why.starts_with("broken.json: not valid JSON")) << why;
    const Rect at = problem.GetComponent<Text>()->layout.rect;
    EXPECT_GE(at.y, course.yMax());
    EXPECT_LE(at.xMax(), 1280);

    // Open again, click the second course and Select: the menu comes back built from it.
    ClickOn(course);
    Frames(3);
    ClickOn(GuiRect("second.json"));
    ClickOn(GuiRect("Select"));
    Frames(2);
    ASSERT_TRUE(FramesUntil(
        [&] { return engine().Find("courseLabel") && Label() == "Course: second.json"; }, 30));
    EXPECT_FALSE(engine().quitRequested());
}

// The workout picker shares the course picker's refusal: its own line under the Workout label,
// which keeps naming the workout in use.
TEST_F(CoursePickerWindowTest, TheWorkoutPickerRefusesAFileInALineOfItsOwn) {
    ASSERT_TRUE(FramesUntil([&] { return Object("playButton").activeInHierarchy(); }));
    Frames(45);
    // Opened on the scratch folder rather than the shipped workouts, which are all good.
    Object("WorkoutPicker").GetComponent<CoursePicker>()->startFolder = folder_.string();
    ClickOn(Object("workoutButton").GetComponent<Button>()->layout.rect);
    Frames(3);
    ClickOn(GuiRect("broken.json"));
    ClickOn(GuiRect("Select"));
    Frames(2);
    EXPECT_EQ(Object("workoutLabel").GetComponent<Text>()->text, "Workout: none");
    const Text& problem = *Object("workoutProblem").GetComponent<Text>();
    EXPECT_TRUE(problem.text.starts_with("broken.json: ")) << problem.text;
    EXPECT_LE(problem.layout.rect.xMax(), 1280);
    EXPECT_TRUE(Object("courseProblem").GetComponent<Text>()->text.empty());
}

TEST_F(GameWindowTest, TheMainMenuShowsTheSkyTheRoadAndTheTitle) {
    ASSERT_TRUE(FramesUntil([&] { return Object("playButton").activeInHierarchy(); }));
    Frames(45);
    const PixelImage img = Picture();
    ASSERT_EQ(img.width, kW);
    ASSERT_EQ(img.height, kH);
    // The sky above the title, the road in the lower half, the dark title letters on the logo.
    EXPECT_GT(Share(img, {0, 0, 300, 40}, NearSky), 0.9);
    // A gradient: deeper blue overhead than toward the horizon.
    const auto [columns, deeper] = SkyColumnsDeeperAtTheTop(img);
    EXPECT_GT(columns, 10);
    EXPECT_GE(deeper, columns * 9 / 10);
    EXPECT_GT(Share(img, {0, 400, 1280, 320}, Greyish), 0.1);
    EXPECT_GT(
        Share(img, {390, 60, 500, 120}, [](Rgba p) { return p.b > 90 && p.r < 80 && p.g < 100; }),
        0.05);
    EXPECT_GT(
        Share(img, {390, 60, 500, 120}, [](Rgba p) { return p.r > 230 && p.g > 230 && p.b > 230; }),
        0.3);
}

TEST_F(GameWindowTest, AClickOnPlayStartsTheRunAndAHeldSteeringButtonTurnsTheCamera) {
    StartRun();
    EXPECT_FALSE(Object("menu_m").activeSelf());
    EXPECT_TRUE(Object("gameCamera").activeSelf());
    EXPECT_FALSE(Object("menuCamera").activeSelf());
    Frames(45);  // the in-game page has faded in

    auto yaw = [&] { return Object("gameCamera").transform().eulerAngles().y; };
    const float before = yaw();
    Mouse(true, 1165, 605);  // the right steering button, held
    Frames(30);
    const float held = yaw();
    // 60 degrees a second for half a second, to the right.
    const float turned = std::fmod(held - before + 360.0f, 360.0f);
    EXPECT_GT(turned, 20.0f);
    EXPECT_LT(turned, 45.0f);
    Mouse(false, 1165, 605);
    Frames(2);
    const float released = yaw();
    Frames(20);
    EXPECT_NEAR(std::fmod(yaw() - released + 360.0f, 360.0f), 0.0f, 1.0f);
}

// On a touch screen each finger presses what it touches: a tap on Play starts the run once, and a
// thumb holding the right steering button steers while another finger already rests on the
// screen (SDL makes a mouse of the first finger only).
TEST_F(GameWindowTest, FingersPressTheButtonsEachOnItsOwn) {
    ASSERT_TRUE(FramesUntil([&] { return Object("playButton").activeInHierarchy(); }));
    Frames(45);
    const Rect play = Object("playButton").GetComponent<Button>()->layout.rect;
    Finger(true, 7, play.x + play.width / 2, play.y + play.height / 2, true);
    Frames(1);
    Finger(false, 7, play.x + play.width / 2, play.y + play.height / 2, true);
    ASSERT_TRUE(FramesUntil([&] { return Object("game_m").activeSelf(); }, 10));
    Frames(45);

    auto yaw = [&] { return Object("gameCamera").transform().eulerAngles().y; };
    Finger(true, 1, 640, 300, true);  // resting on the road, on no button
    Frames(2);
    const float before = yaw();
    Finger(true, 2, 1165, 605, false);  // the right steering button, held
    Frames(30);
    const float turned = std::fmod(yaw() - before + 360.0f, 360.0f);
    EXPECT_GT(turned, 20.0f);
    EXPECT_LT(turned, 45.0f);
    Finger(false, 2, 1165, 605, false);
    Frames(2);
    const float released = yaw();
    Frames(20);
    EXPECT_NEAR(std::fmod(yaw() - released + 360.0f, 360.0f), 0.0f, 1.0f);
    Finger(false, 1, 640, 300, true);
    Frames(2);
    EXPECT_NEAR(std::fmod(yaw() - released + 360.0f, 360.0f), 0.0f, 1.0f);
}

TEST_F(GameWindowTest, ARidingFrameAndTheGameOverPageAreDrawn) {
    StartRun();
    Key(true, SDL_SCANCODE_SPACE);  // pedal the virtual trainer
    Frames(150);
    EXPECT_GT(game_->pedals().reported(), 60);
    const PixelImage ride = Picture();
    EXPECT_GT(Share(ride, {0, 0, 1280, 60}, NearSky), 0.5);
    // The road ahead of the rider, on either side of it.
    EXPECT_GT(Share(ride, {250, 420, 200, 120}, Greyish), 0.4);
    EXPECT_GT(Share(ride, {830, 420, 200, 120}, Greyish), 0.4);
    // The distance label, white, top right.
    EXPECT_GT(Share(ride, {1000, 20, 260, 50},
                    [](Rgba p) { return p.r > 220 && p.g > 220 && p.b > 220; }),
              0.02);
    // The rider's speed under it.
    EXPECT_GT(Share(ride, {1000, 70, 260, 40},
                    [](Rgba p) { return p.r > 220 && p.g > 220 && p.b > 220; }),
              0.02);
    Key(false, SDL_SCANCODE_SPACE);

    ClickAt(720, 45);  // the in-game End button
    ASSERT_TRUE(FramesUntil([&] { return Object("gameOverImage").activeInHierarchy(); }, 10));
    Frames(90);
    const PixelImage over = Picture();
    EXPECT_GT(
        Share(over, {400, 90, 480, 90}, [](Rgba p) { return p.r > 150 && p.g < 90 && p.b < 90; }),
        0.3);
    EXPECT_TRUE(Object("menu_m").activeSelf());
    // Game over shows the play button's object again; the main menu faded its caption out with
    // its face, so no green "Play" is left under the page.
    ASSERT_TRUE(Object("playButton").activeInHierarchy());
    const Rect play = Object("playButton").GetComponent<Button>()->layout.rect;
    EXPECT_LT(Share(over, play, [](Rgba p) { return p.g > p.r + 50 && p.g > p.b + 40; }), 0.002);

    // Replay rides on from the checkpoint: its button and End side by side, each its own colour.
    Key(true, SDL_SCANCODE_RETURN);
    Frames(1);
    Key(false, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(FramesUntil([&] { return Object("game_m").activeSelf(); }, 10));
    Frames(2);
    const PixelImage resumed = Picture();
    auto inner = [](Rect r) { return Rect{r.x + 10, r.y + 10, r.width - 20, r.height - 20}; };
    const Rect replay = Object("replayButtonInGame").GetComponent<Button>()->layout.rect;
    const Rect end = Object("endButton").GetComponent<Button>()->layout.rect;
    auto orange = [](Rgba p) { return p.r > 200 && p.g > 120 && p.g < 190 && p.b < 80; };
    auto red = [](Rgba p) { return p.r > 170 && p.g < 80 && p.b < 80; };
    EXPECT_GT(Share(resumed, inner(replay), orange), 0.6);
    EXPECT_GT(Share(resumed, inner(end), red), 0.6);
}

// The run view's heart: red, under the coins, fading in with the page; the rate beside it.
TEST_F(GameWindowTest, TheRunViewShowsARedHeartThatFadesInWithThePage) {
    const Rect heart{30, 82, 42, 36};
    auto red = [](Rgba p) { return p.r > 170 && p.g < 80 && p.b < 90; };
    auto white = [](Rgba p) { return p.r > 220 && p.g > 220 && p.b > 220; };
    ASSERT_NO_FATAL_FAILURE(StartRun());
    // The in-game page enters once the main menu has left.
    const MenuManager::MenuPage* page = MenuManager::ui_mgr->gameUI.get();
    ASSERT_TRUE(FramesUntil([&] { return page->animate && page->realstageValue() >= 2; }, 120));
    ASSERT_LT(page->realstageValue(), page->all / 5);
    const PixelImage entering = Picture();
    EXPECT_LT(Share(entering, heart, red), 0.1);
    ASSERT_TRUE(FramesUntil([&] { return !page->animate; }, 120));
    const PixelImage shown = Picture();
    // Two lobes narrowing to a point fill about two thirds of the heart's box.
    EXPECT_GT(Share(shown, heart, red), 0.45);
    EXPECT_LT(Share(shown, heart, red), 0.85);
    // Its top corners and the middle of its top edge are not the heart.
    EXPECT_FALSE(red(shown.at(int(31.0 * kW / 1280), int(83.0 * kH / 720))));
    EXPECT_FALSE(red(shown.at(int(51.0 * kW / 1280), int(83.0 * kH / 720))));
    // "--" without a strap, white, beside it (centred in its label, as the coins are above).
    EXPECT_GT(Share(shown, {140, 75, 100, 50}, white), 0.01);
}

// What is drawn of the ride: the sky's gradient, the rider figure (shorts, helmet and shirt where
// the capsule was), its shadow, the road's white lines and the lake's ripples moving.
TEST_F(GameWindowTest, TheRideShowsTheRiderFigureItsShadowTheRoadLinesAndMovingWater) {
    StartRun();
    Key(true, SDL_SCANCODE_SPACE);
    Frames(150);
    const PixelImage ride = Picture();
    Key(false, SDL_SCANCODE_SPACE);
    const auto [columns, deeper] = SkyColumnsDeeperAtTheTop(ride);
    EXPECT_GT(columns, 10);
    EXPECT_GE(deeper, columns * 9 / 10);

    // The rider, in the middle of the lower half: dark blue shorts, a red helmet, an orange shirt.
    const Rect rider{520, 330, 240, 260};
    EXPECT_GT(Share(ride, rider, [](Rgba p) { return p.b > p.r + 40 && p.b < 150 && p.r < 70; }),
              0.01);
    EXPECT_GT(Share(ride, rider, [](Rgba p) { return p.r > 150 && p.g < 60 && p.b < 60; }), 0.002);
    EXPECT_GT(
        Share(ride, rider, [](Rgba p) { return p.r > 150 && p.g > 60 && p.g < 150 && p.b < 60; }),
        0.02);
    // The shadow: road pixels darker than the road, around the rider's feet.
    EXPECT_GT(Share(ride, {560, 520, 160, 70},
                    [](Rgba p) {
                        const int hi = std::max({p.r, p.g, p.b}), lo = std::min({p.r, p.g, p.b});
                        return hi - lo < 30 && hi < 70;
                    }),
              0.05);
    // White lines on the grey road in front of the camera, on either side of the rider.
    auto white = [](Rgba p) { return p.r > 200 && p.g > 200 && p.b > 200; };
    EXPECT_GT(Share(ride, {0, 420, 560, 300}, white), 0.01);
    EXPECT_GT(Share(ride, {720, 420, 560, 300}, white), 0.01);

    // The lake's pixels: not one flat colour, and moving from frame to frame.
    auto lake = [](Rgba p) { return p.b > 120 && p.b > p.r + 70 && p.b > p.g + 25; };
    int lowest = 255, highest = 0;
    for (int y = kH / 2; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const Rgba p = ride.at(x, y);
            if (!lake(p)) continue;
            lowest = std::min(lowest, int(p.b));
            highest = std::max(highest, int(p.b));
        }
    }
    EXPECT_GT(highest - lowest, 40);
}

}  // namespace
}  // namespace Tarnivo
