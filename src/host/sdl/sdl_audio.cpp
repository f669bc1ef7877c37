#include "host/sdl/sdl_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/sdl/quiet_stderr.h"

namespace kv {

namespace {

constexpr int kPreferredRate = 48000;
// 21 ms at 48 kHz: a tone sounds that much after its moment, and the device wakes the audio
// thread 47 times a second.
constexpr int kPreferredFrames = 1024;
// How late the game thread may hand a tone over and still have it join the one before: it
// may have been held up by a present or by the scheduler.
constexpr double kHandOverSeconds = 0.010;
// How far the game may run ahead of the wall clock (to the next present, and on for a press):
// a tone handed over that much early is still placed by the rhythm of the ones before.
constexpr double kRunAheadSeconds = 0.040;

std::string sdlError() {
    const char* error = SDL_GetError();
    return error != nullptr && *error != '\0' ? error : "unknown error";
}

}  // namespace

SdlAudio::SdlAudio(double speedPercent, double gain) : gain_(static_cast<float>(gain)) {
    SDL_AudioSpec want{};
    want.freq = kPreferredRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kPreferredFrames;
    want.callback = &SdlAudio::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    bool started = false;
    {
        QuietStderr quiet;
        started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (started) {
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE |
                                              SDL_AUDIO_ALLOW_SAMPLES_CHANGE |
                                              SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        }
    }
    if (device_ == 0) {
        std::fprintf(stderr, "kelvotrane: no audio device (%s); playing without sound\n",
                     sdlError().c_str());
        if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    rate_ = have.freq;
    channels_ = std::max<int>(1, have.channels);
    bufferFrames_ = std::max<int>(1, have.samples);
    const auto handOver = static_cast<std::int64_t>(rate_ * kHandOverSeconds);
    const auto runAhead = static_cast<std::int64_t>(rate_ * kRunAheadSeconds);
    placer_ = std::make_unique<TonePlacer>(rate_, speedPercent, bufferFrames_ + handOver,
                                           bufferFrames_ + handOver + runAhead);
    synth_ = std::make_unique<ToneSynth>(rate_);
    mono_.resize(static_cast<std::size_t>(bufferFrames_));
    frames_.resize(mono_.size() * static_cast<std::size_t>(channels_));
    SDL_PauseAudioDevice(device_, 0);
}

SdlAudio::~SdlAudio() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::toneStarted(const Tone& tone) {
    if (device_ == 0) return;
    // A callback may be under way; it renders a whole buffer past what it has reported.
    const std::int64_t earliest = renderedEnd_.load(std::memory_order_acquire) + bufferFrames_;
    const ToneSpan span = placer_->place(tone.start, tone.end, tone.pitchHz, earliest);
    const std::size_t written = ringWritten_.load(std::memory_order_relaxed);
    if (written - ringTaken_.load(std::memory_order_acquire) == kRingSize) return;
    ring_[written % kRingSize] = span;
    ringWritten_.store(written + 1, std::memory_order_release);
    lastEnd_ = span.startSample + span.lengthSamples;
}

void SdlAudio::drain() {
    if (device_ == 0) return;
    // The last tone's samples, then the buffer that carries them out to the device.
    const std::int64_t goal = lastEnd_ + bufferFrames_;
    const std::int64_t left = goal - renderedEnd_.load(std::memory_order_acquire);
    if (left <= 0) return;
    // A little over the time left, for a device whose clock runs slow.
    const Uint64 limit = SDL_GetTicks64() + static_cast<Uint64>(1050.0 * left / rate_) + 20;
    while (renderedEnd_.load(std::memory_order_acquire) < goal && SDL_GetTicks64() < limit)
        SDL_Delay(1);
}

void SDLCALL SdlAudio::fill(void* self, Uint8* stream, int bytes) {
    static_cast<SdlAudio*>(self)->render(stream, bytes);
}

void SdlAudio::render(Uint8* stream, int bytes) {
    const std::size_t written = ringWritten_.load(std::memory_order_acquire);
    while (taken_ != written && synth_->add(ring_[taken_ % kRingSize])) ++taken_;
    ringTaken_.store(taken_, std::memory_order_release);

    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
    std::size_t frames = static_cast<std::size_t>(bytes) / frameBytes;
    while (frames > 0) {
        const std::size_t n = std::min(frames, mono_.size());
        synth_->render(mono_.data(), n);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c)
                frames_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)] =
                    mono_[i] * gain_;
        std::memcpy(stream, frames_.data(), n * frameBytes);
        stream += n * frameBytes;
        frames -= n;
    }
    renderedEnd_.store(synth_->position(), std::memory_order_release);
}

}  // namespace kv
