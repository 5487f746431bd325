// Sound and particle effects as scene components. They hold what to play and count what was
// played; the audio and render layers (in a window) make it heard and seen. Headless they still
// count, so tests and the trace can tell a pick-up sound or a finish effect happened.
#pragma once

#include <string>

#include "platform/math/Color.h"
#include "platform/scene/Switchable.h"

namespace Tarnivo {

// A sound on an object. With playOnEnable, it plays from the start each time its object becomes
// active (the diamond pick-up sound is switched off and on again to restart it).
class AudioSource : public Cloneable<AudioSource, Switchable> {
  public:
    std::string clip;  // a sound name under assets/sounds, without extension
    float volume = 1.0f;
    bool playOnEnable = true;

    void OnEnable() override {
        if (playOnEnable) Play();
    }
    // Starts the clip from the beginning.
    void Play() { ++plays; }
    // Times the clip was started; the audio layer plays each new start.
    int plays = 0;
};

// A burst of particles at its object's position.
class ParticleSystem : public Cloneable<ParticleSystem> {
  public:
    Color color = Color::white();
    int count = 60;         // particles per burst
    float lifetime = 1.5f;  // seconds
    float speed = 4.0f;     // world units per second
    void Play() {
        ++plays;
        playing = true;
    }
    void Stop() { playing = false; }
    bool playing = false;
    int plays = 0;
};

}  // namespace Tarnivo
