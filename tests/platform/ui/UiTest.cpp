/*
 * Feeds scripted UI events to an engine one frame at a time and checks where they land: on
 * retained elements, found by object name, or on immediate-mode controls, found by caption. An
 * input source hands its events over in a single poll, and handlers append to a shared journal, so
 * both the order and the number of callbacks can be compared. The parameterized part at the end
 * builds a clickable element in several ways and checks that each gives a fresh engine its router.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "platform/log/Log.h"
#include "platform/ui/Widgets.h"
#include "support/EngineTestSupport.h"

namespace Tarnivo::Testing {
namespace {

// Reports a fixed frame of input, then nothing.
class OneShotInput : public InputSource {
  public:
    std::vector<UiEvent> events;
    void Poll(double, InputFrame& frame) override {
        // A moved-from vector has no guaranteed contents, so the clear below is what makes sure
        // the next frame sees no input.
        frame.ui = std::move(events);
        events.clear();
    }
};

// An immediate-mode panel with a button and a text field.
class Panel : public Cloneable<Panel, Behaviour> {
  public:
    int clicks = 0;
    std::string field = "old";
    void OnGUI() override {
        // Button returns true in the pass that takes the click, so clicks counts presses and not
        // frames.
        if (engine().gui().Button(Rect{10, 10, 100, 40}, "Send")) ++clicks;
        // The returned text is stored and passed in again next frame; that is how typed text lasts
        // once the typing event is gone.
        field = engine().gui().TextField(Rect{10, 60, 100, 40}, field);
    }
};

struct UiFixture : ::testing::Test {
    std::unique_ptr<Engine> engine = MakeEngine();
    OneShotInput input;
    Journal j;
    void SetUp() override {
        engine->SetInputSource(&input);
        engine->LoadSceneNow("ui", [&](Scene& s) {
            GameObject& b = s.CreateGameObject("play");
            // Button and trigger sit on one object and write to one journal, which shows how their
            // callbacks are ordered against each other.
            b.AddComponent<Button>().onClick.Add([this] { j.push_back("click"); });
            auto& trigger = b.AddComponent<EventTrigger>();
            trigger.triggers.push_back({EventTriggerType::PointerDown,
                                        [this](const PointerEventData&) { j.push_back("down"); }});
            trigger.triggers.push_back({EventTriggerType::PointerUp,
                                        [this](const PointerEventData&) { j.push_back("up"); }});
            s.CreateGameObject("panel").AddComponent<Panel>();
        });
    }
    // Each call is exactly one frame; an empty list is a frame without input.
    void Send(std::vector<UiEvent> events) {
        input.events = std::move(events);
        engine->Step();
    }
};

TEST_F(UiFixture, AScriptedClickOnARetainedButtonPressesAndReleasesItInOrder) {
    // A single Click event stands for the whole gesture: down, up and click all arrive within one
    // frame.
    Send({{UiEvent::Kind::Click, "play"}});
    EXPECT_EQ(j, (Journal{"down", "up", "click"}));
}

TEST_F(UiFixture, PointerHeldAcrossFramesRaisesDownThenUpWithTheClickOnRelease) {
    Send({{UiEvent::Kind::PointerDown, "play"}});
    // A frame without input while the pointer is held must neither repeat the down nor release it.
    Send({});
    EXPECT_EQ(j, (Journal{"down"}));
    Send({{UiEvent::Kind::PointerUp, "play"}});
    EXPECT_EQ(j, (Journal{"down", "up", "click"}));
}

TEST_F(UiFixture, ReleasingThePointerElsewhereIsNotAClick) {
    Send({{UiEvent::Kind::PointerDown, "play"}});
    // PointerRelease differs from PointerUp: the element still gets its up, but onClick doesn't
    // run.
    Send({{UiEvent::Kind::PointerRelease, "play"}});
    EXPECT_EQ(j, (Journal{"down", "up"}));
}

TEST_F(UiFixture, AnInactiveOrDisabledButtonIsNotPressed) {
    LogCapture log;
    engine->activeScene()->Find("play")->SetActive(false);
    Send({{UiEvent::Kind::PointerDown, "play"}});
    EXPECT_TRUE(j.empty());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "ui: no active element named \"play\""));

    engine->activeScene()->Find("play")->SetActive(true);
    // Turning off interactable silences only onClick. The trigger entries on the same object still
    // run, so the journal, empty until now, gets down and up but no click.
    engine->activeScene()->Find("play")->GetComponent<Button>()->interactable = false;
    Send({{UiEvent::Kind::Click, "play"}});
    EXPECT_EQ(j, (Journal{"down", "up"}));
}

TEST_F(UiFixture, ImmediateModeButtonsAreClickedByCaptionAndTypingFillsTheFirstField) {
    auto* panel = engine->activeScene()->Find("panel")->GetComponent<Panel>();
    // Both events are handled in the same frame. The typing names no field and goes to the first
    // one drawn, replacing "old" and not appending to it.
    Send({{UiEvent::Kind::Click, "Send"}, {UiEvent::Kind::Type, "hello"}});
    EXPECT_EQ(panel->clicks, 1);
    EXPECT_EQ(panel->field, "hello");
    // An idle frame shows that the click isn't counted twice and that the field keeps its text.
    Send({});
    EXPECT_EQ(panel->clicks, 1);
    EXPECT_EQ(panel->field, "hello");
    // Stops here on a wrong count, since the next line indexes the list; the controls are listed
    // in drawing order.
    ASSERT_EQ(engine->gui().lastPass().size(), 2u);
    EXPECT_EQ(engine->gui().lastPass()[0].text, "Send");
}

TEST_F(UiFixture, AClickOnNothingIsWarnedAbout) {
    LogCapture log;
    // Neither an object nor a caption matches, so the click falls through to the immediate GUI,
    // which gives the warning.
    Send({{UiEvent::Kind::Click, "Nothing"}});
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "gui: no button \"Nothing\" was drawn to click"));
}

TEST_F(UiFixture, ANamedObjectWithoutAButtonLeavesTheClickToTheImmediateGui) {
    LogCapture log;
    // The object has the same name as the panel's button caption but holds only a Text, so it must
    // not swallow the click.
    engine->activeScene()->CreateGameObject("Send").AddComponent<Text>().text = "Send";
    auto* panel = engine->activeScene()->Find("panel")->GetComponent<Panel>();
    Send({{UiEvent::Kind::Click, "Send"}});
    EXPECT_EQ(panel->clicks, 1);
    // A PointerDown for the same name ends in the retained side's warning instead.
    Send({{UiEvent::Kind::PointerDown, "Send"}});
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "ui: no active element named \"Send\""));
}

// The handler keeps a reference, so the journal must still exist whenever the button is clicked.
void AddButton(GameObject& go, Journal& j) {
    go.AddComponent<Button>().onClick.Add([&j] { j.push_back("click"); });
}

// Makes an object clickable with no Button at all, through a PointerClick entry alone.
void AddClickEntry(GameObject& go, Journal& j) {
    go.AddComponent<EventTrigger>().triggers.push_back(
        {EventTriggerType::PointerClick, [&j](const PointerEventData&) { j.push_back("click"); }});
}

// However a retained element came to be, it is what gives its engine the toolkit's router: no
// caller installs it.
struct RouteCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* how;
    // Makes an element named "play" whose click writes "click" to the journal.
    std::function<void(Engine&, Journal&)> make;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.how;
}

class RetainedElementRouting : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RetainedElementRouting, AClickReachesTheElementInAnEngineThatHadNoneBefore) {
    {
        // An engine before this one had a button: nothing of its routing may be relied on.
        auto earlier = MakeEngine();
        Journal unused;
        earlier->LoadSceneNow("earlier",
                              [&](Scene& s) { AddButton(s.CreateGameObject("x"), unused); });
    }
    auto engine = MakeEngine();
    OneShotInput input;
    engine->SetInputSource(&input);
    // Checked before make runs, so that the router found afterwards can only come from building
    // the element.
    EXPECT_EQ(engine->uiRouter(), nullptr);
    Journal j;
    GetParam().make(*engine, j);
    EXPECT_NE(engine->uiRouter(), nullptr);
    LogCapture log;
    input.events = {{UiEvent::Kind::Click, "play"}};
    engine->Step();
    // Exactly one entry: the click is neither lost nor delivered twice.
    EXPECT_EQ(j, (Journal{"click"}));
    // The retained element took the click, so it must not also have been passed on to the
    // immediate GUI.
    EXPECT_FALSE(log.Contains(LogLevel::Warning, "gui: no button"));
}

INSTANTIATE_TEST_SUITE_P(
    HowItCameToBe, RetainedElementRouting,
    ::testing::Values(RouteCase{"ButtonBuiltWithTheScene",
                                [](Engine& e, Journal& j) {
                                    e.LoadSceneNow("s", [&](Scene& s) {
                                        AddButton(s.CreateGameObject("play"), j);
                                    });
                                }},
                      RouteCase{"PointerEntriesOnly",
                                [](Engine& e, Journal& j) {
                                    e.LoadSceneNow("s", [&](Scene& s) {
                                        AddClickEntry(s.CreateGameObject("play"), j);
                                    });
                                }},
                      RouteCase{"ButtonAddedToARunningScene",
                                [](Engine& e, Journal& j) {
                                    // The scene is loaded empty and the button added afterwards,
                                    // so setup done only during loading would miss it.
                                    Scene& s = e.LoadSceneNow("s", [](Scene&) {});
                                    AddButton(s.CreateGameObject("play"), j);
                                }},
                      RouteCase{"CopyOfAnInactiveTemplate",
                                [](Engine& e, Journal& j) {
                                    Scene& s = e.LoadSceneNow("s", [](Scene&) {});
                                    GameObject& original = s.CreateGameObject("play");
                                    // Deactivated before the button is added, so the original
                                    // never has an active button. It also stays inactive, which
                                    // leaves the copy as the one to take the click, with the
                                    // handler it got from the original.
                                    original.SetActive(false);
                                    AddButton(original, j);
                                    s.Instantiate(original).SetActive(true);
                                }},
                      RouteCase{"ButtonKeptAcrossASceneLoad",
                                [](Engine& e, Journal& j) {
                                    e.LoadSceneNow("a", [&](Scene& s) {
                                        GameObject& go = s.CreateGameObject("play");
                                        AddButton(go, j);
                                        // Carries the object over into "b", which builds nothing
                                        // itself, so the click has to find the button made in "a".
                                        go.DontDestroyOnLoad();
                                    });
                                    e.LoadSceneNow("b", [](Scene&) {});
                                }}),
    [](const auto& info) { return std::string(info.param.how); });

}  // namespace
}  // namespace Tarnivo::Testing
