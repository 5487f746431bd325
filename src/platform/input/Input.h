// Keyboard, gyroscope and user-interface events as behaviours see them during one frame. Input
// sources (the ride script, SDL) fill an InputFrame; the engine hands it over before the frame's
// steps, so every behaviour of a frame sees the same keys. Knows nothing of scenes or windows.
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "platform/input/Key.h"
#include "platform/math/Quaternion.h"

namespace Tarnivo {

// The attitude of an upright phone (screen vertical, top edge up) in the device frame: +90 degrees
// about x. Where no sensor exists this is what the gyroscope reports.
inline constexpr Quaternion kUprightAttitude{0.70710678f, 0.0f, 0.0f, 0.70710678f};

// One user-interface event for the frame, aimed by name at a retained-toolkit object or by caption
// at an immediate-mode control.
struct UiEvent {
    // PointerUp releases over the element (a click); PointerRelease releases elsewhere.
    enum class Kind { Click, PointerDown, PointerUp, PointerRelease, Type };
    Kind kind;
    std::string target;  // object name or caption; for Type, the text
};

// What an input source reports for one frame.
struct InputFrame {
    std::bitset<kKeyCount> held;
    Quaternion attitude = kUprightAttitude;
    std::vector<UiEvent> ui;
};

// Where a frame's input comes from (the ride script, SDL, a test).
class InputSource {
  public:
    virtual ~InputSource() = default;
    // Fills `frame` for the frame at game time `time` (seconds). `frame` holds the previous values.
    virtual void Poll(double time, InputFrame& frame) = 0;
};

// The phone's gyroscope: enabled flag and attitude quaternion (device frame: x to the right edge
// of the screen, y to its top edge, z out of the screen; right-handed).
class Gyroscope {
  public:
    bool enabled() const { return enabled_; }
    void SetEnabled(bool on) { enabled_ = on; }
    // The last attitude the sensor reported (kept while disabled).
    Quaternion attitude() const { return attitude_; }
    void SetAttitude(Quaternion q) { attitude_ = q; }

  private:
    bool enabled_ = false;
    Quaternion attitude_ = kUprightAttitude;
};

class Input {
  public:
    // Held in this frame.
    bool GetKey(Key key) const { return Heard(key) && held_[Index(key)]; }
    // Went down in this frame (held now, not held in the previous frame).
    bool GetKeyDown(Key key) const { return Heard(key) && ModalKeyDown(key); }
    // Went up in this frame.
    bool GetKeyUp(Key key) const {
        return Heard(key) && !held_[Index(key)] && previous_[Index(key)];
    }

    // A dialog over the game (a file picker over the menu) takes the keyboard: while it is modal,
    // GetKey, GetKeyDown and GetKeyUp report nothing, and the dialog reads its keys through
    // ModalKeyDown. Keys still held when it ends stay silent until released, so the key that closed
    // the dialog does nothing else.
    void SetModal(bool on);
    bool modal() const { return modal_; }
    // Went down in this frame, whether or not a dialog is modal.
    bool ModalKeyDown(Key key) const { return held_[Index(key)] && !previous_[Index(key)]; }

    Gyroscope& gyro() { return gyro_; }
    const Gyroscope& gyro() const { return gyro_; }

    // This frame's user-interface events, in the order they were reported.
    const std::vector<UiEvent>& uiEvents() const { return ui_; }

    // Engine side: starts a frame with what the source reported.
    void BeginFrame(const InputFrame& frame);

  private:
    static std::size_t Index(Key key) { return static_cast<std::size_t>(key); }
    bool Heard(Key key) const { return !modal_ && !silenced_[Index(key)]; }
    std::bitset<kKeyCount> held_, previous_, silenced_;
    bool modal_ = false;
    Gyroscope gyro_;
    std::vector<UiEvent> ui_;
};

}  // namespace Tarnivo
