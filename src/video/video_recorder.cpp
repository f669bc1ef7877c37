#include "video/video_recorder.h"

#include <algorithm>

#include "video/video_format.h"

namespace kv {

namespace {

constexpr VirtualNs kSecondNs = 1'000'000'000;
// The sound is handed over in pieces of at most this many samples.
constexpr std::int64_t kPieceSamples = 4800;

}  // namespace

VideoRecorder::VideoRecorder(VideoSink& sink, int framesPerSecond, bool sound)
    : sink_(sink),
      fps_(framesPerSecond),
      sound_(sound),
      placer_(kVideoSampleRate),
      synth_(kVideoSampleRate) {}

VirtualNs VideoRecorder::momentOf(std::uint64_t k) const {
    const auto n = static_cast<VirtualNs>(k);
    return n / fps_ * kSecondNs + (n % fps_ * kSecondNs + fps_ - 1) / fps_;
}

std::int64_t VideoRecorder::sampleOfFrame(std::uint64_t k) const {
    return static_cast<std::int64_t>(k) * kVideoSampleRate / fps_;
}

void VideoRecorder::soundTo(std::int64_t sample) {
    if (!sound_) return;
    while (synth_.position() < sample) {
        const std::int64_t n = std::min(sample - synth_.position(), kPieceSamples);
        buffer_.resize(static_cast<std::size_t>(n));
        synth_.render(buffer_.data(), buffer_.size());
        sink_.sound(buffer_);
    }
}

void VideoRecorder::lookAt(const Machine& m) {
    while (momentOf(frames_) <= m.now) {
        soundTo(sampleOfFrame(frames_));
        sink_.picture(m.pixels);
        ++frames_;
    }
}

void VideoRecorder::toneStarted(const Tone& tone) {
    if (!sound_) return;
    const ToneSpan span = placer_.place(tone.start, tone.end, tone.pitchHz);
    lastToneEnd_ = span.startSample + span.lengthSamples;
    // The synthesiser holds a few dozen tones ahead; the sound before this one is settled.
    if (!synth_.add(span)) {
        soundTo(span.startSample);
        synth_.add(span);
    }
}

void VideoRecorder::finish(const Machine& m) {
    lookAt(m);
    const std::int64_t end = sampleOfFrame(frames_);
    if (!sound_ || synth_.position() >= end) return;
    // The last piece by hand, so that a tone the end cuts short fades instead of clicking.
    soundTo(end - kPieceSamples);
    buffer_.resize(static_cast<std::size_t>(end - synth_.position()));
    synth_.render(buffer_.data(), buffer_.size());
    if (lastToneEnd_ > end) {
        const auto fade = std::min<std::size_t>(
            buffer_.size(), static_cast<std::size_t>(kVideoSampleRate * ToneSynth::kRampSeconds));
        for (std::size_t i = 0; i < fade; ++i)
            buffer_[buffer_.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    }
    sink_.sound(buffer_);
}

}  // namespace kv
