// AudioPlayer: makes the scene's AudioSource components heard through SDL audio. Each time a
// source's play count grows, its clip starts again from the beginning. Clips are made in code
// ("diamond": the pick-up chime). Where no audio device opens it falls back to SDL's dummy driver,
// so the game runs the same, silently. Reads the scene, never writes it; main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tarnivo {

class Engine;
class AudioSource;

class AudioPlayer {
  public:
    // Opens the default device (or the dummy driver); never fails.
    static std::unique_ptr<AudioPlayer> Open();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Starts the clips of sources whose play count grew since the last call.
    void Update(Engine& engine);
    // Starts a clip now, cutting off what was playing. False for an unknown clip name.
    bool Play(const std::string& clip, float volume = 1.0f);

    // Clips started so far (for tests and the summary).
    int started() const { return started_; }
    // The SDL audio driver in use ("pulseaudio", "alsa", "dummy", ...).
    const std::string& driver() const { return driver_; }

  private:
    AudioPlayer() = default;
    struct Seen {
        const AudioSource* source;
        std::uint64_t objectId;
        int plays;
    };
    std::uint32_t device_ = 0;
    int rate_ = 44100;
    std::vector<float> chime_, mix_;
    std::vector<Seen> seen_, nextSeen_;
    std::vector<std::string> unknownClips_;
    std::string driver_;
    int started_ = 0;
};

}  // namespace Tarnivo
