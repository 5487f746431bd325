// The ride script: what the player does and what the devices report, by game time, for headless
// runs and tests. A JSON file with the sections "input", "trainer", "peers", "radio" and
// "permissions" (docs/ride-script.md).
// Reading it checks every entry and names the file, the entry and the problem on error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/Attitude.h"
#include "platform/input/Input.h"
#include "platform/perms/Permissions.h"

namespace Tarnivo {

struct RideScript {
    struct KeyHold {
        double from, to;
        Key key;
    };
    struct AttitudeAt {
        double t;
        Quaternion attitude;
    };
    struct ClickAt {
        double t;
        std::string target;
    };
    struct PointerHold {
        double from, to;
        std::string target;
    };
    struct TypeAt {
        double t;
        std::string text;
    };
    // The person's answer to "Allow NAME?", given at t (seconds) or as soon as it is asked.
    struct PermissionAnswerAt {
        double t;
        PermissionAnswer answer;
    };

    std::vector<KeyHold> keys;
    std::vector<AttitudeAt> attitude;
    std::vector<ClickAt> click;
    std::vector<PointerHold> pointer;
    std::vector<TypeAt> type;
    // By permission name, the answers in the order they are given; a name listed here starts
    // not granted and its requests wait for these answers.
    std::map<std::string, std::vector<PermissionAnswerAt>> permissions;
    // The device sections as JSON text ("{}" when absent), read by the device layer.
    std::string trainerJson = "{}";
    std::string peersJson = "{}";
    std::string radioJson = "{}";
};

// Parses ride-script text. On error returns nullopt and sets `error` to "ENTRY: PROBLEM"
// (for example "input.keys[2]: expected [from, to, key]").
std::optional<RideScript> ParseRideScript(const std::string& text, std::string& error);
class VirtualPeerWorld;
struct AdapterScript;
// Configures the virtual devices and the local adapter from the script's "trainer", "peers" and
// "radio" sections; returns the problem ("trainer.speed[2]: ...") or nullopt.
std::optional<std::string> ApplyDeviceSections(const RideScript& script, VirtualPeerWorld& world,
                                               AdapterScript& adapter);

// Reads and parses a file; errors start with the file's path.
std::optional<RideScript> LoadRideScript(const std::string& path, std::string& error);

// Plays a ride script's input section as the engine's input source. The keys A and D tilt a
// virtual phone as they do in a window; while it is tilted (a key held, or easing back upright)
// its attitude is the gyroscope's, otherwise the script's last "attitude" entry's.
class ScriptedInput final : public InputSource {
  public:
    explicit ScriptedInput(RideScript script);
    void Poll(double time, InputFrame& frame) override;

    const VirtualPhone& phone() const { return phone_; }

  private:
    RideScript script_;
    VirtualPhone phone_;
    Quaternion scriptAttitude_ = kUprightAttitude;
    double lastTime_ = -1;
    std::size_t nextClick_ = 0, nextType_ = 0, nextAttitude_ = 0;
    // The key and pointer holds by start time (indices into the script's lists, which need not
    // be in time order), the next one not yet begun, and those begun and not yet over: a frame
    // looks at what is due, not at the whole script.
    std::vector<std::size_t> keysByStart_, pointersByStart_;
    std::size_t nextKey_ = 0, nextPointer_ = 0;
    std::vector<std::size_t> heldKeys_, downPointers_;
    // The pointer holds with an event in this frame, raised in the order of the script's list.
    struct PointerDue {
        std::size_t index;
        bool down, up;
    };
    std::vector<PointerDue> pointerDue_;
};

}  // namespace Tarnivo
