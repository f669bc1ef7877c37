// The sound of a run of tones as the game plays them, placed and rendered as the audio device
// would have it, but without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/run_logs.h"
#include "host/tone_synth.h"
#include "machine/key_events.h"
#include "machine/sound.h"
#include "machine_fixture.h"
#include "tone_magnitude.h"

namespace kv {
namespace {

struct Asked {
    double hz;
    double ticks;
};

// Bursts of tones the game plays back to back (a hit, a lost ship, a shot, the fuel count's
// short ones), with a pause between the bursts.
const std::vector<std::vector<Asked>> kBursts = {
    {{500, 1}, {750, 1}},
    {{250, 3}, {100, 5}, {3500, 0.5}, {880, 0.05}, {880, 0.05}, {1200, 0.37}, {2000, 2}},
    {{4000, 0.05}, {3900, 0.05}, {3800, 0.05}, {3700, 0.05}, {3600, 0.05}, {60, 1}},
};

class ToneRenderTest : public MachineTest {
  protected:
    // The tones of the bursts as playTone hands them to the backend.
    std::vector<Tone> playBursts() {
        std::vector<Tone> tones;
        ToneCollector collector(tones);
        machine().observers.push_back(&collector);
        for (const auto& burst : kBursts) {
            for (const Asked& a : burst) playTone(a.hz, a.ticks);
            waitUnits(200000);  // 0.8 s: the last tone ends, then a pause
        }
        machine().observers.clear();
        return tones;
    }

    // What a device at `rate` with `bufferFrames` would play: placed as the audio backend
    // places them, with the device about as far on as the virtual clock.
    static std::vector<float> render(const std::vector<Tone>& tones, double rate,
                                     std::int64_t bufferFrames, bool speakerFilter) {
        const auto handOver = static_cast<std::int64_t>(rate * 0.010);
        TonePlacer placer(rate, 100, bufferFrames + handOver, bufferFrames + handOver);
        ToneSynth synth(rate, speakerFilter);
        std::vector<float> out;
        for (const Tone& t : tones) {
            const auto device =
                static_cast<std::int64_t>(static_cast<double>(t.start) * rate / 1e9);
            // Render up to where the device has got before the tone is handed over.
            if (device > synth.position()) {
                const std::size_t n = static_cast<std::size_t>(device - synth.position());
                const std::size_t at = out.size();
                out.resize(at + n);
                synth.render(out.data() + at, n);
            }
            EXPECT_TRUE(synth.add(
                placer.place(t.start, t.end, t.pitchHz, synth.position() + bufferFrames)));
        }
        const std::size_t at = out.size();
        const std::size_t n = static_cast<std::size_t>(synth.lastEnd() - synth.position()) + 4800;
        out.resize(at + n);
        synth.render(out.data() + at, n);
        return out;
    }

    // The stretches of sound of a dry rendering: [first, end) of each run of samples that are
    // not silent, where silence longer than 10 ms separates two.
    static std::vector<std::pair<std::size_t, std::size_t>> stretches(const std::vector<float>& x,
                                                                      double rate) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        const auto gap = static_cast<std::size_t>(rate * 0.010);
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i] == 0.0f) continue;
            if (found.empty() || i > found.back().second + gap) found.push_back({i, i});
            found.back().second = i + 1;
        }
        return found;
    }
};

TEST_F(ToneRenderTest, EachBurstSoundsAsLongAsItsTicksAddUpTo) {
    const std::vector<Tone> tones = playBursts();
    ASSERT_EQ(tones.size(), 15u);
    for (const double rate : {48000.0, 44100.0, 22050.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const std::vector<float> dry = render(tones, rate, 512, false);
        const auto found = stretches(dry, rate);
        ASSERT_EQ(found.size(), kBursts.size());
        for (std::size_t b = 0; b < kBursts.size(); ++b) {
            double ticks = 0;
            for (const Asked& a : kBursts[b]) ticks += a.ticks;
            const double samples = ticks * kTickNs * 1e-9 * rate;
            EXPECT_NEAR(static_cast<double>(found[b].second - found[b].first), samples, 1.0)
                << "burst " << b;
        }
    }
}

TEST_F(ToneRenderTest, EveryEdgeRampsInAndOutWithinTheRamp) {
    const std::vector<Tone> tones = playBursts();
    for (const double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const std::vector<float> dry = render(tones, rate, 1024, false);
        const auto ramp = static_cast<std::size_t>(std::llround(rate * ToneSynth::kRampSeconds));
        // A band-limited square wave peaks a little above its level (the ripple at its edges).
        const double peak = ToneSynth::kLevel * 1.2;
        auto allowed = [&](std::size_t k) {
            return peak * (0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(k) + 0.5) /
                                                static_cast<double>(ramp)));
        };
        for (const auto& [first, end] : stretches(dry, rate)) {
            for (std::size_t k = 0; k < ramp; ++k) {
                EXPECT_LE(std::fabs(dry[first + k]), allowed(k)) << "in, sample " << k;
                EXPECT_LE(std::fabs(dry[end - 1 - k]), allowed(k)) << "out, sample " << k;
            }
        }
        // Through the speaker's filter no neighbouring samples at an edge step further apart
        // than anywhere in the steady tones.
        const std::vector<float> wet = render(tones, rate, 1024, true);
        double steady = 0;
        for (std::size_t i = 1; i < wet.size(); ++i)
            steady = std::max(steady, static_cast<double>(std::fabs(wet[i] - wet[i - 1])));
        for (const auto& [first, end] : stretches(dry, rate)) {
            EXPECT_LE(std::fabs(wet[first]), allowed(0) + 1e-6);
            double edge = 0;
            for (std::size_t i = first; i < first + ramp; ++i)
                edge = std::max(edge, static_cast<double>(std::fabs(wet[i] - wet[i - 1])));
            EXPECT_LT(edge, steady);
        }
    }
}

TEST_F(ToneRenderTest, AHighToneHasItsAliasesFarBelowItsFundamental) {
    constexpr int kPitch = 3500;
    for (const double rate : {48000.0, 44100.0, 32000.0, 22050.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        ToneSynth synth(rate);
        const auto n = static_cast<std::size_t>(rate);
        synth.add({0, static_cast<std::int64_t>(2 * n), kPitch});
        std::vector<float> y(2 * n);
        synth.render(y.data(), y.size());
        const double fundamental = magnitude(y, n / 2, n, kPitch, rate);
        ASSERT_GT(fundamental, 0.05 * ToneSynth::kLevel);
        const double nyquist = rate / 2;
        // Where the square wave's harmonics above the Nyquist frequency would fold back to.
        for (int h = 3; h * kPitch < 8 * rate; h += 2) {
            if (h * kPitch < nyquist) continue;  // a real harmonic, not an alias
            double alias = std::fmod(static_cast<double>(h) * kPitch, rate);
            if (alias > nyquist) alias = rate - alias;
            bool onHarmonic = false;
            for (int k = 1; k * kPitch < nyquist; k += 2)
                onHarmonic = onHarmonic || std::fabs(alias - k * kPitch) < 30;
            if (onHarmonic || alias < 30) continue;
            const double db = 20 * std::log10(magnitude(y, n / 2, n, alias, rate) / fundamental);
            EXPECT_LT(db, -25) << "alias of harmonic " << h << " at " << alias << " Hz";
        }
    }
}

}  // namespace
}  // namespace kv
