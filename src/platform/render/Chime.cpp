#include "platform/render/Chime.h"

#include <algorithm>
#include <cmath>

namespace Tarnivo {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// One bell-like note: a sine with a quiet octave partial, 4 ms attack, exponential decay, and a
// short fade at its end so it never clicks.
void AddNote(std::vector<float>& out, int rate, double startS, double lengthS, double hz,
             double gain) {
    const auto first = static_cast<std::size_t>(startS * rate);
    const auto count = static_cast<std::size_t>(lengthS * rate);
    for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double attack = std::min(1.0, t / 0.004);
        const double release = std::min(1.0, (lengthS - t) / 0.01);
        const double env = attack * release * std::exp(-t * 9.0);
        const double wave = std::sin(kTwoPi * hz * t) + 0.25 * std::sin(kTwoPi * 2 * hz * t);
        out[first + i] += static_cast<float>(gain * env * wave);
    }
}

}  // namespace

std::vector<float> SynthesiseChime(int sampleRate) {
    if (sampleRate <= 0) return {};
    std::vector<float> out(static_cast<std::size_t>(0.42 * sampleRate), 0.0f);
    AddNote(out, sampleRate, 0.0, 0.16, kChimeLowHz, 0.45);
    AddNote(out, sampleRate, 0.07, 0.35, kChimeHighHz, 0.4);
    for (float& s : out) s = std::clamp(s, -1.0f, 1.0f);
    return out;
}

}  // namespace Tarnivo
