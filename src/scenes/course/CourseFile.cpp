/*
 * Turns the JSON text of a course into a CourseSpec, or into an error text that says where the
 * course breaks a rule. LoadCourse reads the file and passes its text to ParseCourse, which parses
 * the JSON and lets Parse walk the tree. The small readers that Parse calls either return a
 * checked value or throw CourseError, so checking stops at the first problem and a caller never
 * receives a half-filled course. Sections are read before road pieces and items, because those
 * refer to sections by name.
 */
#include "scenes/course/CourseFile.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/json/JsonText.h"

namespace Tarnivo {

namespace {

using nlohmann::json;

// Thrown by Fail and caught in ParseCourse, so it stays inside this file. It has no base class: a
// handler for std::exception would not catch it.
struct CourseError {
    std::string message;
};

// Joins place and problem: "items[3].size" and "must be positive" become "items[3].size: must be
// positive". Being noreturn, it lets callers use a value straight after the check that guards it.
[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
    throw CourseError{where + ": " + problem};
}

// Read in both directions: Parse looks up a kind by its text, CourseItemKindName the text by its
// kind. A kind without a row here cannot be written in a course file and is named "?".
constexpr std::pair<CourseItemKind, const char*> kKinds[] = {
    {CourseItemKind::Diamond, "diamond"},
    {CourseItemKind::Checkpoint, "checkpoint"},
    {CourseItemKind::VibrationOn, "vibration_on"},
    {CourseItemKind::VibrationOff, "vibration_off"},
    {CourseItemKind::FrictionZone, "friction_zone"},
    {CourseItemKind::FallZone, "fall_zone"},
    {CourseItemKind::End, "end"},
    {CourseItemKind::Finish, "finish"},
    {CourseItemKind::FinishApproach, "finish_approach"},
    {CourseItemKind::ReplayReveal, "replay_reveal"},
    {CourseItemKind::CoinSpawner, "coin_spawner"},
    {CourseItemKind::Decoration, "decoration"},
    {CourseItemKind::Particles, "particles"},
};

Vector3 Vec(const json& v, const std::string& where) {
    if (!v.is_array() || v.size() != 3) Fail(where, "expected [x, y, z]");
    float c[3];
    for (int i = 0; i < 3; ++i) {
        if (!v[i].is_number()) Fail(where, "expected [x, y, z]");
        // The number test above does not cover range: a number may still have no finite float
        // value, and that gets its own message.
        auto f = JsonFloat(v[i]);
        if (!f) Fail(where, "expected finite numbers");
        c[i] = *f;
    }
    return {c[0], c[1], c[2]};
}

// Accepts three or four components; alpha stays 1 when left out, so [0.2, 0.4, 0.6] gives (0.2,
// 0.4, 0.6, 1). The size test comes first and keeps the loop inside the four-element array.
Color Col(const json& v, const std::string& where) {
    if (!v.is_array() || (v.size() != 3 && v.size() != 4))
        Fail(where, "expected [r, g, b] or [r, g, b, a]");
    float c[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto f = JsonFloat(v[i]);
        // Written as a negated "inside the range" so that a NaN, which fails both comparisons,
        // would be rejected too.
        if (!f || !(*f >= 0 && *f <= 1)) Fail(where, "expected colour components from 0 to 1");
        c[i] = *f;
    }
    return {c[0], c[1], c[2], c[3]};
}

// Rejects fields outside the allowed list, so a misspelt optional field is reported instead of
// silently leaving its default. It also proves obj is an object, which the lookups by key after it
// rely on.
void Only(const json& obj, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!obj.is_object()) Fail(where, "expected an object");
    for (auto& [key, value] : obj.items()) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || key == a;
        if (!ok) Fail(where, "unknown field \"" + key + "\"");
    }
}

// Whole metres as the limits are written in the messages.
std::string Metres(double limit) {
    // The cast drops any fraction, so a limit of 2.5 would read "2 m"; limits shown this way need
    // to be whole numbers.
    return std::to_string(static_cast<long long>(limit)) + " m";
}

// Tests each axis by itself, limit included: a cube around the origin, not a sphere. With a limit
// of 10, (10, 10, 10) passes although it is about 17.3 away.
bool Within(Vector3 v, double limit) {
    return std::fabs(v.x) <= limit && std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
}

// Reads the placement shared by poses, entries, road pieces and items. Position is required,
// rotation is optional, and needsSize decides whether size is. A size that is present is checked
// even where it is optional. The caller runs Only first, with its own list of fields.
CourseBox Box(const json& obj, const std::string& where, bool needsSize) {
    CourseBox b;
    if (!obj.contains("position")) Fail(where, "missing \"position\"");
    b.position = Vec(obj["position"], where + ".position");
    if (!Within(b.position, kMaxCourseReach)) {
        Fail(where + ".position",
             "must lie within " + Metres(kMaxCourseReach) + " of the origin along each axis");
    }
    if (obj.contains("rotation")) b.rotation = Vec(obj["rotation"], where + ".rotation");
    if (obj.contains("size")) {
        b.size = Vec(obj["size"], where + ".size");
        if (b.size.x <= 0 || b.size.y <= 0 || b.size.z <= 0)
            Fail(where + ".size", "must be positive");
        if (!Within(b.size, kMaxCourseBoxSize)) {
            Fail(where + ".size",
                 "must be at most " + Metres(kMaxCourseBoxSize) + " along each axis");
        }
    } else if (needsSize) {
        Fail(where, "missing \"size\"");
    }
    return b;
}

// A box without a size: Only refuses a "size" field here, so the box's size is simply left out of
// the result.
CoursePose Pose(const json& obj, const std::string& where) {
    Only(obj, where, {"position", "rotation"});
    CourseBox b = Box(obj, where, false);
    return {b.position, b.rotation};
}

// A missing list counts as an empty one; whether empty is acceptable is for Parse to decide. The
// result refers into root, or to the static empty array, so root must outlive it. The contains
// test matters because operator[] on a const json must not be given an absent key.
const json& List(const json& root, const char* key, std::size_t most, const char* what) {
    static const json empty = json::array();
    if (!root.contains(key)) return empty;
    if (!root[key].is_array()) Fail(key, "expected a list");
    if (root[key].size() > most) {
        Fail(key, "more than " + std::to_string(most) + " " + what + " (" +
                      std::to_string(root[key].size()) + ")");
    }
    return root[key];
}

CourseSpec Parse(const json& root) {
    Only(root, "course", {"name", "speedfilter", "road_color", "sections", "road", "items"});
    CourseSpec c;
    if (root.contains("name")) {
        if (!root["name"].is_string()) Fail("name", "expected text");
        c.name = root["name"];
    }
    if (root.contains("speedfilter")) {
        const json& v = root["speedfilter"];
        if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= kMaxSpeedfilter)) {
            Fail("speedfilter", "expected metres per second from 0 to " +
                                    std::to_string(static_cast<int>(kMaxSpeedfilter)));
        }
        c.speedfilter = root["speedfilter"];
    }
    if (root.contains("road_color")) c.roadColor = Col(root["road_color"], "road_color");

    // Filled while sections are read, then used by sectionOf to check the references from road
    // pieces and items.
    std::set<std::string> names;
    const json& sections = List(root, "sections", kMaxCourseSections, "sections");
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::string w = "sections[" + std::to_string(i) + "]";
        const json& s = sections[i];
        Only(s, w, {"name", "start", "end", "entry", "friction"});
        if (!s.contains("name") || !s["name"].is_string()) Fail(w, "missing \"name\"");
        CourseSection section;
        section.name = s["name"];
        // insert reports false for a name already present. Names must be unique, or a reference by
        // name would be ambiguous.
        if (!names.insert(section.name).second)
            Fail(w, "a second section named \"" + section.name + "\"");
        if (!s.contains("start")) Fail(w, "missing \"start\"");
        if (!s.contains("end")) Fail(w, "missing \"end\"");
        section.start = Pose(s["start"], w + ".start");
        section.end = Pose(s["end"], w + ".end");
        if (s.contains("entry")) {
            Only(s["entry"], w + ".entry", {"position", "rotation", "size"});
            section.entry = Box(s["entry"], w + ".entry", true);
        }
        if (s.contains("friction")) {
            auto level = JsonInt(s["friction"], 0, kMaxSectionFriction);
            if (!level) {
                Fail(w + ".friction",
                     "expected a whole number from 0 to " + std::to_string(kMaxSectionFriction));
            }
            section.friction = static_cast<int>(*level);
        }
        c.sections.push_back(std::move(section));
    }
    // Catches both a missing "sections" and an empty list, since List returns an empty array for
    // either.
    if (c.sections.empty()) Fail("sections", "a course needs at least one section");

    // Returns the section an object names, or an empty string when it names none and need not.
    // Call it only after the sections loop, when names is complete.
    auto sectionOf = [&](const json& obj, const std::string& where, bool required) {
        if (!obj.contains("section")) {
            if (required) Fail(where, "missing \"section\"");
            return std::string();
        }
        // The type is tested first, because get<std::string> on a number would throw the library's
        // own error in place of this message.
        if (!obj["section"].is_string() || !names.contains(obj["section"].get<std::string>())) {
            Fail(where + ".section", "no section named " + DescribeJson(obj["section"]));
        }
        return obj["section"].get<std::string>();
    };

    const json& road = List(root, "road", kMaxCourseRoadPieces, "road pieces");
    double length = 0;
    for (std::size_t i = 0; i < road.size(); ++i) {
        std::string w = "road[" + std::to_string(i) + "]";
        Only(road[i], w, {"position", "rotation", "size", "section"});
        c.road.push_back({Box(road[i], w, true), sectionOf(road[i], w, true)});
        // Only size.z counts as road length, whatever the piece's rotation. Testing the running
        // sum after each piece lets the message name the one that crosses the limit.
        length += c.road.back().box.size.z;
        if (length > kMaxCourseRoadLength) {
            Fail(w + ".size", "the road pieces up to here add up to more than " +
                                  Metres(kMaxCourseRoadLength) + " of road");
        }
    }
    if (c.road.empty()) Fail("road", "a course needs road pieces");

    const json& items = List(root, "items", kMaxCourseItems, "items");
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string w = "items[" + std::to_string(i) + "]";
        const json& it = items[i];
        Only(it, w,
             {"kind", "position", "rotation", "size", "section", "period", "max_live", "level",
              "color", "spin", "shape", "name"});
        if (!it.contains("kind") || !it["kind"].is_string()) Fail(w, "missing \"kind\"");
        std::string kind = it["kind"];
        CourseItem item{};
        bool known = false;
        for (auto& [k, name] : kKinds) {
            if (kind == name) {
                item.kind = k;
                known = true;
            }
        }
        if (!known) Fail(w + ".kind", "unknown kind \"" + kind + "\"");
        // Kinds other than these three must give a size: a "checkpoint" without one fails with
        // "missing size", while a "diamond" keeps the box's default.
        bool zone = item.kind != CourseItemKind::Diamond &&
                    item.kind != CourseItemKind::CoinSpawner &&
                    item.kind != CourseItemKind::Particles;
        item.box = Box(it, w, zone);
        // Optional for items, unlike road pieces, but a section that is named must exist.
        item.section = sectionOf(it, w, false);
        if (it.contains("period")) {
            // The bounds are those of int itself, so the cast below cannot change the value.
            auto period = JsonInt(it["period"], std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max());
            if (!period) Fail(w + ".period", "expected a whole number of frames");
            item.period = static_cast<int>(*period);
        }
        if (it.contains("max_live")) {
            auto most = JsonInt(it["max_live"], 1, kMaxCoinCopies);
            if (!most) {
                Fail(w + ".max_live", "expected a whole number of copies from 1 to " +
                                          std::to_string(kMaxCoinCopies));
            }
            item.maxLive = static_cast<int>(*most);
        }
        if (it.contains("level")) {
            auto level = JsonInt(it["level"], std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max());
            if (!level) Fail(w + ".level", "expected a whole number");
            item.level = static_cast<int>(*level);
        }
        if (it.contains("color")) item.color = Col(it["color"], w + ".color");
        if (it.contains("spin")) item.spin = Vec(it["spin"], w + ".spin");
        if (it.contains("shape")) {
            if (!it["shape"].is_string())
                Fail(w + ".shape", "expected box, sphere, cylinder or capsule");
            item.shape = it["shape"];
            if (item.shape != "box" && item.shape != "sphere" && item.shape != "cylinder" &&
                item.shape != "capsule") {
                Fail(w + ".shape", "expected box, sphere, cylinder or capsule");
            }
        }
        if (it.contains("name")) {
            if (!it["name"].is_string() || it["name"].get<std::string>().empty()) {
                Fail(w + ".name", "expected a name");
            }
            item.name = it["name"];
        }
        c.items.push_back(std::move(item));
    }
    return c;
}

}  // namespace

const char* CourseItemKindName(CourseItemKind kind) {
    for (auto& [k, name] : kKinds) {
        if (k == kind) return name;
    }
    return "?";
}

// Error is written only on failure. Besides CourseError, it catches the JSON library's exceptions,
// such as a failed conversion, so both reach the caller as text and an empty result.
std::optional<CourseSpec> ParseCourse(const std::string& text, std::string& error) {
    auto root = ParseJsonText(text, error);
    if (!root) return std::nullopt;
    try {
        return Parse(*root);
    } catch (const CourseError& e) {
        error = e.message;
    } catch (const json::exception& e) {
        error = JsonErrorText(e);
    }
    return std::nullopt;
}

std::optional<CourseSpec> LoadCourse(const std::string& path, std::string& error) {
    auto text = ReadTextFile(path, error);
    if (!text) return std::nullopt;
    auto course = ParseCourse(*text, error);
    // Only course errors get the path put in front here; a failed read returns earlier with
    // ReadTextFile's text unchanged.
    if (!course) error = path + ": " + error;
    return course;
}

}  // namespace Tarnivo
