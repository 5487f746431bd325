/*
 * Checks the course reader from both sides: texts it must refuse, each with its exact message, and
 * texts it must accept, with the values read from them. Small helpers wrap a fragment in an
 * otherwise good course, so a case shows only the part it is about. The refusals are rows of a
 * table run by one parameterized test; the accepted courses have tests of their own, and two tests
 * go through a path on disk instead of a text. The rows mix the limit constants with numbers
 * spelled out in messages, so changing a limit means changing both.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "scenes/course/CourseFile.h"

namespace Tarnivo {
namespace {

// Stops inside the "items" array and so is no JSON by itself: With() adds the items and the
// closing brackets. Its section and road are good, which leaves the item under test as the one
// thing to complain about.
constexpr const char* kMinimal = R"({
  "sections": [{"name": "A", "start": {"position": [0, 1, 0]}, "end": {"position": [0, 1, 10]}}],
  "road": [{"position": [0, -0.5, 5], "size": [8, 1, 10], "section": "A"}],
  "items": [)";

// `items` is the inside of the array: one object, several with commas between them, or nothing for
// an empty list.
std::string With(const std::string& items) {
    return std::string(kMinimal) + items + "]}";
}

// A course of one section "A" with `road` (the "road" entry) and no items.
std::string Course(const std::string& road) {
    // `road` brings its own key, as in "road": [...], because the text before it ends in a comma;
    // an empty `road` would leave that comma dangling and the text would not parse.
    return R"({"sections": [{"name": "A", "start": {"position": [0, 1, 0]},
                             "end": {"position": [0, 1, 10]}}], )" +
           road + "}";
}

// `head`, then `n` copies of `element` separated by commas, then `tail`.
std::string Repeated(const std::string& head, const std::string& element, std::size_t n,
                     const std::string& tail) {
    // With `n` 0 the result is just `head` and `tail`. The 2 in the reserve is the ", " before
    // each element; the first has none, so the room is two characters more than needed. It spares
    // regrowing the string over tens of thousands of elements.
    std::string out = head;
    out.reserve(head.size() + n * (element.size() + 2) + tail.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The comma goes before every element but the first, since JSON allows none after the
        // last.
        if (i) out += ", ";
        out += element;
    }
    return out + tail;
}

// The text is owned because many rows build it at run time; the message can stay a pointer as each
// row gives a string literal, which lives as long as the program.
struct BadCourse {
    std::string text;
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BadCourse's namespace;
// without it the parameter would be shown as raw bytes. Only the message is printed, as some texts
// hold over 50000 entries.
void PrintTo(const BadCourse& c, std::ostream* os) {
    *os << c.error;
}

class CourseErrors : public ::testing::TestWithParam<BadCourse> {};

// The whole message is compared, so the entry's index, the wording and the order of the checks all
// count. A text with two problems fixes which is told first: {"road": []} lacks sections and road
// pieces, and the sections are named. Likewise 1001 sections all called "A" must be refused for
// their number, not for the repeated name.
TEST_P(CourseErrors, NameTheEntryAndTheProblem) {
    std::string error;
    EXPECT_FALSE(ParseCourse(GetParam().text, error));
    EXPECT_EQ(error, GetParam().error);
}

// Several numbers sit just past an edge. The period 4294967316 is 2^32 + 20 and would pass as 20
// if cut to 32 bits before the check. 1e999 overflows a double, so the JSON parser refuses it;
// 1e39 and 1e300 fit a double but not a float; 3e38 fits a float and must fail on range instead.
// The three road pieces are each within 250000 m, but 250000 + 250000 + 0.01 passes 500000, so the
// third is blamed.
INSTANTIATE_TEST_SUITE_P(
    Table, CourseErrors,
    ::testing::Values(
        BadCourse{"{",
                  "not valid JSON: parse error at line 1, column 2: syntax error while parsing "
                  "object key - unexpected end of input; expected string literal"},
        BadCourse{R"({"road": []})", "sections: a course needs at least one section"},
        BadCourse{
            R"({"sections": [{"name": "A", "start": {"position": [0, 1, 0]}, "end": {"position": [0, 1]}}]})",
            "sections[0].end.position: expected [x, y, z]"},
        BadCourse{
            R"({"sections": [{"name": "A", "start": {"position": [0, 1, 0]}, "end": {"position": [0, 1, 2]}}]})",
            "road: a course needs road pieces"},
        BadCourse{
            R"({"sections": [{"name": "A", "start": {"position": [0,0,0]}, "end": {"position": [0,0,0]}},
                                  {"name": "A", "start": {"position": [0,0,0]}, "end": {"position": [0,0,0]}}]})",
            "sections[1]: a second section named \"A\""},
        BadCourse{
            R"({"sections": [{"name": "A", "start": {"position": [0,0,0]}, "end": {"position": [0,0,0]}, "friction": 11}]})",
            "sections[0].friction: expected a whole number from 0 to 10"},
        BadCourse{
            R"({"sections": [{"name": "A", "start": {"position": [0,0,0]}, "end": {"position": [0,0,0]}, "friction": -1}]})",
            "sections[0].friction: expected a whole number from 0 to 10"},
        BadCourse{
            R"({"sections": [{"name": "A", "start": {"position": [0,0,0]}, "end": {"position": [0,0,0]}, "friction": "3"}]})",
            "sections[0].friction: expected a whole number from 0 to 10"},
        BadCourse{With(R"({"kind": "diamnd", "position": [0, 1, 2]})"),
                  "items[0].kind: unknown kind \"diamnd\""},
        BadCourse{With(R"({"kind": "checkpoint", "position": [0, 1, 2]})"),
                  "items[0]: missing \"size\""},
        BadCourse{With(R"({"kind": "fall_zone", "position": [0, 1, 2], "size": [1, 0, 1]})"),
                  "items[0].size: must be positive"},
        BadCourse{With(R"({"kind": "diamond", "position": [0, 1, 2], "section": "B"})"),
                  "items[0].section: no section named \"B\""},
        BadCourse{With(R"({"kind": "diamond", "position": [0, 1, 2], "colour": [1, 0, 0]})"),
                  "items[0]: unknown field \"colour\""},
        BadCourse{
            With(
                R"({"kind": "decoration", "position": [0, 1, 2], "size": [1, 1, 1], "shape": "cone"})"),
            "items[0].shape: expected box, sphere, cylinder or capsule"},
        BadCourse{With(R"({"kind": "coin_spawner", "position": [0, 1, 2], "period": 2.5})"),
                  "items[0].period: expected a whole number of frames"},
        BadCourse{With(R"({"kind": "coin_spawner", "position": [0, 1, 2], "period": 4294967316})"),
                  "items[0].period: expected a whole number of frames"},
        BadCourse{With(R"({"kind": "diamond", "position": [1e300, 1, 2]})"),
                  "items[0].position: expected finite numbers"},
        BadCourse{
            With(R"({"kind": "diamond", "position": [0, 1, 2], "color": [1e-300, 1e300, 0]})"),
            "items[0].color: expected colour components from 0 to 1"},
        BadCourse{
            With(R"({"kind": "diamond", "position": [0, 1, 2], "section": ")" +
                 std::string(5000, 'B') + "\"}"),
            "items[0].section: no section named \"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\"..."},
        BadCourse{With(R"({"kind": "diamond", "position": [0, 1, 2], "section": [[["A"]]]})"),
                  "items[0].section: no section named an array of 1"},
        BadCourse{R"({"speedfilter": 1e999})", "not valid JSON: number overflow parsing '1e999'"},
        BadCourse{With(R"({"kind": "coin_spawner", "position": [0, 1, 2], "max_live": 0})"),
                  "items[0].max_live: expected a whole number of copies from 1 to 1000"},
        BadCourse{With(R"({"kind": "coin_spawner", "position": [0, 1, 2], "max_live": -3})"),
                  "items[0].max_live: expected a whole number of copies from 1 to 1000"},
        BadCourse{With(R"({"kind": "coin_spawner", "position": [0, 1, 2], "max_live": 2.5})"),
                  "items[0].max_live: expected a whole number of copies from 1 to 1000"},
        BadCourse{With(R"({"kind": "coin_spawner", "position": [0, 1, 2], "max_live": "8"})"),
                  "items[0].max_live: expected a whole number of copies from 1 to 1000"},
        BadCourse{With(R"({"kind": "coin_spawner", "position": [0, 1, 2], "max_live": 1001})"),
                  "items[0].max_live: expected a whole number of copies from 1 to 1000"},
        // What a course may ask is bounded, so that building it stays within reach.
        BadCourse{Course(R"("road": [{"position": [0, -0.5, 5], "size": [8, 1, 3e9],
                                      "section": "A"}])"),
                  "road[0].size: must be at most 250000 m along each axis"},
        BadCourse{Course(R"("road": [{"position": [0, -0.5, 5], "size": [250001, 1, 10],
                                      "section": "A"}])"),
                  "road[0].size: must be at most 250000 m along each axis"},
        BadCourse{
            Course(R"("road": [{"position": [0, -0.5, 5], "size": [8, 1, 250000], "section": "A"},
                                     {"position": [0, -0.5, 5], "size": [8, 1, 250000], "section": "A"},
                                     {"position": [0, -0.5, 5], "size": [8, 1, 0.01], "section": "A"}])"),
            "road[2].size: the road pieces up to here add up to more than 500000 m of road"},
        BadCourse{With(R"({"kind": "diamond", "position": [0, 1, -100000.01]})"),
                  "items[0].position: must lie within 100000 m of the origin along each axis"},
        BadCourse{R"({"sections": [{"name": "A", "start": {"position": [3e38, 0, 0]},
                                    "end": {"position": [0, 0, 0]}}]})",
                  "sections[0].start.position: must lie within 100000 m of the origin along each "
                  "axis"},
        BadCourse{R"({"speedfilter": 1e39})",
                  "speedfilter: expected metres per second from 0 to 1000"},
        BadCourse{R"({"speedfilter": 1e300})",
                  "speedfilter: expected metres per second from 0 to 1000"},
        BadCourse{R"({"speedfilter": 1000.5})",
                  "speedfilter: expected metres per second from 0 to 1000"},
        BadCourse{R"({"speedfilter": -1})",
                  "speedfilter: expected metres per second from 0 to 1000"},
        BadCourse{
            Course(Repeated(R"("road": [)",
                            R"({"position": [0, -0.5, 5], "size": [8, 1, 1], "section": "A"})",
                            kMaxCourseRoadPieces + 1, "]")),
            "road: more than 50000 road pieces (50001)"},
        BadCourse{With(Repeated("", R"({"kind": "diamond", "position": [0, 1, 2]})",
                                kMaxCourseItems + 1, "")),
                  "items: more than 50000 items (50001)"},
        BadCourse{
            Repeated(
                R"({"sections": [)",
                R"({"name": "A", "start": {"position": [0,0,0]}, "end": {"position": [0,0,0]}})",
                kMaxCourseSections + 1, "]}"),
            "sections: more than 1000 sections (1001)"}));

// The counterpart of the table's rows just over a limit: values exactly on it are accepted, so the
// bounds are inclusive.
TEST(CourseFile, ACourseAtEveryLimitIsRead) {
    std::string sections;
    // Names run from S0 to S999 because a repeated name is refused. The road below refers to S999,
    // so it needs at least 1000 sections here.
    for (std::size_t i = 0; i < kMaxCourseSections; ++i) {
        sections +=
            std::string(i ? ", " : "") + R"({"name": "S)" + std::to_string(i) +
            R"(", "start": {"position": [-100000, 0, 100000]}, "end": {"position": [0, 0, 0]}})";
    }
    // The two pieces are 250000 m long each and reach the 500000 m total exactly. The first is
    // also 250000 m wide, which must not be added to that total.
    const std::string text =
        R"({"speedfilter": 1000, "sections": [)" + sections + R"(],
            "road": [{"position": [0, -0.5, 5], "size": [250000, 1, 250000], "section": "S0"},
                     {"position": [0, -0.5, 5], "size": [8, 1, 250000], "section": "S999"}],
            "items": [)" +
        Repeated("", R"({"kind": "coin_spawner", "position": [0, 1, 2], "max_live": 1000})",
                 kMaxCourseItems, "") +
        "]}";
    std::string error;
    auto course = ParseCourse(text, error);
    // Stops the test here on failure, as the lines below look inside `course`; the parser's
    // message then tells why.
    ASSERT_TRUE(course) << error;
    EXPECT_EQ(course->speedfilter, kMaxSpeedfilter);
    EXPECT_EQ(course->sections.size(), kMaxCourseSections);
    EXPECT_EQ(course->items.size(), kMaxCourseItems);
    EXPECT_EQ(course->items.back().maxLive, kMaxCoinCopies);
}

TEST(CourseFile, ACoinSpawnerKeepsEightCopiesUnlessToldOtherwise) {
    std::string error;
    // Two items in one string, comma included. The first leaves out "max_live" and gets 8; the
    // second gives 1, the lowest value allowed, as the table refuses 0.
    auto course = ParseCourse(With(R"({"kind": "coin_spawner", "position": [0, 1, 2]},
                                      {"kind": "coin_spawner", "position": [0, 1, 4], "max_live": 1})"),
                              error);
    ASSERT_TRUE(course) << error;
    // Fatal on a wrong count, because both items are indexed next.
    ASSERT_EQ(course->items.size(), 2u);
    EXPECT_EQ(course->items[0].maxLive, 8);
    EXPECT_EQ(course->items[1].maxLive, 1);
}

// Most counts are lower bounds, so the course can gain items without breaking this; the friction
// levels and the single finish and end are exact.
TEST(CourseFile, ReadsTheShippedCourse) {
    std::string error;
    auto course =
        LoadCourse(std::string(TARNIVO_SOURCE_DIR) + "/assets/courses/lakeside.json", error);
    ASSERT_TRUE(course) << error;
    auto count = [&](CourseItemKind k) {
        return std::count_if(course->items.begin(), course->items.end(),
                             [k](const CourseItem& i) { return i.kind == k; });
    };
    EXPECT_GE(course->sections.size(), 3u);
    // The friction levels rise on the climb.
    std::vector<std::optional<int>> friction;
    // A section without a friction level is kept as an empty optional, which would not equal any
    // of the numbers expected below.
    for (const auto& section : course->sections) friction.push_back(section.friction);
    // Comparing the whole list also fixes the number of sections at four and their order, more
    // strictly than the check above.
    EXPECT_EQ(friction, (std::vector<std::optional<int>>{2, 6, 3, 2}));
    EXPECT_GE(count(CourseItemKind::Diamond), 50);
    EXPECT_GE(count(CourseItemKind::Checkpoint), 3);
    EXPECT_GE(count(CourseItemKind::VibrationOn), 2);
    EXPECT_GE(count(CourseItemKind::FallZone), 1);
    EXPECT_EQ(count(CourseItemKind::Finish), 1);
    EXPECT_EQ(count(CourseItemKind::End), 1);
    EXPECT_GT(course->speedfilter, 0);
    // About a kilometre of road.
    float length = 0;
    // Each piece counts for its z size less 0.4, so 100 pieces of 10.4 would add up to 1000. The
    // sum may then lie from 950 to 1050.
    for (auto& piece : course->road) length += piece.box.size.z - 0.4f;
    EXPECT_NEAR(length, 1000, 50);
}

TEST(CourseFile, LoadingNamesTheFile) {
    std::string error;
    // A file that cannot be read is an ordinary failure, with a false result and a message that
    // starts with the path as it was given.
    EXPECT_FALSE(LoadCourse("/nonexistent/course.json", error));
    EXPECT_EQ(error, "/nonexistent/course.json: cannot be read");
}

}  // namespace
}  // namespace Tarnivo
