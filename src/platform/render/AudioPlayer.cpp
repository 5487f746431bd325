/*
 * Compares each AudioSource's play count with the one kept from the previous Update and queues the
 * chime to SDL when it has grown. Open has to settle the device first, since the chime is
 * synthesised at the rate the device reports and Play queues it without resampling. With no device
 * at all, Play still counts the start and returns true for a known clip.
 */
#include "platform/render/AudioPlayer.h"

#include <SDL.h>

#include <algorithm>

#include "platform/log/Log.h"
#include "platform/media/Media.h"
#include "platform/render/Chime.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

namespace {

// SDL may change only the sample rate here; it converts if the hardware wants another format or
// channel count. On failure the id is 0 and rate is untouched.
SDL_AudioDeviceID OpenDevice(int& rate) {
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id) rate = have.freq;
    return id;
}

}  // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::Open() {
    std::unique_ptr<AudioPlayer> p(new AudioPlayer());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) p->device_ = OpenDevice(p->rate_);
    if (!p->device_) {
        Log::Info(std::string("audio: no device opens (") + SDL_GetError() +
                  "); playing to the silent driver");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) p->device_ = OpenDevice(p->rate_);
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    p->driver_ = driver ? driver : "none";
    p->chime_ = SynthesiseChime(p->rate_);
    // SDL opens devices paused; without this the queued samples would never be played.
    if (p->device_) SDL_PauseAudioDevice(p->device_, 0);
    return p;
}

AudioPlayer::~AudioPlayer() {
    if (device_) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioPlayer::Play(const std::string& clip, float volume) {
    if (clip != "diamond") {
        if (std::find(unknownClips_.begin(), unknownClips_.end(), clip) == unknownClips_.end()) {
            unknownClips_.push_back(clip);
            Log::Warning("audio: no clip named \"" + clip + "\"");
        }
        return false;
    }
    ++started_;
    if (!device_) return true;
    mix_.resize(chime_.size());
    const float gain = std::clamp(volume, 0.0f, 1.0f);
    for (std::size_t i = 0; i < chime_.size(); ++i) mix_[i] = chime_[i] * gain;
    // From the start each time: what is still queued of the last pick-up is dropped.
    SDL_ClearQueuedAudio(device_);
    // SDL takes the length in bytes: 1000 samples are 4000.
    SDL_QueueAudio(device_, mix_.data(), static_cast<Uint32>(mix_.size() * sizeof(float)));
    return true;
}

void AudioPlayer::Update(Engine& engine) {
    nextSeen_.clear();
    for (Scene* scene : {&engine.persistentScene(), engine.activeScene()}) {
        if (!scene) continue;
        for (const auto& go : scene->objects()) {
            const AudioSource* source = go->GetComponent<AudioSource>();
            if (!source) continue;
            // A source seen for the first time counts from zero: one made active this frame
            // plays at once.
            int before = 0;
            for (const Seen& s : seen_) {
                // The id is compared as well, so a new source at a freed source's address does not
                // inherit its count when the object differs.
                if (s.source == source && s.objectId == go->id()) before = s.plays;
            }
            nextSeen_.push_back({source, go->id(), source->plays});
            // A count that goes from 2 to 5 starts the clip once, not three times.
            if (source->plays > before) Play(source->clip, source->volume);
        }
    }
    // The list is rebuilt on each call, so sources that are gone drop out; swapping lets both
    // vectors keep their storage.
    std::swap(seen_, nextSeen_);
}

}  // namespace Tarnivo
