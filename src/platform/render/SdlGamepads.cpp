#include "platform/render/SdlGamepads.h"

#include <algorithm>
#include <cmath>

#include "platform/input/Attitude.h"
#include "platform/log/Log.h"

namespace Tarnivo {

std::optional<Key> SdlGamepads::KeyOf(SDL_GameControllerButton button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return Key::Return;
        case SDL_CONTROLLER_BUTTON_B:
            return Key::Backspace;
        case SDL_CONTROLLER_BUTTON_START:
            return Key::Escape;
        case SDL_CONTROLLER_BUTTON_BACK:
            return Key::P;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return Key::Plus;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return Key::Minus;
        default:
            return std::nullopt;
    }
}

SdlGamepads::SdlGamepads() {
    // A rider on the trainer keeps pedalling and steering when another window takes the focus
    // (SDL drops a controller's presses then, by default); the keyboard stays the focused
    // window's.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    up_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!up_) {
        Log::Warning(std::string("Gamepads unavailable: ") + SDL_GetError());
        return;
    }
    // Controllers already there have their added events queued too, or already drained by
    // someone else: take them up now, and let Open ignore the repeat.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i)) Open(i);
    }
}

SdlGamepads::~SdlGamepads() {
    for (Pad& p : pads_) SDL_GameControllerClose(p.controller);
    pads_.clear();
    if (up_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

SdlGamepads::Pad* SdlGamepads::Find(SDL_JoystickID id) {
    for (Pad& p : pads_) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

void SdlGamepads::Open(int deviceIndex) {
    if (Find(SDL_JoystickGetDeviceInstanceID(deviceIndex))) return;
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) {
        Log::Warning(std::string("Gamepad could not be opened: ") + SDL_GetError());
        return;
    }
    Pad pad;
    pad.controller = controller;
    pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    const char* name = SDL_GameControllerName(controller);
    pad.name = name && *name ? name : "unnamed controller";
    pad.gyro = SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
               SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    Log::Info("Gamepad connected: " + pad.name +
              (pad.gyro ? " (gyroscope: tilt it to steer, Y recentres)" : ""));
    pads_.push_back(std::move(pad));
}

void SdlGamepads::Close(SDL_JoystickID id) {
    auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == id; });
    if (it == pads_.end()) return;
    Log::Info("Gamepad removed: " + it->name);
    SDL_GameControllerClose(it->controller);
    pads_.erase(it);
}

bool SdlGamepads::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            Open(e.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            Close(e.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Pad* pad = Find(e.cbutton.which);
            if (!pad) return true;
            const auto button = static_cast<SDL_GameControllerButton>(e.cbutton.button);
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            if (button == SDL_CONTROLLER_BUTTON_Y && down) recentre_ = true;
            if (auto key = KeyOf(button)) {
                const auto bit = static_cast<std::size_t>(*key);
                pad->held.set(bit, down);
                if (down) pressedSinceTake_.set(bit);
            }
            return true;
        }
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERDEVICEREMAPPED:
        case SDL_CONTROLLERSENSORUPDATE:
        case SDL_CONTROLLERTOUCHPADDOWN:
        case SDL_CONTROLLERTOUCHPADMOTION:
        case SDL_CONTROLLERTOUCHPADUP:
            // Axes and sensors are read as they stand once a frame.
            return true;
        default:
            return false;
    }
}

float SdlGamepads::Stick() const {
    float best = 0;
    for (const Pad& p : pads_) {
        const float raw =
            float(SDL_GameControllerGetAxis(p.controller, SDL_CONTROLLER_AXIS_LEFTX)) / 32767.0f;
        const float x = ApplyDeadZone(std::clamp(raw, -1.0f, 1.0f), kStickDeadZone);
        if (std::abs(x) > std::abs(best)) best = x;
    }
    return best;
}

float SdlGamepads::Trigger() const {
    float deepest = 0;
    for (const Pad& p : pads_) {
        const float raw =
            float(SDL_GameControllerGetAxis(p.controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) /
            32767.0f;
        deepest = std::max(deepest, ApplyDeadZone(std::clamp(raw, 0.0f, 1.0f), kTriggerDeadZone));
    }
    return deepest;
}

std::optional<float> SdlGamepads::GyroRollRate() const {
    for (const Pad& p : pads_) {
        if (!p.gyro) continue;
        float rate[3] = {0, 0, 0};
        if (SDL_GameControllerGetSensorData(p.controller, SDL_SENSOR_GYRO, rate, 3) != 0) continue;
        // SDL's z points from the controller to the player and turns anticlockwise as the player
        // sees it, in radians per second.
        return -rate[2] * 57.29578f;
    }
    return std::nullopt;
}

std::bitset<kKeyCount> SdlGamepads::TakeKeys() {
    std::bitset<kKeyCount> keys = pressedSinceTake_;
    for (const Pad& p : pads_) keys |= p.held;
    pressedSinceTake_.reset();
    return keys;
}

bool SdlGamepads::TakeRecentre() {
    const bool r = recentre_;
    recentre_ = false;
    return r;
}

}  // namespace Tarnivo
