/*
 * Turns JSON text into a WorkoutSpec, or into one message about the first problem met. Parse walks
 * the document from the top and its helpers throw WorkoutError where a check fails; ParseWorkout
 * catches that and returns nothing, so no half-read workout gets out. LoadWorkout has the same
 * parser run on a file's text.
 */
#include "game/WorkoutFile.h"

#include <nlohmann/json.hpp>

#include "platform/json/JsonText.h"

namespace Tarnivo {

namespace {

using nlohmann::json;

// Carries a finished message from Fail to ParseWorkout. It does not derive from std::exception, so
// a handler for that type would not catch it.
struct WorkoutError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
    throw WorkoutError{where + ": " + problem};
}

// Refuses a misspelt key instead of ignoring it. It also establishes that `obj` is an object, so
// Parse calls it before Name and Whole look up fields.
void Only(const json& obj, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!obj.is_object()) Fail(where, "expected an object");
    for (auto& [key, value] : obj.items()) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || key == a;
        if (!ok) Fail(where, "unknown field \"" + key + "\"");
    }
}

std::string Name(const json& obj, const std::string& where) {
    if (!obj.contains("name")) Fail(where, "missing \"name\"");
    const json& v = obj["name"];
    if (!v.is_string()) Fail(where + ".name", "expected text, not " + DescribeJson(v));
    const std::string& name = v.get_ref<const std::string&>();
    if (name.empty()) Fail(where + ".name", "must not be empty");
    if (name.size() > kMaxWorkoutNameLength) {
        Fail(where + ".name",
             "longer than " + std::to_string(kMaxWorkoutNameLength) + " characters");
    }
    return name;
}

// A missing key and a bad value get different messages. For friction 11 in the third step the
// entry is "steps[2].friction" and the range told is 0 to 10.
int Whole(const json& obj, const char* key, const std::string& where, int lo, int hi) {
    if (!obj.contains(key)) Fail(where, std::string("missing \"") + key + "\"");
    auto v = JsonInt(obj[key], lo, hi);
    if (!v) {
        Fail(where + "." + key, "expected a whole number from " + std::to_string(lo) + " to " +
                                    std::to_string(hi) + ", not " + DescribeJson(obj[key]));
    }
    return static_cast<int>(*v);
}

WorkoutSpec Parse(const json& root) {
    Only(root, "workout", {"name", "steps"});
    WorkoutSpec w;
    w.name = Name(root, "workout");
    if (!root.contains("steps")) Fail("workout", "missing \"steps\"");
    const json& steps = root["steps"];
    if (!steps.is_array()) Fail("steps", "expected a list");
    if (steps.empty()) Fail("steps", "a workout needs at least one step");
    if (steps.size() > kMaxWorkoutSteps) {
        Fail("steps", "more than " + std::to_string(kMaxWorkoutSteps) + " steps (" +
                          std::to_string(steps.size()) + ")");
    }
    // Entries are numbered from 0 in messages, as in JSON paths, while the player's log counts
    // steps from 1.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string where = "steps[" + std::to_string(i) + "]";
        const json& s = steps[i];
        Only(s, where, {"name", "seconds", "friction"});
        WorkoutStep step;
        step.name = Name(s, where);
        step.seconds = Whole(s, "seconds", where, 1, kMaxWorkoutStepSeconds);
        step.friction = Whole(s, "friction", where, 0, kMaxFrictionLevel);
        w.steps.push_back(std::move(step));
    }
    return w;
}

}  // namespace

// Steps at both limits, 1000 of 86400 s, add up to 86,400,000 s, which a double holds exactly.
double WorkoutSpec::TotalSeconds() const {
    double total = 0;
    for (const WorkoutStep& step : steps) total += step.seconds;
    return total;
}

// Bad JSON syntax ends at the first return; the handlers are for text that parsed but does not
// describe a workout.
std::optional<WorkoutSpec> ParseWorkout(const std::string& text, std::string& error) {
    auto root = ParseJsonText(text, error);
    if (!root) return std::nullopt;
    try {
        return Parse(*root);
    } catch (const WorkoutError& e) {
        error = e.message;
    } catch (const json::exception& e) {
        error = JsonErrorText(e);
    }
    return std::nullopt;
}

std::optional<WorkoutSpec> LoadWorkout(const std::string& path, std::string& error) {
    return ParseTextFile(path, error, ParseWorkout);
}

}  // namespace Tarnivo
