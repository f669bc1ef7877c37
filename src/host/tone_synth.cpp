#include "host/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv {

namespace {

// A tone that starts this soon after the previous one ended follows it without a gap: the
// difference is only the cost of the call that started it.
constexpr VirtualNs kJoinNs = 1'000'000;

constexpr double kHighPassHz = 120;
constexpr double kLowPassHz = 4300;

// Filter state this small is silence; flushing it keeps the arithmetic out of denormals.
constexpr double kTiny = 1e-30;

}  // namespace

TonePlacer::TonePlacer(double sampleRate, double speedPercent, std::int64_t leadSamples,
                       std::int64_t slackSamples)
    : samplesPerNs_(sampleRate / 1e9 * 100.0 / speedPercent),
      lead_(leadSamples),
      slack_(slackSamples) {}

std::int64_t TonePlacer::sampleOf(VirtualNs v) const {
    return anchorSample_ + static_cast<std::int64_t>(
                               std::floor(static_cast<double>(v - anchorNs_) * samplesPerNs_));
}

ToneSpan TonePlacer::place(VirtualNs start, VirtualNs end, int pitchHz,
                           std::int64_t earliestSample) {
    end = std::max(end, start);
    std::int64_t first = 0;
    bool keep = false;
    bool joined = false;
    if (anchored_) {
        joined = start - lastEndNs_ < kJoinNs;
        first = joined ? lastEndSample_ : sampleOf(start);
        keep = first >= earliestSample && first <= earliestSample + lead_ + slack_;
    }
    if (!keep) {
        anchored_ = true;
        anchorNs_ = start;
        anchorSample_ = earliestSample + lead_;
        first = anchorSample_;
        joined = false;
    }
    // A tone lasts its own duration, the fraction of a sample carried on to the tone that
    // joins it, so a run of tones is as long as their ticks add up to. The microseconds the
    // game spends between two tones are left out; the mapping keeps the rhythm of tones that
    // come after a pause.
    const double exactFirst = joined ? lastExactEnd_ : static_cast<double>(first);
    const double exactEnd = exactFirst + static_cast<double>(end - start) * samplesPerNs_;
    const std::int64_t last = std::max(first, static_cast<std::int64_t>(std::floor(exactEnd)));
    lastEndNs_ = end;
    lastEndSample_ = last;
    lastExactEnd_ = std::max(exactEnd, static_cast<double>(last));
    return {first, last - first, pitchHz};
}

std::int64_t SteadyTonePlacer::sampleAt(VirtualNs v) const {
    constexpr VirtualNs kSecond = 1'000'000'000;
    // In two parts, so that no product leaves the range however long the run.
    return v / kSecond * rate_ + v % kSecond * rate_ / kSecond;
}

ToneSpan SteadyTonePlacer::place(VirtualNs start, VirtualNs end, int pitchHz) {
    end = std::max(end, start);
    const bool joined = any_ && start - lastEndNs_ < kJoinNs;
    const std::int64_t first = joined ? lastEndSample_ : sampleAt(start);
    const std::int64_t last = std::max(first, sampleAt(end));
    any_ = true;
    lastEndNs_ = end;
    lastEndSample_ = last;
    return {first, last - first, pitchHz};
}

ToneSynth::ToneSynth(double sampleRate, bool speakerFilter)
    : rate_(sampleRate),
      speakerFilter_(speakerFilter),
      rampSamples_(std::max<std::int64_t>(1, std::llround(sampleRate * kRampSeconds))) {
    const auto most = static_cast<std::size_t>(sampleRate / 2 / kLowestPitchHz / 2) + 2;
    inverseOdd_.resize(most);
    for (std::size_t k = 0; k < most; ++k) inverseOdd_[k] = 1.0 / static_cast<double>(2 * k + 1);

    const double dt = 1.0 / sampleRate;
    const double rc = 1.0 / (2 * std::numbers::pi * kHighPassHz);
    hpGain_ = rc / (rc + dt);

    const double w0 = 2 * std::numbers::pi * std::min(kLowPassHz, 0.45 * sampleRate) / sampleRate;
    // Butterworth: Q = 1 / sqrt(2), so alpha = sin(w0) / (2 Q).
    const double alpha = std::sin(w0) / std::numbers::sqrt2;
    const double a0 = 1 + alpha;
    const double cw = std::cos(w0);
    lpB0_ = (1 - cw) / 2 / a0;
    lpB1_ = (1 - cw) / a0;
    lpB2_ = lpB0_;
    lpA1_ = -2 * cw / a0;
    lpA2_ = (1 - alpha) / a0;
}

bool ToneSynth::audible(int pitchHz) const {
    return pitchHz >= kLowestPitchHz && pitchHz < rate_ / 2;
}

bool ToneSynth::add(ToneSpan span) {
    std::int64_t end = span.startSample + span.lengthSamples;
    span.startSample = std::max({span.startSample, lastAddedEnd_, position_});
    if (end <= span.startSample) return true;
    lastAddedEnd_ = end;
    if (!audible(span.pitchHz)) return true;
    if (queued_ == kQueueSize) return false;
    span.lengthSamples = end - span.startSample;
    queue_[(head_ + queued_) % kQueueSize] = span;
    ++queued_;
    return true;
}

void ToneSynth::beginSpan(const ToneSpan& span) {
    inSpan_ = true;
    endDecided_ = false;
    rampingOut_ = false;
    phaseStep_ = span.pitchHz / rate_;
    sinStep_ = std::sin(2 * std::numbers::pi * phaseStep_);
    cosStep_ = std::cos(2 * std::numbers::pi * phaseStep_);
    // The highest odd harmonic below the Nyquist frequency.
    int top = static_cast<int>(std::ceil(rate_ / 2 / span.pitchHz)) - 1;
    if (top % 2 == 0) --top;
    harmonics_ = std::min(static_cast<int>(inverseOdd_.size()), (top + 1) / 2);
    if (!runOn_) {
        runSamples_ = 0;
        // Half a step in, so the first sample of a stretch is not exactly zero.
        phase_ = phaseStep_ / 2;
    }
    alignRotor();
    runOn_ = false;
}

// The wave at the phase whose sine is s1 (its cosine is not needed).
double ToneSynth::square(double s1) const {
    // cos(2x) = 1 - 2 sin(x)^2, and sin((n + 2) x) = 2 cos(2x) sin(n x) - sin((n - 2) x),
    // over the odd n.
    const double c2 = 2 * (1 - 2 * s1 * s1);
    double previous = -s1;
    double current = s1;
    double sum = s1;
    for (int k = 1; k < harmonics_; ++k) {
        const double next = c2 * current - previous;
        sum += next * inverseOdd_[static_cast<std::size_t>(k)];
        previous = current;
        current = next;
    }
    return 4 / std::numbers::pi * sum;
}

void ToneSynth::alignRotor() {
    sinPhase_ = std::sin(2 * std::numbers::pi * phase_);
    cosPhase_ = std::cos(2 * std::numbers::pi * phase_);
}

double ToneSynth::ramp(std::int64_t index) const {
    if (index >= rampSamples_) return 1;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(index) + 0.5) /
                                static_cast<double>(rampSamples_));
}

double ToneSynth::filter(double x) {
    hpOut_ = hpGain_ * (hpOut_ + x - hpLastIn_);
    hpLastIn_ = x;
    const double y = lpB0_ * hpOut_ + lpZ1_;
    lpZ1_ = lpB1_ * hpOut_ - lpA1_ * y + lpZ2_;
    lpZ2_ = lpB2_ * hpOut_ - lpA2_ * y;
    if (std::fabs(hpOut_) < kTiny) hpOut_ = 0;
    if (std::fabs(lpZ1_) < kTiny) lpZ1_ = 0;
    if (std::fabs(lpZ2_) < kTiny) lpZ2_ = 0;
    return y;
}

void ToneSynth::render(float* out, std::size_t count) {
    // The rotor is turned a step a sample; taken afresh from the phase once a call, its
    // rounding never adds up.
    if (inSpan_) alignRotor();
    for (std::size_t i = 0; i < count; ++i) {
        if (!inSpan_) {
            if (queued_ > 0 && queue_[head_].startSample == position_) {
                beginSpan(queue_[head_]);
            } else {
                runOn_ = false;
            }
        }
        double x = 0;
        if (inSpan_) {
            const ToneSpan& span = queue_[head_];
            const std::int64_t end = span.startSample + span.lengthSamples;
            const std::int64_t remaining = end - position_;
            if (!endDecided_ && remaining <= rampSamples_) {
                // Decided once, so a successor that turns up late cannot cut a ramp short.
                endDecided_ = true;
                rampingOut_ = !(queued_ > 1 && queue_[(head_ + 1) % kQueueSize].startSample == end);
            }
            double gain = ramp(runSamples_);
            if (rampingOut_) gain = std::min(gain, ramp(remaining - 1));
            x = kLevel * gain * square(sinPhase_);
            phase_ += phaseStep_;
            if (phase_ >= 1) phase_ -= 1;
            const double turnedSin = sinPhase_ * cosStep_ + cosPhase_ * sinStep_;
            cosPhase_ = cosPhase_ * cosStep_ - sinPhase_ * sinStep_;
            sinPhase_ = turnedSin;
            ++runSamples_;
            if (remaining == 1) {
                runOn_ = !rampingOut_;
                inSpan_ = false;
                head_ = (head_ + 1) % kQueueSize;
                --queued_;
            }
        }
        // Silence into a filter at rest stays silence; most of a run is that.
        const bool atRest = x == 0 && hpOut_ == 0 && hpLastIn_ == 0 && lpZ1_ == 0 && lpZ2_ == 0;
        out[i] = static_cast<float>(speakerFilter_ && !atRest ? filter(x) : x);
        ++position_;
    }
}

}  // namespace kv
