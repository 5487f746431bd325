/*
 * Checks ride scripts from both ends: bad JSON text must be refused with an exact message, and
 * good text must play back at the right times. The playback tests parse a script, build a
 * ScriptedInput or ScriptedPermissions from it, and then ask that object about one moment after
 * another with times that never go back. One InputFrame is reused across the polls of a test.
 * Where UI events are compared, its list is emptied before each poll, so the events seen belong to
 * that poll alone.
 */
#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "platform/script/RideScript.h"
#include "platform/script/ScriptedPermissions.h"

namespace Tarnivo {
namespace {

// One row of the error table. Both pointers refer to string literals, which live as long as the
// program, so copying a row into the test parameters is fine.
struct BadScript {
    const char* text;
    const char* error;  // the exact message
};

class RideScriptErrors : public ::testing::TestWithParam<BadScript> {};

// Runs once per row. The whole message is compared, so changing the wording, the entry's path or
// its index in the parser means changing the row too.
TEST_P(RideScriptErrors, NameTheEntryAndTheProblem) {
    std::string error;
    EXPECT_FALSE(ParseRideScript(GetParam().text, error));
    EXPECT_EQ(error, GetParam().error);
}

// Indexes in the messages count from 0, so input.keys[1] is the second entry. In the first row the
// outer brace is missing: the text has 38 characters and the error is reported at column 39, just
// past its end. Clicks and permission answers must be listed in time order, while holds such as
// keys need not be, as the playback tests below show.
INSTANTIATE_TEST_SUITE_P(
    Table, RideScriptErrors,
    ::testing::Values(
        BadScript{R"({"input": {"keys": [[1, 2, "Escape"]]})",
                  "not valid JSON: parse error at line 1, column 39: syntax error while parsing "
                  "object - unexpected end of input; expected '}'"},
        BadScript{"[]",
                  "ride script: expected an object with input, trainer, peers, radio and "
                  "permissions"},
        BadScript{R"({"inptu": {}})", "ride script: unknown section \"inptu\""},
        BadScript{R"({"input": []})", "input: expected an object"},
        BadScript{R"({"input": {"key": []}})", "input: unknown entry \"key\""},
        BadScript{R"({"input": {"keys": {}}})", "input.keys: expected a list of entries"},
        BadScript{R"({"input": {"keys": [[1, 2, "Escape"], [1, "Up"]]}})",
                  "input.keys[1]: expected [from, to, name]"},
        BadScript{R"({"input": {"keys": [[1, 2, "Hyper"]]}})",
                  "input.keys[0]: unknown key \"Hyper\""},
        BadScript{R"({"input": {"keys": [[3, 2, "Up"]]}})", "input.keys[0]: ends before it starts"},
        BadScript{R"({"input": {"keys": [[-1, 2, "Up"]]}})",
                  "input.keys[0]: time must be a number of seconds, 0 or more"},
        BadScript{R"({"input": {"keys": [["1", 2, "Up"]]}})",
                  "input.keys[0]: expected a time in seconds"},
        BadScript{R"({"input": {"attitude": [[0, [0, 0, 0, 0]]]}})",
                  "input.attitude[0]: the quaternion must not be zero"},
        BadScript{R"({"input": {"attitude": [[0, [0, 0, 1]]]}})",
                  "input.attitude[0]: expected a quaternion [x, y, z, w]"},
        BadScript{R"({"input": {"click": [[2, "play"], [1, "play"]]}})",
                  "input.click[1]: entries must be in time order"},
        BadScript{R"({"input": {"click": [[2, 7]]}})",
                  "input.click[0]: expected a button name or caption as text"},
        BadScript{R"({"input": {"type": [[2]]}})", "input.type[0]: expected [time, text]"},
        BadScript{R"({"trainer": []})", "trainer: expected an object"},
        BadScript{R"({"radio": []})", "radio: expected an object"},
        BadScript{R"({"radio": {"adaptor": true}})", "radio.adaptor: unknown setting"},
        BadScript{R"({"radio": {"adapter": [[1, false], [0.5, true]]}})",
                  "radio.adapter[1]: times must not decrease"},
        BadScript{R"({"radio": {"adapter": [[0, "off"]]}})",
                  "radio.adapter[0]: expected true or false"},
        BadScript{R"({"radio": {"adapter": [[0, true, 1]]}})",
                  "radio.adapter[0]: expected [time, value]"},
        BadScript{R"({"radio": {"scan_refused": 1}})",
                  "radio.scan_refused: expected true or false"},
        BadScript{R"({"radio": {"scan_refused": [[-1, true]]}})",
                  "radio.scan_refused[0]: time must not be negative"},
        BadScript{R"({"permissions": []})", "permissions: expected an object of permission names"},
        BadScript{R"({"permissions": {"": []}})",
                  "permissions: a permission name must not be empty"},
        BadScript{R"({"permissions": {"p": "grant"}})",
                  "permissions.p: expected a list of entries"},
        BadScript{R"({"permissions": {"p": [[0, "grant", 1]]}})",
                  "permissions.p[0]: expected [time, \"grant\" | \"deny\" | \"deny-for-good\"]"},
        BadScript{R"({"permissions": {"p": [[2, "grant"], [1, "deny"]]}})",
                  "permissions.p[1]: entries must be in time order"},
        BadScript{R"({"permissions": {"p": [[0, true]]}})",
                  "permissions.p[0]: expected an answer as text"},
        BadScript{R"({"permissions": {"p": [[0, "allow"]]}})",
                  "permissions.p[0]: unknown answer \"allow\" (expected \"grant\", \"deny\" or "
                  "\"deny-for-good\")"}));

// A file that cannot be read is reported with its path in front of the reason, where a parse error
// has the section or entry.
TEST(RideScript, LoadingNamesTheFile) {
    std::string error;
    EXPECT_FALSE(LoadRideScript("/nonexistent/ride.json", error));
    EXPECT_EQ(error, "/nonexistent/ride.json: cannot be read");
}

TEST(ScriptedInput, PlaysTheInputSectionByGameTime) {
    std::string error;
    // Escape is listed before Right although it starts later, and the two clicks share the time
    // 0.25; both are allowed.
    auto script = ParseRideScript(R"({
        "input": {"keys": [[0.5, 1.0, "Escape"], [0.0, 2.0, "Right"]],
                  "attitude": [[1.0, [0, 0, 0.7071068, 0.7071068]]],
                  "click": [[0.25, "play"], [0.25, "Hello"]],
                  "pointer": [[0.5, 0.75, "right"]],
                  "type": [[1.0, "hello"]]},
        "trainer": {"speed": [[0, 25]]}, "peers": {}})",
                                  error);
    // An assertion, not an expectation: the script is dereferenced below, so the test has to stop
    // here if parsing failed.
    ASSERT_TRUE(script) << error;
    // The trainer section is passed on as JSON text, written again without the spaces of the
    // source.
    EXPECT_EQ(script->trainerJson, R"({"speed":[[0,25]]})");
    ScriptedInput input(*script);
    InputFrame frame;
    auto at = [&](double t) {
        frame.ui.clear();
        input.Poll(t, frame);
    };
    // A key's enum value is its bit number in the held set.
    auto held = [&](Key k) { return frame.held.test(static_cast<std::size_t>(k)); };

    at(0.0);
    EXPECT_TRUE(held(Key::RightArrow));
    EXPECT_FALSE(held(Key::Escape));
    // The first attitude entry starts at 1.0; until then the phone is upright.
    EXPECT_TRUE(ApproxEqual(frame.attitude, kUprightAttitude));
    EXPECT_TRUE(frame.ui.empty());

    at(0.3);  // both clicks fire once, in order
    ASSERT_EQ(frame.ui.size(), 2u);
    EXPECT_EQ(frame.ui[0].target, "play");
    EXPECT_EQ(frame.ui[1].target, "Hello");
    at(0.4);
    EXPECT_TRUE(frame.ui.empty());

    at(0.5);  // held from `from`, pointer down
    EXPECT_TRUE(held(Key::Escape));
    ASSERT_EQ(frame.ui.size(), 1u);
    EXPECT_EQ(frame.ui[0].kind, UiEvent::Kind::PointerDown);

    at(1.0);  // up to but not including `to`; attitude from its time on; pointer released; typing
    EXPECT_FALSE(held(Key::Escape));
    EXPECT_TRUE(ApproxEqual(frame.attitude, Quaternion{0, 0, 0.7071068f, 0.7071068f}));
    // The pointer's hold ended at 0.75 and the typing is due at 1.0. Both fall between the polls
    // at 0.5 and 1.0, so they arrive together, the release first.
    ASSERT_EQ(frame.ui.size(), 2u);
    EXPECT_EQ(frame.ui[0].kind, UiEvent::Kind::PointerUp);
    EXPECT_EQ(frame.ui[1].kind, UiEvent::Kind::Type);
    EXPECT_EQ(frame.ui[1].target, "hello");

    // Right ended at 2.0, but an attitude has no end: the last entry stays in force.
    at(5.0);
    EXPECT_FALSE(held(Key::RightArrow));
    EXPECT_TRUE(ApproxEqual(frame.attitude, Quaternion{0, 0, 0.7071068f, 0.7071068f}));
}

TEST(ScriptedInput, AHoldShorterThanAFrameIsHeldInTheFirstFrameAfterItsStart) {
    std::string error;
    auto script = ParseRideScript(
        R"({"input": {"keys": [[0.51, 0.52, "Escape"], [0.6, 0.6, "Left"], [0.7, 0.71, "Up"]]}})",
        error);
    ASSERT_TRUE(script) << error;
    ScriptedInput input(*script);
    InputFrame frame;
    // The result follows the order of the key list below, not the order of the presses. The UI
    // list is not cleared, since this script only has keys.
    auto heldAt = [&](double t) {
        input.Poll(t, frame);
        std::vector<Key> held;
        for (Key k : {Key::Escape, Key::LeftArrow, Key::UpArrow}) {
            if (frame.held.test(static_cast<std::size_t>(k))) held.push_back(k);
        }
        return held;
    };
    EXPECT_EQ(heldAt(0.5), std::vector<Key>{});
    // Escape's hold from 0.51 to 0.52 lies wholly between two polls. Testing only whether the
    // current time is inside the hold would lose the key press.
    EXPECT_EQ(heldAt(0.55), std::vector<Key>{Key::Escape});
    // A hold without length, at the very time of a frame.
    EXPECT_EQ(heldAt(0.6), std::vector<Key>{Key::LeftArrow});
    EXPECT_EQ(heldAt(0.65), std::vector<Key>{});
    // Within its time as any other hold, once only.
    EXPECT_EQ(heldAt(0.7), std::vector<Key>{Key::UpArrow});
    EXPECT_EQ(heldAt(0.75), std::vector<Key>{});
}

// Holds need not be listed in time order, and holds of one key may overlap: a key is held while
// any of its holds lasts; a frame's pointer events follow the order of the list.
TEST(ScriptedInput, HoldsOutOfOrderAndOverlappingPlayAsListed) {
    std::string error;
    auto script = ParseRideScript(R"({"input": {
        "keys": [[2.0, 3.0, "Up"], [0.0, 1.0, "Up"], [0.5, 2.5, "Up"], [1.2, 1.21, "Left"]],
        "pointer": [[1.0, 2.0, "b"], [0.5, 1.0, "a"], [1.0, 1.0, "c"]]}})",
                                  error);
    ASSERT_TRUE(script) << error;
    ScriptedInput input(*script);
    InputFrame frame;
    struct Frame {
        double t;
        bool up, left;
        std::string events;  // kind letter (d, u) and target, in order
    };
    // At 1.0 the pointer entries are walked in list order: b starts (db), a ends (ua), and c,
    // which has no length, goes down and up in the same frame (dcuc). Left's hold from 1.2 to 1.21
    // is over by 1.25 but still shows there. Up stays held without a gap, because the hold from
    // 0.5 to 2.5 bridges the other two, and is released at 3.0, the end of the last one.
    const Frame frames[] = {
        {0.0, true, false, ""},  {0.5, true, false, "da"}, {1.0, true, false, "dbuadcuc"},
        {1.25, true, true, ""},  {2.4, true, false, "ub"}, {2.6, true, false, ""},
        {3.0, false, false, ""}, {9.0, false, false, ""},
    };
    for (const Frame& f : frames) {
        frame.ui.clear();
        input.Poll(f.t, frame);
        std::string events;
        for (const UiEvent& e : frame.ui) {
            // Any other kind counts as a release, which is enough because the script has only
            // pointer entries besides its keys.
            events += e.kind == UiEvent::Kind::PointerDown ? "d" : "u";
            events += e.target;
        }
        EXPECT_EQ(frame.held.test(static_cast<std::size_t>(Key::UpArrow)), f.up) << "at " << f.t;
        EXPECT_EQ(frame.held.test(static_cast<std::size_t>(Key::LeftArrow)), f.left)
            << "at " << f.t;
        EXPECT_EQ(events, f.events) << "at " << f.t;
    }
}

TEST(ScriptedInput, TheTiltKeysTiltTheVirtualPhoneOverTheAttitudeEntries) {
    std::string error;
    auto script = ParseRideScript(R"({
        "input": {"keys": [[1.0, 2.0, "D"], [4.0, 4.25, "A"]],
                  "attitude": [[0.0, [0, 0, 0.7071068, 0.7071068]]]}})",
                                  error);
    ASSERT_TRUE(script) << error;
    ScriptedInput input(*script);
    InputFrame frame;
    const Quaternion entry{0, 0, 0.7071068f, 0.7071068f};
    int next = 0;  // frames of 1/60 s, polled up to game time t
    // Polls every frame in turn, because the tilt builds up over time and a jump straight to t
    // would not show it. The counter carries on between calls, so no frame is polled twice, and
    // dividing a whole number by 60 keeps rounding errors from adding up.
    auto to = [&](double t) {
        for (; next / 60.0 <= t; ++next) input.Poll(next / 60.0, frame);
    };
    to(0.5);  // upright: the entry's attitude
    EXPECT_TRUE(ApproxEqual(frame.attitude, entry));
    to(1.25);  // D for a quarter second, as in a window
    EXPECT_NEAR(input.phone().roll(), 6.0f, 0.5f);
    // While the phone is tilted, its roll replaces the script's attitude entry instead of being
    // added to it.
    EXPECT_TRUE(ApproxEqual(frame.attitude, AttitudeFromRoll(input.phone().roll())));
    // D is still held, and the roll has stopped exactly at its limit.
    to(1.99);
    EXPECT_EQ(input.phone().roll(), VirtualPhone::kMaxRollDegrees);
    to(3.0);  // eased back upright: the entry again
    EXPECT_EQ(input.phone().roll(), 0.0f);
    EXPECT_TRUE(ApproxEqual(frame.attitude, entry));
    // A has been held for 0.2 s and tilts the other way, so the roll is negative.
    to(4.2);
    EXPECT_LT(input.phone().roll(), -4.0f);
}

TEST(KeyNames, RoundTripAndAcceptTheUsualAliases) {
    // Relies on the key values running from 0 to kKeyCount - 1 without gaps. A key whose name does
    // not lead back to it fails here.
    for (int i = 0; i < kKeyCount; ++i) {
        auto key = static_cast<Key>(i);
        EXPECT_EQ(KeyFromName(KeyName(key)), key) << KeyName(key);
    }
    EXPECT_EQ(KeyFromName("break"), Key::Pause);
    EXPECT_EQ(KeyFromName("LeftArrow"), Key::LeftArrow);
    EXPECT_EQ(KeyFromName("escape"), Key::Escape);
    // The suffix that LeftArrow carries is not a key name by itself.
    EXPECT_EQ(KeyFromName("Arrow"), std::nullopt);
}

TEST(ScriptedPermissions, AnswersEachQuestionWithTheNextAnswerAndSaysOnceWhenItHasNoneLeft) {
    std::string error;
    // Both answers are due at 1.0, so only their order in the list decides which is given first.
    auto script =
        ParseRideScript(R"({"permissions": {"p": [[1.0, "deny"], [1.0, "grant"]]}})", error);
    ASSERT_TRUE(script) << error;
    ScriptedPermissions person(script->permissions);
    EXPECT_TRUE(person.Asks("p"));
    EXPECT_FALSE(person.Asks("q"));
    // The first time is when the question was asked, the second is the present. Asked at 0.5, the
    // question stays open until the answer's own time, 1.0, and a call that returns nothing uses
    // up no answer.
    EXPECT_EQ(person.Answer("p", 0.5, 0.5), std::nullopt) << "not yet";
    EXPECT_EQ(person.Answer("p", 0.5, 1.0), PermissionAnswer::Deny);
    EXPECT_EQ(person.Answer("p", 3.0, 3.0), PermissionAnswer::Grant) << "due long before: at once";

    // Created only now, so that the log lines compared below come from the calls made after the
    // answers ran out.
    LogCapture log;
    EXPECT_EQ(person.Answer("p", 4.0, 4.0), std::nullopt);
    EXPECT_EQ(person.Answer("p", 4.0, 5.0), std::nullopt);
    // The same question, asked at 4.0, is polled twice without an answer, yet the warning appears
    // once.
    EXPECT_EQ(log.Lines(), (std::vector<LogCapture::Line>{
                               {LogLevel::Warning,
                                "Permission p is asked, but the ride script has no answer left "
                                "for it"}}));
}

}  // namespace
}  // namespace Tarnivo
