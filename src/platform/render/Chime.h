// The diamond pick-up sound, made in code at start-up so the game ships no sound files: a short
// two-tone chime (a bright note, then one a fifth above, each with a soft attack and a ringing
// decay). Pure computation; no audio device here.
#pragma once

#include <vector>

namespace Tarnivo {

// Mono samples in [-1, 1] at `sampleRate` per second, about 0.4 s long, silent at both ends.
std::vector<float> SynthesiseChime(int sampleRate);

// The two pitches of the chime, in hertz.
inline constexpr float kChimeLowHz = 1318.51f;   // E6
inline constexpr float kChimeHighHz = 1975.53f;  // B6

}  // namespace Tarnivo
