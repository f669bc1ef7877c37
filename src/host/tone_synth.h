#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/costs.h"

namespace kv {

// One tone on the sample stream of the audio device.
struct ToneSpan {
    std::int64_t startSample = 0;
    std::int64_t lengthSamples = 0;
    int pitchHz = 0;
};

// Places tones given in virtual time on the sample stream. A tone that follows the one before
// without a pause joins it, and the lengths of joined tones add up exactly to the sample; one
// mapping from virtual time to samples is kept while it stays usable, so a rhythm keeps its
// spacing. The mapping is taken afresh when a tone would start before the earliest sample the
// device can still be given, or too far after it.
class TonePlacer {
  public:
    // A fresh mapping starts leadSamples after the earliest sample; one that has drifted more
    // than slackSamples beyond that is taken afresh.
    TonePlacer(double sampleRate, double speedPercent, std::int64_t leadSamples,
               std::int64_t slackSamples);
    ToneSpan place(VirtualNs start, VirtualNs end, int pitchHz, std::int64_t earliestSample);

  private:
    std::int64_t sampleOf(VirtualNs v) const;

    double samplesPerNs_;
    std::int64_t lead_;
    std::int64_t slack_;
    bool anchored_ = false;
    VirtualNs anchorNs_ = 0;
    std::int64_t anchorSample_ = 0;
    VirtualNs lastEndNs_ = 0;
    std::int64_t lastEndSample_ = 0;
    double lastExactEnd_ = 0;  // lastEndSample_ with its fraction
};

// Places tones on a stream that keeps exact step with virtual time, as a video's sound track
// does: a tone's start and end fall on the samples of their moments, so nothing drifts however
// long the run, and no speed enters. A tone that starts within the cost of the call after the
// one before ended joins it without a gap.
class SteadyTonePlacer {
  public:
    explicit SteadyTonePlacer(std::int64_t sampleRate) : rate_(sampleRate) {}
    // The sample under way at moment v (v >= 0).
    std::int64_t sampleAt(VirtualNs v) const;
    ToneSpan place(VirtualNs start, VirtualNs end, int pitchHz);

  private:
    std::int64_t rate_;
    bool any_ = false;
    VirtualNs lastEndNs_ = 0;
    std::int64_t lastEndSample_ = 0;
};

// Renders a timeline of tones as a band-limited square wave (odd harmonics below the Nyquist
// frequency only), through the gentle band-pass of a small speaker, at about an eighth of full
// scale. Each stretch of sound ramps in and out over a fraction of a millisecond so that no edge
// clicks; tones that follow each other without a gap run on without a ramp and keep the phase.
class ToneSynth {
  public:
    static constexpr double kLevel = 0.125;
    static constexpr double kRampSeconds = 0.0005;
    static constexpr int kLowestPitchHz = 20;

    // speakerFilter false leaves out the band-pass, so that tests can see the raw wave.
    explicit ToneSynth(double sampleRate, bool speakerFilter = true);

    // Spans come in order. A span is cut where it would overlap its predecessor or start
    // before the samples already rendered; one with no audible harmonic is silence. Returns
    // false when the queue is full and the span was dropped.
    bool add(ToneSpan span);
    // The next `count` samples of the stream.
    void render(float* out, std::size_t count);
    std::int64_t position() const { return position_; }
    // The end of the last span added (0 before any).
    std::int64_t lastEnd() const { return lastAddedEnd_; }

  private:
    static constexpr std::size_t kQueueSize = 64;

    bool audible(int pitchHz) const;
    void beginSpan(const ToneSpan& span);
    double square(double s1) const;
    // Sets the rotor to the phase.
    void alignRotor();
    double ramp(std::int64_t index) const;
    double filter(double x);

    double rate_;
    bool speakerFilter_;
    std::int64_t rampSamples_;
    std::vector<double> inverseOdd_;  // 1, 1/3, 1/5, ...

    std::array<ToneSpan, kQueueSize> queue_{};
    std::size_t head_ = 0;
    std::size_t queued_ = 0;
    std::int64_t lastAddedEnd_ = 0;

    std::int64_t position_ = 0;
    bool inSpan_ = false;
    bool runOn_ = false;  // the span that just ended joins the next one without a gap
    bool endDecided_ = false;
    bool rampingOut_ = false;
    std::int64_t runSamples_ = 0;  // samples since the stretch of sound began
    double phase_ = 0;             // in cycles
    double phaseStep_ = 0;
    // The sine and cosine of the phase, turned by those of the step each sample: no sine is
    // worked out per sample.
    double sinPhase_ = 0, cosPhase_ = 1;
    double sinStep_ = 0, cosStep_ = 1;
    int harmonics_ = 0;

    // First-order high-pass, then a second-order Butterworth low-pass.
    double hpGain_ = 0, hpLastIn_ = 0, hpOut_ = 0;
    double lpB0_ = 0, lpB1_ = 0, lpB2_ = 0, lpA1_ = 0, lpA2_ = 0;
    double lpZ1_ = 0, lpZ2_ = 0;
};

}  // namespace kv
