/*
 * Checks the two stages between a tone's virtual time and its samples, each on its own. TonePlacer
 * turns start and end times in nanoseconds into spans of samples, and PlaceRun feeds it runs of
 * tones as play would. ToneSynth turns spans, here written by hand, into a waveform that the tests
 * inspect sample by sample or by frequency with `magnitude`. A synth keeps its position from one
 * rendering to the next, so the order of `add` and `Render` calls is part of what several tests
 * check. Where the bare waveform matters, the synth is built with `false`, which leaves out the
 * speaker's filter.
 */
#include "host/tone_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tone_magnitude.h"

namespace kv {
namespace {

constexpr double kRate = 48000;

// Renders the next `count` samples, not the first ones: calling it again on the same synth carries
// on where the last call stopped.
std::vector<float> Render(ToneSynth& synth, std::size_t count) {
    std::vector<float> out(count);
    synth.render(out.data(), count);
    return out;
}

// What playTone gives the backend: each tone starts a few microseconds after the one before
// has ended, when the wait for it has passed its last whole delay unit.
struct PlacedRun {
    // The three vectors run in step: entry i of each belongs to the same tone.
    std::vector<ToneSpan> spans;
    std::vector<VirtualNs> starts;
    std::vector<VirtualNs> ends;
    VirtualNs firstStart = 0;
    VirtualNs lastEnd = 0;
};

// The pitch is the same throughout, so only times decide the spans. `speed` is in percent and
// shortens real time: at 250, one virtual second at 48000 Hz takes 48000 * 100 / 250 = 19200
// samples.
PlacedRun PlaceRun(TonePlacer& placer, const std::vector<double>& ticks, double rate,
                   double speed) {
    PlacedRun run;
    VirtualNs now = 123'456;
    run.firstStart = now;
    for (double t : ticks) {
        const VirtualNs end = now + static_cast<VirtualNs>(std::llround(t * kTickNs));
        // The device has got about as far as real time.
        const auto earliest =
            static_cast<std::int64_t>(static_cast<double>(now) * rate / 1e9 * 100 / speed);
        run.spans.push_back(placer.place(now, end, 440, earliest));
        run.starts.push_back(now);
        run.ends.push_back(end);
        run.lastEnd = end;
        // `now` on the right is still this tone's start. The wait runs on to the next whole delay
        // unit, and a tone that is an exact multiple gets a full extra unit, so the gap is never
        // zero and the placer always has something to close.
        now = end + (kDelayUnitNs - (end - now) % kDelayUnitNs) + 2020;
    }
    return run;
}

// The virtual times have gaps, yet the spans must meet to the sample. Both each length and the sum
// may be off by one sample at most, so rounding must not pile up: ten tones each rounded by itself
// could drift by up to five samples.
TEST(TonePlacerTest, BackToBackTonesJoinAndAddUpExactly) {
    const std::vector<double> tickList = {0.05, 0.5, 1, 2, 0.37, 3.3, 1, 1, 0.05, 7};
    struct Case {
        double rate;
        double speed;
    };
    for (const Case c : {Case{48000, 100}, Case{44100, 100}, Case{22050, 100}, Case{48000, 250},
                         Case{44100, 37.5}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz at " << c.speed << " %");
        TonePlacer placer(c.rate, c.speed, 960, 960);
        const PlacedRun run = PlaceRun(placer, tickList, c.rate, c.speed);
        std::int64_t total = 0;
        for (std::size_t i = 0; i < run.spans.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(run.spans[i].startSample,
                          run.spans[i - 1].startSample + run.spans[i - 1].lengthSamples);
            }
            // Each lasts its own ticks; the microseconds between two are left out.
            const double expected =
                static_cast<double>(run.ends[i] - run.starts[i]) * 1e-9 * c.rate * 100 / c.speed;
            EXPECT_NEAR(static_cast<double>(run.spans[i].lengthSamples), expected, 1.0);
            total += run.spans[i].lengthSamples;
        }
        double ticks = 0;
        for (double t : tickList) ticks += t;
        EXPECT_NEAR(static_cast<double>(total), ticks * kTickNs * 1e-9 * c.rate * 100 / c.speed,
                    1.0);
    }
}

TEST(TonePlacerTest, KeepsRhythmAcrossGapsAndStartsAfreshWhenLate) {
    TonePlacer placer(kRate, 100, 960, 960);
    const ToneSpan a = placer.place(0, 50'000'000, 440, 1000);
    EXPECT_EQ(a.startSample, 1000 + 960);
    EXPECT_EQ(a.lengthSamples, 2400);
    // 250 ms later, the device about as far on: the spacing of the starts is kept.
    const ToneSpan b = placer.place(250'000'000, 300'000'000, 440, 1000 + 12000 + 300);
    // 250 ms are 12000 samples, which puts b at 1960 + 12000 = 13960. That is still after the
    // 13300 the device can take, so the mapping holds; a fresh start would have given 14260.
    EXPECT_EQ(b.startSample - a.startSample, 12000);
    // The device has run ahead of the mapping: a fresh start, a lead after what it can take.
    const ToneSpan c = placer.place(400'000'000, 410'000'000, 440, 1000 + 30000);
    // By the old mapping c would start at 1960 + 19200 = 21160, long past for a device at 31000.
    EXPECT_EQ(c.startSample, 1000 + 30000 + 960);
    EXPECT_EQ(c.lengthSamples, 480);
    // The mapping has fallen far behind the device's position the other way round.
    const ToneSpan d = placer.place(420'000'000, 430'000'000, 440, 0);
    // By c's mapping d would start 20 ms after it, at 31960 + 960 = 32920, far too long a wait for
    // a device at 0. The new start lies before the earlier spans: the placer does not keep spans
    // in ascending order.
    EXPECT_EQ(d.startSample, 960);
}

// Silence is tested as exactly 0.0f, so the filter, which rings on after a tone, has to be off.
// Even a span of one sample must be heard, which means that a ramp may come close to zero but
// never reach it inside a span.
TEST(ToneSynthTest, SoundsExactlyOverEachSpan) {
    ToneSynth synth(kRate, false);
    const std::vector<ToneSpan> spans = {
        {100, 1, 440}, {200, 7, 1000}, {300, 24, 440}, {400, 100, 1000}, {700, 1237, 440}};
    for (const ToneSpan& s : spans) ASSERT_TRUE(synth.add(s));
    const std::vector<float> out = Render(synth, 3000);
    std::size_t next = 0;
    for (std::int64_t i = 0; i < 3000; ++i) {
        // Ends are exclusive: the span {200, 7} covers samples 200 to 206. Skipping finished spans
        // this way needs the list sorted and free of overlaps.
        while (next < spans.size() && i >= spans[next].startSample + spans[next].lengthSamples)
            ++next;
        const bool inside = next < spans.size() && i >= spans[next].startSample;
        EXPECT_EQ(out[static_cast<std::size_t>(i)] != 0.0f, inside) << "sample " << i;
    }
}

TEST(ToneSynthTest, EdgesRampSoNoToneClicks) {
    for (int pitch : {100, 440, 1000, 2500, 5000, 8000}) {
        SCOPED_TRACE(testing::Message() << pitch << " Hz");
        // The last sample sounding is 480 + 4800 = 5280, the one checked below.
        const ToneSpan span{480, 4801, pitch};
        ToneSynth dry(kRate, false);
        dry.add(span);
        const std::vector<float> raw = Render(dry, 9600);
        EXPECT_LT(std::fabs(raw[480]), 0.01 * ToneSynth::kLevel);
        EXPECT_LT(std::fabs(raw[480 + 4800]), 0.01 * ToneSynth::kLevel);

        ToneSynth wet(kRate);
        wet.add(span);
        const std::vector<float> y = Render(wet, 9600);
        // Reads the sample before `from` too, so `from` must be at least 1.
        auto largestStep = [&](std::size_t from, std::size_t to) {
            double most = 0;
            for (std::size_t i = from; i < to; ++i)
                most = std::max(most, static_cast<double>(std::fabs(y[i] - y[i - 1])));
            return most;
        };
        // Taken well inside the tone, away from both ramps. The two windows below straddle the
        // start at 480 and the end at 5281, so a click at either edge would show as a larger step.
        const double steady = largestStep(2000, 4000);
        EXPECT_LE(largestStep(470, 520), 1.1 * steady);
        EXPECT_LE(largestStep(5240, 5300), 1.1 * steady);
    }
}

// A tone that follows on directly would normally join without ramps, but here the first one is
// already fading when its successor arrives. Joining at full level would then jump, so both sides
// of the border at 1000 must be near zero.
TEST(ToneSynthTest, SuccessorTooLateToJoinRampsInAfresh) {
    ToneSynth synth(kRate, false);
    synth.add({0, 1000, 440});
    std::vector<float> out = Render(synth, 990);  // into the ramp out, no successor known
    synth.add({1000, 1000, 440});
    const std::vector<float> rest = Render(synth, 1010);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_LT(std::fabs(out[999]), 0.01 * ToneSynth::kLevel);
    EXPECT_LT(std::fabs(out[1000]), 0.01 * ToneSynth::kLevel);
    EXPECT_NE(out[1000], 0.0f);
}

// The comparison is exact, not approximate: phase and filter state must both survive every buffer
// border, and 1000 + 1500 samples of one pitch must equal a single tone of 2500. Both halves are
// added before rendering starts, so the join is known in time.
TEST(ToneSynthTest, PhaseRunsOnAcrossBuffersAndSamePitchTones) {
    ToneSynth whole(kRate);
    whole.add({50, 2500, 523});
    whole.add({3000, 700, 1500});
    const std::vector<float> once = Render(whole, 5000);

    ToneSynth pieces(kRate);
    pieces.add({50, 1000, 523});
    pieces.add({1050, 1500, 523});
    pieces.add({3000, 700, 1500});
    std::vector<float> chunked;
    // The sizes add up to 5000, and several borders fall inside the first tone.
    for (std::size_t n : {1, 7, 256, 1, 1000, 333, 3402}) {
        const std::vector<float> part = Render(pieces, n);
        chunked.insert(chunked.end(), part.begin(), part.end());
    }
    ASSERT_EQ(chunked.size(), once.size());
    EXPECT_EQ(chunked, once);
}

TEST(ToneSynthTest, SoundsAtItsPitchAndLevel) {
    for (int pitch : {200, 440, 1000, 2500, 4000}) {
        SCOPED_TRACE(testing::Message() << pitch << " Hz");
        ToneSynth synth(kRate);
        synth.add({0, 96000, pitch});
        const std::vector<float> y = Render(synth, 96000);
        int crossings = 0;
        // Counts over the second of the two seconds, when the start has settled. Each cycle
        // changes sign twice, so 440 Hz gives about 880.
        for (std::size_t i = 48001; i < 96000; ++i)
            if ((y[i - 1] < 0) != (y[i] < 0)) ++crossings;
        EXPECT_NEAR(crossings, 2 * pitch, 2);
    }
    ToneSynth dry(kRate, false);
    dry.add({0, 48000, 440});
    const std::vector<float> raw = Render(dry, 48000);
    double sum = 0;
    for (std::size_t i = 10000; i < 30000; ++i) sum += raw[i] * raw[i];
    // The RMS of a square wave equals its level. Leaving out the harmonics above the Nyquist
    // frequency lowers it slightly, which the 2 % allows for.
    EXPECT_NEAR(std::sqrt(sum / 20000), ToneSynth::kLevel, 0.02 * ToneSynth::kLevel);
}

// Without the filter the harmonics can be held against an ideal square wave: the fundamental is 4
// / pi times the level, and odd harmonic h is 1 / h of that.
TEST(ToneSynthTest, HighTonesHaveOnlyTheirHarmonicsNoAliases) {
    struct Case {
        double rate;
        int pitch;
    };
    for (const Case c : {Case{48000, 2000}, Case{48000, 2500}, Case{48000, 4700}, Case{44100, 3100},
                         Case{44100, 2093}}) {
        SCOPED_TRACE(testing::Message() << c.pitch << " Hz at " << c.rate);
        // One second of samples. Measuring from n / 2 over n samples takes the middle of a tone
        // two seconds long, clear of its ramps.
        const auto n = static_cast<std::size_t>(c.rate);
        ToneSynth synth(c.rate, false);
        synth.add({0, static_cast<std::int64_t>(2 * n), c.pitch});
        const std::vector<float> x = Render(synth, 2 * n);
        const double nyquist = c.rate / 2;
        const double fundamental = magnitude(x, n / 2, n, c.pitch, c.rate);
        EXPECT_NEAR(fundamental, ToneSynth::kLevel * 4 / std::numbers::pi, 0.002);
        std::vector<double> harmonics;
        for (int h = 3; h * c.pitch < nyquist; h += 2) {
            harmonics.push_back(h * c.pitch);
            EXPECT_NEAR(magnitude(x, n / 2, n, h * c.pitch, c.rate), fundamental / h,
                        0.02 * fundamental / h)
                << "harmonic " << h;
        }
        // Where a naive square wave's harmonics above the Nyquist frequency would fold back.
        for (int h = 1; h * c.pitch < 6 * c.rate; h += 2) {
            // At 48000 Hz and pitch 4700, harmonic 7 is 32900 Hz and folds to 15100, which is
            // checked. Real harmonics map to themselves and are skipped below. At pitch 2000 every
            // fold lands on a real harmonic, so that case checks only the harmonics' levels.
            double alias = std::fmod(h * c.pitch, c.rate);
            if (alias > nyquist) alias = c.rate - alias;
            bool nearHarmonic = std::fabs(alias - c.pitch) < 50;
            for (double f : harmonics) nearHarmonic = nearHarmonic || std::fabs(alias - f) < 50;
            if (nearHarmonic) continue;
            EXPECT_LT(magnitude(x, n / 2, n, alias, c.rate), 1e-4 * fundamental)
                << "alias of harmonic " << h << " at " << alias << " Hz";
        }
    }
}

TEST(ToneSynthTest, SilentBeforeBetweenAndAfterTones) {
    ToneSynth synth(kRate);
    synth.add({1000, 2400, 700});
    synth.add({1000 + 2400 + 4800, 2400, 700});
    synth.add({20000, 2400, 5});      // too low to hear: silence
    synth.add({24000, 2400, 30000});  // no harmonic below the Nyquist frequency: silence
    const std::vector<float> y = Render(synth, 30000);
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(y[i], 0.0f) << i;
    // The speaker's own ring dies away within a few milliseconds of the end.
    for (std::size_t i = 3400 + 1440; i < 8200; ++i)
        ASSERT_LT(std::fabs(y[i]), 1e-4 * ToneSynth::kLevel) << i;
    // Runs to the end of the rendering, so it also covers the two inaudible tones at 20000 and
    // 24000.
    for (std::size_t i = 10600 + 1440; i < 30000; ++i)
        ASSERT_LT(std::fabs(y[i]), 1e-4 * ToneSynth::kLevel) << i;
}

TEST(ToneSynthTest, OverlapsAndLateSpansAreCut) {
    ToneSynth synth(kRate, false);
    synth.add({0, 100, 440});
    std::vector<float> out = Render(synth, 200);
    // The synth stands at 200, so of 150 to 250 only the last 50 samples can still sound. `add`
    // accepts such a span rather than refusing it.
    EXPECT_TRUE(synth.add({150, 100, 440}));  // half of it already past
    EXPECT_TRUE(synth.add({220, 100, 440}));  // overlaps the one before
    // 220 + 100: cutting an overlap does not push the later tone's end back.
    EXPECT_EQ(synth.lastEnd(), 320);
    const std::vector<float> rest = Render(synth, 200);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_NE(out[200], 0.0f);
    for (std::size_t i = 320; i < 400; ++i) EXPECT_EQ(out[i], 0.0f) << i;
}

}  // namespace
}  // namespace kv
