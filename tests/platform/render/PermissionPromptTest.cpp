// The window's "Allow NAME?" prompt in a real SDL window on the offscreen driver: real mouse
// clicks on its three buttons answer one permission at a time, in request order, and an answer of
// "Deny and don't ask again" is never put to the person again.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/render/OffscreenWindow.h"
#include "platform/render/PermissionPrompt.h"

namespace Tarnivo {
namespace {

const std::string kScan = "android.permission.BLUETOOTH_SCAN";
const std::string kAdvertise = "android.permission.BLUETOOTH_ADVERTISE";
const std::string kConnect = "android.permission.BLUETOOTH_CONNECT";

class PermissionPromptWindow : public Testing::OffscreenWindowTest {
  protected:
    // Nothing in the scene picker asks for a permission by itself.
    void SetUp() override { OpenWindow("Scenes", "prompt"); }

    Permissions& perms() { return game_->engine().permissions(); }
    // A press and release in the middle of a rectangle, a few frames apart as a hand makes it.
    void Click(const Rect& r) {
        // The press comes first, then the release, each followed by two frames so that the window
        // handles them in separate steps.
        for (bool down : {true, false}) {
            // Mouse events carry whole pixels, so the centre is truncated: a button at x 100 with
            // width 75 is clicked at 137.
            MouseAt(down, int(r.x + r.width / 2), int(r.y + r.height / 2));
            Frames(2);
        }
        // Two more frames, six for the whole click, let the answer reach the callbacks and the
        // next question come up before the caller looks.
        Frames(2);
    }
    // The callbacks hold a pointer to this fixture. TearDown drops the game before answers_ goes
    // away, so the engine can keep them for as long as the window lives.
    PermissionCallbacks Recording() {
        PermissionCallbacks c;
        c.PermissionGranted = [this](const std::string& n) { answers_.push_back("granted " + n); };
        c.PermissionDenied = [this](const std::string& n) { answers_.push_back("denied " + n); };
        c.PermissionDeniedAndDontAskAgain = [this](const std::string& n) {
            answers_.push_back("forgood " + n);
        };
        return c;
    }
    // Question() gives null when nothing is being asked, which reads here as an empty name.
    std::string Asking() const {
        const PermissionQuestion* q = game_->engine().permissions().Question();
        return q ? q->name : "";
    }

    // One "outcome name" entry for each callback, in the order they arrive, so a comparison checks
    // both the answers and their order.
    std::vector<std::string> answers_;
};

TEST_F(PermissionPromptWindow, ClicksAnswerOnePermissionAtATimeAndDenialForGoodSticks) {
    Frames(3);
    EXPECT_FALSE(perms().HasUserAuthorizedPermission(kScan)) << "a window asks before granting";
    perms().RequestUserPermissions({kScan, kAdvertise, kConnect}, Recording());
    Frames(3);
    EXPECT_EQ(Asking(), kScan);
    EXPECT_TRUE(answers_.empty());

    // The layout depends on the window's size alone and not on the question, so one computed here
    // from the fixture's size serves every click below.
    const PermissionPromptLayout l = LayOutPermissionPrompt(kW, kH);
    Click(l.allow);
    EXPECT_EQ(Asking(), kAdvertise);
    Click(l.deny);
    EXPECT_EQ(Asking(), kConnect);
    Click(l.denyForGood);
    EXPECT_EQ(Asking(), "");
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "denied " + kAdvertise,
                                                  "forgood " + kConnect}));

    answers_.clear();
    // The permission denied for good goes first and the granted one second. Both are answered from
    // what was settled above, with no click, and only the plain denial is left to ask.
    perms().RequestUserPermissions({kConnect, kScan, kAdvertise}, Recording());
    Frames(2);
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kConnect, "granted " + kScan}));
    EXPECT_EQ(Asking(), kAdvertise) << "a plain denial is asked again";
    Click(l.allow);
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kConnect, "granted " + kScan,
                                                  "granted " + kAdvertise}));
}

TEST(PermissionPromptText, AsksInWordsForWhatTheProgramAsksAndByNameOtherwise) {
    // The last case has no wording of its own, so its question falls back to the raw name.
    const struct {
        std::string name, question;
    } cases[] = {
        {kScan, "Allow Tarnivo to scan for Bluetooth devices?"},
        {kConnect, "Allow Tarnivo to connect to Bluetooth devices?"},
        {kAdvertise, "Allow Tarnivo to be found by Bluetooth devices nearby?"},
        {"android.permission.ACCESS_COARSE_LOCATION",
         "Allow Tarnivo to use this device's approximate location (which a Bluetooth scan may "
         "reveal)?"},
        {"com.example.SOMETHING_ELSE", "Allow com.example.SOMETHING_ELSE?"},
    };
    for (const auto& c : cases) EXPECT_EQ(PermissionQuestionText(c.name), c.question) << c.name;
}

TEST(PermissionPromptLayout, FitsOnSmallAndLargeScreensWithTheButtonsStacked) {
    // The first size is the one the test window uses, so the rectangles clicked above are covered
    // too.
    for (auto [w, h] : {std::pair{640, 360}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
        const PermissionPromptLayout l = LayOutPermissionPrompt(w, h);
        EXPECT_GE(l.panel.x, 0) << w;
        EXPECT_LE(l.panel.xMax(), float(w)) << w;
        EXPECT_GE(l.panel.y, 0) << w;
        EXPECT_LE(l.panel.yMax(), float(h)) << w;
        // Strict comparisons keep a gap between neighbours, so no click can land on two buttons;
        // only the last button may touch the panel's bottom edge.
        EXPECT_LT(l.title.yMax(), l.allow.y);
        EXPECT_LT(l.allow.yMax(), l.deny.y);
        EXPECT_LT(l.deny.yMax(), l.denyForGood.y);
        EXPECT_LE(l.denyForGood.yMax(), l.panel.yMax());
    }
}

}  // namespace
}  // namespace Tarnivo
