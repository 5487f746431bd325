// SdlInput: the window's input source. Each frame it drains SDL's event queue: keys (Escape,
// Pause/Break, arrows, letters, digits, F1, F11) as held keys, mouse and touch presses on the
// retained UI as pointer-down / pointer-up events aimed at the element under the pointer (each
// finger on a touch screen on its own, so a thumb holds a steering button while another rests), and
// the virtual phone's attitude (A / D, or a drag with the right mouse button), and the gamepads: A,
// B and Start as Enter, Backspace and Escape, the left stick and a gyroscope on the virtual phone,
// the right trigger's depth for whoever pedals.
//   [X] Keyboard   [X] Mouse   [X] Touch, finger by finger   [X] Virtual phone
//   [X] Gamepads, hot-plugged   [X] A controller's gyro sensor (turns the virtual phone)
// Depends on SDL2 and the engine; main thread only.
#pragma once

#include <SDL.h>

#include <bitset>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/Attitude.h"
#include "platform/input/Input.h"
#include "platform/render/SdlGamepads.h"

namespace Tarnivo {

class Engine;

// The engine's key for an SDL scancode; nullopt for keys the game does not read.
std::optional<Key> KeyFromScancode(SDL_Scancode code);

class SdlInput final : public InputSource {
  public:
    // `engine` is hit-tested for UI presses; `attitude` feeds the gyroscope (null: the virtual
    // phone below).
    explicit SdlInput(Engine& engine, AttitudeSource* attitude = nullptr);

    void Poll(double time, InputFrame& frame) override;

    // Offered every event first (ImGui, the window's F11); true when it used the event up.
    void SetEventHook(std::function<bool(const SDL_Event&)> hook) { hook_ = std::move(hook); }
    // True while the immediate-mode GUI owns the pointer at this point (presses then skip the
    // retained UI).
    void SetPointerOwnedElsewhere(std::function<bool(float x, float y)> owned) {
        ownedElsewhere_ = std::move(owned);
    }

    // Where the gyroscope's attitude comes from from now on (null: the virtual phone below); a
    // browser's device tilt reads the phone for the keys' turn on top of its own.
    void SetAttitudeSource(AttitudeSource* attitude) { attitude_ = attitude ? attitude : &phone_; }

    VirtualPhone& phone() { return phone_; }
    const SdlGamepads& gamepads() const { return pads_; }
    // The gamepads' right trigger at the last Poll: 0 (released) to 1 (pressed fully).
    float trigger() const { return trigger_; }
    // The window was closed (the engine has been asked to quit).
    bool closed() const { return closed_; }

  private:
    // A press on the retained UI: the name of the element it went down on (empty: none).
    std::string OnPointerDown(float x, float y, std::vector<UiEvent>& ui);
    // The release of the press on `pressed`, which it then clears.
    void OnPointerUp(float x, float y, std::string& pressed, std::vector<UiEvent>& ui);
    // A finger going down or up on the screen (a touchpad's are left to the mouse).
    void OnFinger(const SDL_Event& e, std::vector<UiEvent>& ui);
    void ScreenPoint(const SDL_Event& e, float& x, float& y) const;

    Engine& engine_;
    AttitudeSource* attitude_;
    VirtualPhone phone_;
    SdlGamepads pads_;
    float trigger_ = 0;
    std::function<bool(const SDL_Event&)> hook_;
    std::function<bool(float, float)> ownedElsewhere_;
    std::bitset<kKeyCount> held_, pressedSincePoll_;
    std::string pressedElement_;  // the element a left press went down on, until it goes up
    // Each finger on the screen and the element it went down on, until it goes up.
    std::vector<std::pair<SDL_FingerID, std::string>> fingers_;
    bool fingersSeen_ = false;  // the screen's fingers press the UI themselves
    std::optional<int> dragStartX_;
    double lastTime_ = -1;
    bool closed_ = false;
};

}  // namespace Tarnivo
