#pragma once
#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/tone_synth.h"
#include "machine/backend.h"

namespace kv {

// The audio device, fed from the tone timeline. The game thread only hands placed tones over
// through a lock-free ring; it never waits for the device.
class SdlAudio {
  public:
    // Opens the default device at whatever rate and buffer it offers. Without one, says so
    // once on stderr and stays silent.
    // `gain`: 1 is the usual loudness.
    SdlAudio(double speedPercent, double gain);
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    void toneStarted(const Tone& tone);
    // Waits until the last tone has been played out, at most as long as it still has to run.
    void drain();

  private:
    static void SDLCALL fill(void* self, Uint8* stream, int bytes);
    void render(Uint8* stream, int bytes);

    static constexpr std::size_t kRingSize = 256;

    SDL_AudioDeviceID device_ = 0;
    double rate_ = 0;
    int channels_ = 1;
    std::int64_t bufferFrames_ = 0;

    // Game thread only.
    std::unique_ptr<TonePlacer> placer_;
    std::int64_t lastEnd_ = 0;

    // Audio thread only.
    std::unique_ptr<ToneSynth> synth_;
    std::vector<float> mono_;
    std::vector<float> frames_;
    std::size_t taken_ = 0;
    float gain_ = 1;

    std::array<ToneSpan, kRingSize> ring_{};
    std::atomic<std::size_t> ringWritten_{0};
    std::atomic<std::size_t> ringTaken_{0};
    // The first sample the next callback will render.
    std::atomic<std::int64_t> renderedEnd_{0};
};

}  // namespace kv
