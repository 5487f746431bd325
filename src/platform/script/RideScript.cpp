/*
 * Turns ride-script JSON into a RideScript and plays its input section back frame by frame. The
 * section parsers work through shared helpers that throw on the first bad entry, and
 * ParseRideScript turns that into an error text, so its callers see nullopt and a message. Device
 * sections stay JSON text until ApplyDeviceSections hands them to a peer world and an adapter,
 * which parsing also does once as a trial. ScriptedInput then walks each list with an index that
 * only moves forward, so Poll must be called with times that never go back.
 */
#include "platform/script/RideScript.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/bluetooth/AdapterScript.h"
#include "platform/bluetooth/peers/PeerScript.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/json/JsonText.h"

namespace Tarnivo {

namespace {

using nlohmann::json;

// Thrown by Fail and caught only in ParseRideScript, so the parsing helpers below must run inside
// its try block. It has no base class, so a handler for std::exception would not catch it.
struct ScriptError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
    throw ScriptError{where + ": " + problem};
}

std::string At(const std::string& base, std::size_t i) {
    return base + "[" + std::to_string(i) + "]";
}

double Time(const json& v, const std::string& where) {
    if (!v.is_number()) Fail(where, "expected a time in seconds");
    double t = v.get<double>();
    if (!std::isfinite(t) || t < 0) Fail(where, "time must be a number of seconds, 0 or more");
    return t;
}

// Checks the outer shape before any element is indexed: callers read v[0], v[1] and so on without
// further checks, which on a const json is only valid for elements that exist.
const json& Array(const json& v, const std::string& where, std::size_t size, const char* shape) {
    if (!v.is_array() || v.size() != size) Fail(where, std::string("expected ") + shape);
    return v;
}

std::string Text(const json& v, const std::string& where, const char* what) {
    if (!v.is_string()) Fail(where, std::string("expected ") + what + " as text");
    return v.get<std::string>();
}

// Reads an optional list of timed entries; a missing one gives an empty vector. T must have a
// member t. Equal times pass and keep their list order, while times 1, 3, 2 fail at entry [2].
// Poll relies on this order, since it stops at the first entry that is not yet due.
template <class T, class F>
std::vector<T> Timeline(const json& section, const char* name, const std::string& base, F parse) {
    std::vector<T> out;
    if (!section.contains(name)) return out;
    const json& list = section[name];
    std::string where = base + "." + name;
    if (!list.is_array()) Fail(where, "expected a list of entries");
    double last = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        T entry = parse(list[i], At(where, i));
        double t = entry.*(&T::t);
        if (t < last) Fail(At(where, i), "entries must be in time order");
        last = t;
        out.push_back(std::move(entry));
    }
    return out;
}

// Like Timeline, but for entries with a start and an end, and without an order check: holds may
// overlap or be listed in any order, because ScriptedInput sorts them by start itself. A hold with
// from equal to to is accepted and still shows up in one frame.
template <class T, class F>
std::vector<T> Holds(const json& section, const char* name, const std::string& base, F parse) {
    std::vector<T> out;
    if (!section.contains(name)) return out;
    const json& list = section[name];
    std::string where = base + "." + name;
    if (!list.is_array()) Fail(where, "expected a list of entries");
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string w = At(where, i);
        const json& e = Array(list[i], w, 3, "[from, to, name]");
        double from = Time(e[0], w), to = Time(e[1], w);
        if (to < from) Fail(w, "ends before it starts");
        out.push_back(parse(from, to, e[2], w));
    }
    return out;
}

void ParseInput(const json& input, RideScript& script) {
    const std::string base = "input";
    if (!input.is_object()) Fail(base, "expected an object");
    // Unknown names are refused before anything is read, because Holds and Timeline treat a
    // missing list as empty and a misspelt "keys" would otherwise pass unnoticed.
    for (auto& [key, value] : input.items()) {
        if (key != "keys" && key != "attitude" && key != "click" && key != "pointer" &&
            key != "type") {
            Fail(base, "unknown entry \"" + key + "\"");
        }
    }
    script.keys = Holds<RideScript::KeyHold>(
        input, "keys", base, [](double from, double to, const json& k, const std::string& w) {
            auto key = KeyFromName(Text(k, w, "a key name"));
            if (!key) Fail(w, "unknown key \"" + k.get<std::string>() + "\"");
            return RideScript::KeyHold{from, to, *key};
        });
    script.pointer = Holds<RideScript::PointerHold>(
        input, "pointer", base, [](double from, double to, const json& n, const std::string& w) {
            return RideScript::PointerHold{from, to, Text(n, w, "a UI object name")};
        });
    script.attitude = Timeline<RideScript::AttitudeAt>(
        input, "attitude", base, [](const json& e, const std::string& w) {
            Array(e, w, 2, "[time, [x, y, z, w]]");
            const json& q = e[1];
            if (!q.is_array() || q.size() != 4) Fail(w, "expected a quaternion [x, y, z, w]");
            float c[4];
            for (int i = 0; i < 4; ++i) {
                auto f = JsonFloat(q[i]);
                if (!f) Fail(w, "expected a quaternion [x, y, z, w] of finite numbers");
                c[i] = *f;
            }
            Quaternion a{c[0], c[1], c[2], c[3]};
            // Finite components can still give an infinite length: 1e20 squared overflows a float.
            // Both that and a length near zero are refused, as dividing by either gives no usable
            // rotation. Other lengths are accepted, so [0, 0, 0, 2] need not be scaled by the
            // script's writer.
            float n = std::sqrt(Quaternion::Dot(a, a));
            if (!std::isfinite(n) || n < 1e-6f) Fail(w, "the quaternion must not be zero");
            return RideScript::AttitudeAt{Time(e[0], w), a.Normalized()};
        });
    script.click = Timeline<RideScript::ClickAt>(
        input, "click", base, [](const json& e, const std::string& w) {
            Array(e, w, 2, "[time, name]");
            return RideScript::ClickAt{Time(e[0], w), Text(e[1], w, "a button name or caption")};
        });
    script.type =
        Timeline<RideScript::TypeAt>(input, "type", base, [](const json& e, const std::string& w) {
            Array(e, w, 2, "[time, text]");
            return RideScript::TypeAt{Time(e[0], w), Text(e[1], w, "the typed text")};
        });
}

void ParsePermissions(const json& section, RideScript& script) {
    const std::string base = "permissions";
    if (!section.is_object()) Fail(base, "expected an object of permission names");
    for (auto& [name, list] : section.items()) {
        if (name.empty()) Fail(base, "a permission name must not be empty");
        auto answers = Timeline<RideScript::PermissionAnswerAt>(
            section, name.c_str(), base, [](const json& e, const std::string& w) {
                Array(e, w, 2, "[time, \"grant\" | \"deny\" | \"deny-for-good\"]");
                const std::string answer = Text(e[1], w, "an answer");
                PermissionAnswer a;
                if (answer == "grant") {
                    a = PermissionAnswer::Grant;
                } else if (answer == "deny") {
                    a = PermissionAnswer::Deny;
                } else if (answer == "deny-for-good") {
                    a = PermissionAnswer::DenyForGood;
                } else {
                    Fail(w, "unknown answer \"" + answer +
                                "\" (expected \"grant\", \"deny\" or \"deny-for-good\")");
                }
                return RideScript::PermissionAnswerAt{Time(e[0], w), a};
            });
        // Stored even when the list is empty, since being listed at all is what makes a permission
        // start as not granted.
        script.permissions[name] = std::move(answers);
    }
}

}  // namespace

std::optional<RideScript> ParseRideScript(const std::string& text, std::string& error) {
    auto parsed = ParseJsonText(text, error);
    if (!parsed) return std::nullopt;
    const json& root = *parsed;
    try {
        if (!root.is_object())
            Fail("ride script",
                 "expected an object with input, trainer, peers, radio and permissions");
        RideScript script;
        for (auto& [key, value] : root.items()) {
            if (key == "input") {
                ParseInput(value, script);
            } else if (key == "permissions") {
                ParsePermissions(value, script);
            } else if (key == "trainer" || key == "peers" || key == "radio") {
                // Only the outer shape is checked here. The section is kept as text, so RideScript
                // needs no JSON type, and ApplyDeviceSections parses it again.
                if (!value.is_object()) Fail(key, "expected an object");
                (key == "trainer" ? script.trainerJson
                 : key == "peers" ? script.peersJson
                                  : script.radioJson) = value.dump();
            } else if (key != "description") {
                Fail("ride script", "unknown section \"" + key + "\"");
            }
        }
        // The device sections are checked now, on a world and adapter of their own, so that a
        // mistake stops the run before anything starts.
        VirtualPeerWorld scratch;
        AdapterScript scratchAdapter;
        if (auto problem = ApplyDeviceSections(script, scratch, scratchAdapter)) {
            error = *problem;
            return std::nullopt;
        }
        return script;
    } catch (const ScriptError& e) {
        // The message already names the entry, for example "input.keys[2]: expected [from, to,
        // name]"; LoadRideScript puts the file's path in front.
        error = e.message;
        return std::nullopt;
    } catch (const json::exception& e) {
        error = JsonErrorText(e);
        return std::nullopt;
    }
}

// Parses all three texts before configuring anything, so a syntax error leaves both targets
// untouched. The peers come first: when the radio section is then refused, the world has already
// been configured, so a caller that gets a problem back should not go on using it.
std::optional<std::string> ApplyDeviceSections(const RideScript& script, VirtualPeerWorld& world,
                                               AdapterScript& adapter) {
    std::string error;
    auto trainer = ParseJsonText(script.trainerJson, error);
    if (!trainer) return "trainer: " + error;
    auto peers = ParseJsonText(script.peersJson, error);
    if (!peers) return "peers: " + error;
    auto radio = ParseJsonText(script.radioJson, error);
    if (!radio) return "radio: " + error;
    if (auto problem = ConfigurePeersFromScript(*trainer, *peers, world)) return problem;
    return ConfigureAdapterFromScript(*radio, adapter);
}

std::optional<RideScript> LoadRideScript(const std::string& path, std::string& error) {
    auto text = ReadTextFile(path, error);
    if (!text) return std::nullopt;
    auto script = ParseRideScript(*text, error);
    // Only parse errors get the path here, as the text from ReadTextFile already starts with it.
    if (!script) error = path + ": " + error;
    return script;
}

namespace {

// The indices of `holds` ordered by start time (ties in list order).
template <class Hold>
std::vector<std::size_t> ByStart(const std::vector<Hold>& holds) {
    // Sorts indices instead of the holds, so that a hold's place in the script's list stays known.
    // Starts of 5, 1, 5 give the order 1, 0, 2.
    std::vector<std::size_t> order(holds.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return holds[a].from < holds[b].from; });
    return order;
}

}  // namespace

// The two index lists are built from script_, not from the moved-from parameter, which works
// because script_ is declared before them in the class. The indices stay valid as long as
// script_'s lists are not changed.
ScriptedInput::ScriptedInput(RideScript script)
    : script_(std::move(script)),
      keysByStart_(ByStart(script_.keys)),
      pointersByStart_(ByStart(script_.pointer)) {}

// Rebuilds the held keys from nothing each frame, but only appends to frame.ui, so clearing old
// events is up to the caller.
void ScriptedInput::Poll(double time, InputFrame& frame) {
    frame.held.reset();
    // Holds begun in an earlier frame count while they last.
    for (std::size_t h = 0; h < heldKeys_.size();) {
        const auto& k = script_.keys[heldKeys_[h]];
        if (time < k.to) {
            frame.held.set(static_cast<std::size_t>(k.key));
            ++h;
        } else {
            heldKeys_[h] = heldKeys_.back();
            heldKeys_.pop_back();
        }
    }
    // Time only grows, so a hold taken here began after the last frame: it counts in this one even
    // when it has already ended (one shorter than a frame is pressed for one frame, not missed).
    for (; nextKey_ < keysByStart_.size() && script_.keys[keysByStart_[nextKey_]].from <= time;
         ++nextKey_) {
        const std::size_t i = keysByStart_[nextKey_];
        frame.held.set(static_cast<std::size_t>(script_.keys[i].key));
        // A hold from 2.00 to 2.01 with frames at 1.99 and 2.02 is set in the second frame but not
        // stored, so the next frame no longer has it.
        if (time < script_.keys[i].to) heldKeys_.push_back(i);
    }
    // Time only grows: walk on from the last entry taken.
    while (nextAttitude_ < script_.attitude.size() && script_.attitude[nextAttitude_].t <= time) {
        // When several entries fell due since the last frame, the latest wins.
        scriptAttitude_ = script_.attitude[nextAttitude_++].attitude;
    }
    // The first call has no earlier frame to measure from, so the phone steps by zero.
    const float dt = lastTime_ < 0 ? 0.0f : static_cast<float>(time - lastTime_);
    lastTime_ = time;
    // Must follow both key loops, as it reads the finished set of held keys.
    phone_.Step(dt, frame.held[static_cast<std::size_t>(Key::A)],
                frame.held[static_cast<std::size_t>(Key::D)]);
    frame.attitude = phone_.roll() != 0 ? phone_.Attitude() : scriptAttitude_;
    // Clicks are queued first, then pointer events, then typed text, whatever their times within
    // the frame.
    for (; nextClick_ < script_.click.size() && script_.click[nextClick_].t <= time; ++nextClick_) {
        frame.ui.push_back({UiEvent::Kind::Click, script_.click[nextClick_].target});
    }
    // A pointer goes down once its hold begins and up once it is over, possibly in the same
    // frame; a frame's events follow the order of the script's list, each down before its up.
    pointerDue_.clear();
    for (std::size_t h = 0; h < downPointers_.size();) {
        if (script_.pointer[downPointers_[h]].to <= time) {
            pointerDue_.push_back({downPointers_[h], false, true});
            downPointers_[h] = downPointers_.back();
            downPointers_.pop_back();
        } else {
            ++h;
        }
    }
    // Holds that begin now are taken after the older ones were checked for their end, so each hold
    // enters pointerDue_ at most once per frame, and one already over gets its down and up
    // together.
    for (; nextPointer_ < pointersByStart_.size() &&
           script_.pointer[pointersByStart_[nextPointer_]].from <= time;
         ++nextPointer_) {
        const std::size_t i = pointersByStart_[nextPointer_];
        const bool over = script_.pointer[i].to <= time;
        pointerDue_.push_back({i, true, over});
        if (!over) downPointers_.push_back(i);
    }
    // The indices are unique, so a plain sort gives a fixed order. If hold 1 ends in the frame
    // where hold 0 begins, the down of 0 comes before the up of 1.
    std::sort(pointerDue_.begin(), pointerDue_.end(),
              [](const PointerDue& a, const PointerDue& b) { return a.index < b.index; });
    for (const PointerDue& d : pointerDue_) {
        const auto& p = script_.pointer[d.index];
        if (d.down) frame.ui.push_back({UiEvent::Kind::PointerDown, p.target});
        if (d.up) frame.ui.push_back({UiEvent::Kind::PointerUp, p.target});
    }
    for (; nextType_ < script_.type.size() && script_.type[nextType_].t <= time; ++nextType_) {
        frame.ui.push_back({UiEvent::Kind::Type, script_.type[nextType_].text});
    }
}

}  // namespace Tarnivo
