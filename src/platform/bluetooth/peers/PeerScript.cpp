/*
 * Turns the device parts of a ride script, already parsed as JSON, into timelines and schedules on
 * the virtual peers, the trainer box and the adapter script. Two entry points hand each object to
 * a reader that matches its keys one by one and checks a value before storing it. The first
 * problem is thrown with a dotted path to its place and comes back as text; nullopt means
 * everything was taken. Settings stored before a failure stay, so a caller that gets a text holds
 * partly configured objects.
 */
#include "platform/bluetooth/peers/PeerScript.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/bluetooth/Framings.h"
#include "platform/json/JsonText.h"

namespace Tarnivo {

namespace {

using nlohmann::json;

// Thrown inside this file only, turned into the returned error text.
struct ScriptError {
    std::string text;
};

// Joins place and problem, as in "peers.HC-05.sends[2]: times must not decrease". Callers rely on
// it not returning: the pointers and elements they test are used straight afterwards without
// another check.
[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
    throw ScriptError{where + ": " + problem};
}

bool ReadBool(const json& v, const std::string& where) {
    if (!v.is_boolean()) Fail(where, "expected true or false");
    return v.get<bool>();
}

long long ReadInt(const json& v, const std::string& where, long long lo, long long hi) {
    if (!v.is_number_integer()) Fail(where, "expected an integer");
    // A JSON integer above the signed range is held as unsigned and capped here, which leaves it
    // above hi for the bounds used below. A plain cast would turn 18446744073709551615 into -1,
    // which a resistance from -32768 to 32767 would accept.
    const long long x =
        v.is_number_unsigned()
            ? static_cast<long long>(std::min<unsigned long long>(
                  v.get<unsigned long long>(),
                  static_cast<unsigned long long>(std::numeric_limits<long long>::max())))
            : v.get<long long>();
    if (x < lo || x > hi) {
        Fail(where, "expected a value from " + std::to_string(lo) + " to " + std::to_string(hi));
    }
    return x;
}

double ReadNumber(const json& v, const std::string& where, double lo, double hi) {
    // Written as a negated in-range test so that a NaN, which fails both comparisons, is refused
    // too. Whole numbers such as 20 pass as well as 20.5.
    if (!v.is_number() || !(v.get<double>() >= lo && v.get<double>() <= hi)) {
        char range[64];
        std::snprintf(range, sizeof range, "expected a number from %g to %g", lo, hi);
        Fail(where, range);
    }
    return v.get<double>();
}

// A reader of whole numbers from lo to hi, as int.
auto IntIn(long long lo, long long hi) {
    return [lo, hi](const json& v, const std::string& w) {
        return static_cast<int>(ReadInt(v, w, lo, hi));
    };
}

// A timeline [[t, value], ...] with times >= 0 that never decrease; a bare value means the same
// value for all time.
template <typename T, typename ReadValue>
void ReadTimeline(const json& v, const std::string& where, Timeline<T>& into, ReadValue read) {
    // Whatever is not an array goes to read, which also reports a wrong type: a quoted "70" given
    // as a heart rate fails there with "expected an integer".
    if (!v.is_array()) {
        into.SetConstant(read(v, where));
        return;
    }
    // Entries are gathered apart and handed over only once the last has passed, so a bad entry
    // leaves the timeline as it was.
    std::vector<std::pair<double, T>> entries;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const json& e = v[i];
        if (!e.is_array() || e.size() != 2 || !e[0].is_number()) Fail(at, "expected [time, value]");
        const double t = e[0].get<double>();
        if (!(t >= 0)) Fail(at, "time must not be negative");
        // Equal times pass: [[0, 60], [5, 70], [5, 80]] is accepted, [[5, 70], [4, 80]] is not.
        if (!entries.empty() && t < entries.back().first) Fail(at, "times must not decrease");
        entries.emplace_back(t, read(e[1], at));
    }
    into.Set(std::move(entries));
}

// [[t, "hex"], ...]: bytes as pairs of hex digits, times >= 0 that never decrease; "" only where
// an empty value is allowed.
std::vector<LedBoard::ScheduledSend> ReadSends(const json& v, const std::string& where,
                                               bool allowEmpty = false) {
    if (!v.is_array()) Fail(where, "expected [[time, hex bytes], ...]");
    std::vector<LedBoard::ScheduledSend> sends;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const json& e = v[i];
        if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_string()) {
            Fail(at, "expected [time, hex bytes]");
        }
        const double t = e[0].get<double>();
        if (!(t >= 0)) Fail(at, "time must not be negative");
        if (!sends.empty() && t < sends.back().first) Fail(at, "times must not decrease");
        const std::string& hex = e[1].get_ref<const std::string&>();
        // The digit test must come before std::stoi below: on "zz" stoi throws
        // std::invalid_argument, which neither entry point catches, and it would read "+f" as 15.
        if ((hex.empty() && !allowEmpty) || hex.size() % 2 != 0 ||
            hex.size() > 2 * LengthFraming::kMaxMessage ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            // The 4096 in both texts is written out, so a change of LengthFraming::kMaxMessage
            // means changing them as well.
            Fail(at, allowEmpty ? "expected 0 to 4096 bytes as pairs of hex digits"
                                : "expected 1 to 4096 bytes as pairs of hex digits");
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t k = 0; k < hex.size(); k += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
        }
        sends.emplace_back(t, std::move(bytes));
    }
    return sends;
}

// Finds the named peer or adds it as a chat device, then applies its settings. A setting that
// belongs to certain peers is guarded by a dynamic_cast, so a script that gives it to another
// device gets an error instead of having it ignored.
void ReadPeer(const std::string& name, const json& entry, VirtualPeerWorld& world) {
    const std::string where = "peers." + name;
    if (!entry.is_object()) Fail(where, "expected an object");
    VirtualPeer* peer = world.Find(name);
    if (!peer) {
        auto kind = entry.find("kind");
        if (kind == entry.end()) {
            Fail(where, "no such device (give \"kind\": \"chat\" to add a chat device)");
        }
        if (*kind != "chat") Fail(where + ".kind", "expected \"chat\"");
        peer = &world.AddChatDevice(name, -60);
    }
    // Naming such a peer is enough to bring it into range, even with an empty object. This has to
    // run before the loop, where an explicit "present" replaces it.
    if (peer->AbsentUnlessScripted()) peer->Present().SetConstant(true);
    for (const auto& [key, value] : entry.items()) {
        const std::string at = where + "." + key;
        auto boolean = [](const json& v, const std::string& w) { return ReadBool(v, w); };
        // Null for a peer that is not the cross trainer. "heart_rate" is tried against it first,
        // because two unrelated classes share that key with different limits: one byte (255) here,
        // up to 65535 on the phone.
        auto* console = dynamic_cast<FtmsCrossTrainer*>(peer);
        if (key == "kind") {
            // A device just added meets its "kind" again here and passes. A peer that already
            // existed must be a chat device too: "HC-08" passes, since SerialModule derives from
            // ChatDevice, while "HC-05" fails.
            if (value != "chat" || !dynamic_cast<ChatDevice*>(peer)) {
                Fail(at, "only a chat device can be given \"kind\": \"chat\"");
            }
        } else if (key == "present") {
            ReadTimeline(value, at, peer->Present(), boolean);
        } else if (key == "paired") {
            ReadTimeline(value, at, peer->Paired(), boolean);
        } else if (key == "fail_connect") {
            ReadTimeline(value, at, peer->FailConnect(), boolean);
        } else if (key == "rssi") {
            ReadTimeline(value, at, peer->Rssi(), [](const json& v, const std::string& w) {
                return static_cast<int>(ReadInt(v, w, -127, 20));
            });
        } else if (key == "sends") {
            auto* board = dynamic_cast<LedBoard*>(peer);
            if (!board) Fail(at, "only the \"HC-05\" board sends scripted bytes");
            board->ScheduleSends(ReadSends(value, at));
        } else if (key == "notifies") {
            auto* chat = dynamic_cast<ChatDevice*>(peer);
            if (!chat) Fail(at, "only \"HC-08\" and the chat devices notify scripted values");
            // ScheduledNotify and ScheduledSend are the same pair type, so one reader serves both;
            // only here may the bytes be empty.
            chat->ScheduleNotifies(ReadSends(value, at, true));
        } else if (key == "heart_rate" && console) {
            ReadTimeline(value, at, console->HeartRate(), IntIn(0, 255));
        } else if (key == "heart_rate") {
            auto* phone = dynamic_cast<HeartRatePhone*>(peer);
            if (!phone) {
                Fail(at,
                     "only \"HUAWEI Y7 Prime 2018\" and \"FTMS Cross Trainer\" have a heart "
                     "rate");
            }
            // The phone's timeline holds optionals, where nullopt means its own swing. A script
            // can give only numbers: ReadInt refuses a JSON null.
            ReadTimeline(value, at, phone->HeartRate(), [](const json& v, const std::string& w) {
                return std::optional<int>(
                    static_cast<int>(ReadInt(v, w, 0, HeartRatePhone::kMaxBeats)));
            });
        } else if (key == "speed_kmh" || key == "step_rate" || key == "resistance" ||
                   key == "answers_control") {
            if (!console) Fail(at, "only \"FTMS Cross Trainer\" has this setting");
            if (key == "speed_kmh") {
                ReadTimeline(value, at, console->SpeedKmh(),
                             [](const json& v, const std::string& w) {
                                 return ReadNumber(v, w, 0, FtmsCrossTrainer::kMaxSpeedKmh);
                             });
            } else if (key == "step_rate") {
                ReadTimeline(value, at, console->StepRate(),
                             IntIn(0, FtmsCrossTrainer::kMaxStepRate));
            } else if (key == "resistance") {
                ReadTimeline(value, at, console->Resistance(), IntIn(-32768, 32767));
            } else {
                ReadTimeline(value, at, console->AnswersControl(), boolean);
            }
        } else if (key == "bpm") {
            auto* strap = dynamic_cast<HeartRateStrap*>(peer);
            if (!strap) Fail(at, "only \"HR Strap\" has a bpm");
            ReadTimeline(value, at, strap->Bpm(), IntIn(0, 255));
        } else if (key == "replies") {
            auto* chat = dynamic_cast<ChatDevice*>(peer);
            if (!chat) Fail(at, "only a chat device answers with replies");
            if (!value.is_object()) Fail(at, "expected an object of line: reply texts");
            // SetReplies replaces the whole table, so it is filled here first, and a reply that is
            // not a text leaves the device's former answers in place.
            std::map<std::string, std::string> replies;
            for (const auto& [line, reply] : value.items()) {
                if (!reply.is_string()) Fail(at + "." + line, "expected a text");
                replies[line] = reply.get<std::string>();
            }
            chat->SetReplies(std::move(replies));
        } else {
            Fail(at, "unknown setting");
        }
    }
}

void ReadTrainer(const json& trainer, VirtualPeerWorld& world) {
    if (!trainer.is_object()) Fail("trainer", "expected an object");
    TrainerBox& box = world.Trainer();
    for (const auto& [key, value] : trainer.items()) {
        const std::string at = "trainer." + key;
        if (key == "present") {
            ReadTimeline(value, at, box.Present(),
                         [](const json& v, const std::string& w) { return ReadBool(v, w); });
        } else if (key == "speed") {
            ReadTimeline(value, at, box.Speed(), [](const json& v, const std::string& w) {
                return static_cast<std::int32_t>(ReadInt(v, w,
                                                         std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
            });
        } else if (key == "battery") {
            ReadTimeline(value, at, box.Battery(), [](const json& v, const std::string& w) {
                return static_cast<int>(ReadInt(v, w, 0, 255));
            });
        } else if (key == "notifying") {
            ReadTimeline(value, at, box.Notifying(),
                         [](const json& v, const std::string& w) { return ReadBool(v, w); });
        } else if (key == "notify_hz") {
            // ReadNumber has inclusive bounds and could not shut out 0, so the test is made here.
            // The rate is a single number, not a timeline: 0.5 passes, 0 and [[0, 4]] are refused.
            if (!value.is_number() || !(value.get<double>() > 0) || value.get<double>() > 1000) {
                Fail(at, "expected a rate above 0 and at most 1000 per second");
            }
            box.SetNotifyHz(value.get<double>());
        } else {
            Fail(at, "unknown setting");
        }
    }
}

void ReadRadio(const json& radio, AdapterScript& adapter) {
    if (!radio.is_object()) Fail("radio", "expected an object");
    auto boolean = [](const json& v, const std::string& w) { return ReadBool(v, w); };
    for (const auto& [key, value] : radio.items()) {
        const std::string at = "radio." + key;
        if (key == "adapter") {
            // Switches, not a level: read through a timeline, kept as its entries; a bare value
            // is one switch at time 0.
            Timeline<bool> read;
            ReadTimeline(value, at, read, boolean);
            // ReadTimeline has checked each entry and the time order by now, so the elements can
            // be indexed and converted directly, and a faulty list does not get as far as clearing
            // the old switches. An empty list passes and leaves no switches.
            if (value.is_array()) {
                adapter.switches.clear();
                for (const json& e : value)
                    adapter.switches.emplace_back(e[0].get<double>(), e[1].get<bool>());
            } else {
                adapter.switches = {{0.0, value.get<bool>()}};
            }
        } else if (key == "scan_refused") {
            ReadTimeline(value, at, adapter.scanRefused, boolean);
        } else {
            Fail(at, "unknown setting");
        }
    }
}

}  // namespace

std::optional<std::string> ConfigureAdapterFromScript(const nlohmann::json& radio,
                                                      AdapterScript& adapter) {
    try {
        if (!radio.is_null()) ReadRadio(radio, adapter);
    } catch (const ScriptError& e) {
        // ScriptError has no standard base class, so a handler for std::exception would not catch
        // it.
        return e.text;
    } catch (const json::exception& e) {
        return JsonErrorText(e);
    }
    return std::nullopt;
}

std::optional<std::string> ConfigurePeersFromScript(const nlohmann::json& trainer,
                                                    const nlohmann::json& peers,
                                                    VirtualPeerWorld& world) {
    try {
        // The trainer goes first, then the peers in name order, since json keeps object keys
        // sorted. A failure stops whatever comes after it, and a null part is skipped as nothing
        // to set.
        if (!trainer.is_null()) ReadTrainer(trainer, world);
        if (!peers.is_null()) {
            if (!peers.is_object()) Fail("peers", "expected an object of device names");
            for (const auto& [name, entry] : peers.items()) ReadPeer(name, entry, world);
        }
    } catch (const ScriptError& e) {
        return e.text;
    } catch (const json::exception& e) {
        return JsonErrorText(e);
    }
    return std::nullopt;
}

}  // namespace Tarnivo
