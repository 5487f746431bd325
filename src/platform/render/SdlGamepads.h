// SdlGamepads: the game controllers plugged in, through SDL's game controller API. Controllers
// are taken up when they connect (also those there at start) and dropped when they go, with one
// log line each; their buttons become the keys the game already reads, their stick, trigger and
// gyroscope are read once a frame for the virtual phone and the pedals.
//   [X] Left stick (x axis, with a dead zone)   [X] Right trigger   [X] A, B, Start, Y
//   [X] Gyroscope (SDL sensor API), where the controller has one   [X] Hot-plug
// Depends on SDL2 and the input library; main thread only. Knows nothing of the game.
#pragma once

#include <SDL.h>

#include <bitset>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/Key.h"

namespace Tarnivo {

class SdlGamepads {
  public:
    // A resting stick reads within this share of full deflection of its centre.
    static constexpr float kStickDeadZone = 0.2f;
    // A released trigger may read a little above 0.
    static constexpr float kTriggerDeadZone = 0.05f;

    // The key each button stands for; nullopt for buttons without one (Y recentres the gyroscope).
    static std::optional<Key> KeyOf(SDL_GameControllerButton button);

    // Starts SDL's game controller subsystem and takes up the controllers already there.
    SdlGamepads();
    ~SdlGamepads();
    SdlGamepads(const SdlGamepads&) = delete;
    SdlGamepads& operator=(const SdlGamepads&) = delete;

    // Offered each SDL event; true when it was a controller's (used up here).
    bool Handle(const SDL_Event& e);

    // Read after the frame's events. The left stick's x, dead zone applied (-1 left to 1 right);
    // of several controllers, the one pushed furthest.
    float Stick() const;
    // The right trigger's depth, 0 to 1 (the deepest of several controllers).
    float Trigger() const;
    // The roll rate of the first controller with a gyroscope, in degrees per second, clockwise
    // positive as the player holding it sees it; nullopt when none has one.
    std::optional<float> GyroRollRate() const;
    // The keys the buttons hold now, plus those pressed and released since the last call.
    std::bitset<kKeyCount> TakeKeys();
    // Y was pressed since the last call.
    bool TakeRecentre();

    // Controllers taken up now.
    std::size_t count() const { return pads_.size(); }

  private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        std::string name;
        bool gyro = false;
        std::bitset<kKeyCount> held;
    };
    void Open(int deviceIndex);
    void Close(SDL_JoystickID id);
    Pad* Find(SDL_JoystickID id);

    bool up_ = false;
    std::vector<Pad> pads_;
    std::bitset<kKeyCount> pressedSinceTake_;
    bool recentre_ = false;
};

}  // namespace Tarnivo
