#pragma once
#include <cstdint>
#include <vector>

#include "host/tone_synth.h"
#include "machine/backend.h"
#include "video/video_sink.h"

namespace kv {

// Watches a run and hands a video of it to a sink: frame k is the screen at the moment
// k / framesPerSecond seconds of virtual time, as a present on that grid shows it (the first
// dispatch point at or after the moment); the sound track is the run's tones through the
// window's synthesiser, sample for sample in step with virtual time. Nothing of it depends on
// the host or the speed of the run.
class VideoRecorder final : public RunObserver {
  public:
    // `sound` false: pictures only.
    VideoRecorder(VideoSink& sink, int framesPerSecond, bool sound);

    VirtualNs nextLookAt() const override { return momentOf(frames_); }
    void lookAt(const Machine& m) override;
    void toneStarted(const Tone& tone) override;
    // The run has ended at m.now: the frames up to that moment, and the sound to the end of
    // the last of them, a tone still sounding faded out.
    void finish(const Machine& m);

    std::uint64_t frames() const { return frames_; }
    // The moment of frame k: the first ns at or after k / framesPerSecond s.
    VirtualNs momentOf(std::uint64_t k) const;

  private:
    std::int64_t sampleOfFrame(std::uint64_t k) const;
    void soundTo(std::int64_t sample);

    VideoSink& sink_;
    int fps_;
    bool sound_;
    std::uint64_t frames_ = 0;
    SteadyTonePlacer placer_;
    ToneSynth synth_;
    std::int64_t lastToneEnd_ = 0;
    std::vector<float> buffer_;
};

}  // namespace kv
