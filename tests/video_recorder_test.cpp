/*
 * Plays a recorded demo through a scripted run with a video recorder attached as observer, then
 * checks the pictures and sound that reach a collecting sink. Pictures are checked against fresh
 * runs of the same demo stopped at the frame's moment, so both sides must use the same presses and
 * data. Sound is checked by measuring tones at the sample positions computed from the run's own
 * tone list. The remaining tests exercise tone placement, picture scaling and the choice of format
 * by extension directly, without a run.
 */
#include "video/video_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/picture_scaler.h"
#include "machine/palette.h"
#include "records/demo_file.h"
#include "testing/scripted_run.h"
#include "tone_magnitude.h"
#include "video/video_format.h"

namespace kv {
namespace {

// What a recorder hands over: a fingerprint of every picture, and the whole sound track.
class CollectingSink final : public VideoSink {
  public:
    // Keeps just a hash of each picture: 11.2 s at 60 frames a second is over 670 of them. A
    // failed comparison can therefore name the frame but not show the pixels.
    void picture(std::span<const std::uint8_t> pixels) override {
        const std::string_view bytes(reinterpret_cast<const char*>(pixels.data()), pixels.size());
        pictures.push_back(std::hash<std::string_view>{}(bytes));
    }
    void sound(std::span<const float> samples) override {
        track.insert(track.end(), samples.begin(), samples.end());
    }

    std::vector<std::size_t> pictures;
    std::vector<float> track;
};

// Must hash the same bytes in the same way as CollectingSink::picture, or equal screens would
// compare as different.
std::size_t fingerprint(const Framebuffer& pixels) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
}

// The whole-run demo's first 11 s: the title, play, shots and hits; ended by an F1.
constexpr VirtualNs kCut = 11'200'000'000;

ScriptedPress f1At(VirtualNs moment) {
    ScriptedPress f1;
    f1.at = moment;
    f1.key = pressByName("F1");
    return f1;
}

// Keeps timed presses strictly before `until`, so the F1 added at the end is also the latest: with
// `until` at 5 s, a press at 4.9 s stays and one at 5 s is dropped.
std::vector<ScriptedPress> demoPresses(VirtualNs until = kCut) {
    std::vector<ScriptedPress> presses;
    for (const ScriptedPress& p :
         readDemoFile(std::string(KV_BENCH_DIR "/demos/whole_run.txt")).presses)
        if (p.kind == ScriptedPress::Kind::AtTime && p.at < until) presses.push_back(p);
    presses.push_back(f1At(until));
    return presses;
}

struct Recorded {
    RunResult run;
    CollectingSink sink;
    std::uint64_t frames = 0;
};

// `r` is declared before the recorder that is given its sink, so the sink outlives the recorder.
// The frame count is read after finish(), once the recording is closed.
Recorded record(int fps, bool sound) {
    Recorded r;
    VideoRecorder recorder(r.sink, fps, sound);
    ScriptedRun run;
    run.presses = demoPresses();
    run.dataDir = KV_DATA_DIR;
    run.observers = {&recorder};
    r.run = runScripted(run);
    recorder.finish(machine());
    r.frames = recorder.frames();
    return r;
}

// The run cut at `moment` by an F1 there, as a player's F1 would stop it.
Framebuffer screenStoppedAt(VirtualNs moment) {
    ScriptedRun run;
    run.presses = demoPresses(moment);
    run.dataDir = KV_DATA_DIR;
    return runScripted(run).pixels;
}

TEST(VideoRecorderTest, EachFrameIsTheScreenAtItsMomentUpToTheRunsEnd) {
    for (const int fps : {60, 50}) {
        SCOPED_TRACE(testing::Message() << fps << " frames a second");
        Recorded r = record(fps, false);
        ASSERT_EQ(r.run.outcome.status, 0) << r.run.outcome.message;
        // Frame k's moment: k / fps seconds, to the next whole ns.
        const auto momentOf = [fps](std::uint64_t k) {
            // Adding fps - 1 rounds the division up: frame 1 at 60 is 16'666'667 ns, not
            // 16'666'666; at 50 it is exactly 20'000'000.
            return static_cast<VirtualNs>((k * 1'000'000'000 + fps - 1) / fps);
        };
        // Every moment the run reached, and none after its end.
        ASSERT_EQ(r.sink.pictures.size(), r.frames);
        // Together these two pin the count: the last frame is not after the run's end, and one
        // more would be.
        EXPECT_LE(momentOf(r.frames - 1), r.run.now);
        EXPECT_GT(momentOf(r.frames), r.run.now);
        EXPECT_TRUE(r.sink.track.empty());
        // Moments where the screen changes: the first hit, shots in flight, the run's middle.
        std::vector<std::uint64_t> frames = {r.frames / 2, r.frames - 2};
        // Takes the first 500 Hz tone and the three frames around its start. A start at 1.01 s
        // gives 60.6 at 60 frames a second, so k is 60, just before the tone, and 61 and 62 follow
        // it.
        for (const Tone& t : r.run.tones) {
            if (t.pitchHz != 500) continue;
            const auto k = static_cast<std::uint64_t>(t.start * fps / 1'000'000'000);
            for (std::uint64_t near = k; near < k + 3; ++near) frames.push_back(near);
            break;
        }
        // Two frames are there from the beginning, so more than two means a 500 Hz tone was found.
        ASSERT_GT(frames.size(), 2u) << "the demo hits nothing";
        // Each frame checked costs a whole new run from the start, which is why only a handful are
        // compared.
        for (const std::uint64_t k : frames)
            EXPECT_EQ(r.sink.pictures[k], fingerprint(screenStoppedAt(momentOf(k))))
                << "frame " << k;
    }
}

TEST(VideoRecorderTest, TheSoundTrackHoldsEachToneAtItsMoment) {
    Recorded r = record(60, true);
    ASSERT_EQ(r.run.outcome.status, 0) << r.run.outcome.message;
    const double rate = kVideoSampleRate;
    // 800 samples a frame at 60 frames a second makes 48000 a second.
    ASSERT_EQ(r.sink.track.size(), r.frames * 800);
    const std::vector<float>& x = r.sink.track;
    int heard = 0;
    for (const Tone& t : r.run.tones) {
        if (t.pitchHz != 2000 && t.pitchHz != 500 && t.pitchHz != 750) continue;
        SCOPED_TRACE(testing::Message() << t.pitchHz << " Hz at " << t.start << " ns");
        const auto start = static_cast<std::size_t>(static_cast<double>(t.start) * rate / 1e9);
        const auto end = static_cast<std::size_t>(static_cast<double>(t.end) * rate / 1e9);
        // A tone that reaches past the end of the track can't be measured whole, so it is left
        // out.
        if (end > x.size()) continue;
        // Measures the middle of the tone, away from its edges: 1200 samples give a window of 480
        // starting 360 in, while 400 samples give 300 starting 50 in.
        const std::size_t w = std::min<std::size_t>(480, (end - start) * 3 / 4);
        EXPECT_GT(magnitude(x, start + (end - start - w) / 2, w, t.pitchHz, rate), 0.08);
        // It begins where it starts, to the sample or nearly: not a frame early or late.
        const std::size_t onset = firstLoud(
            x, t.pitchHz, rate, start - std::min<std::size_t>(start, 1600), start + 1600, 0.04);
        // 240 samples are 5 ms at 48000 a second, well under the 800 of one frame.
        EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(start), 240);
        ++heard;
    }
    // Keeps the loop from passing with few or no tones measured.
    EXPECT_GT(heard, 4);
}

TEST(SteadyTonePlacerTest, TonesStayOnTheirMomentsHoweverManyAndJoinAcrossTheCallsBetween) {
    SteadyTonePlacer placer(48000);
    EXPECT_EQ(placer.sampleAt(0), 0);
    // A sample lasts 20'833.33 ns and the position rounds down, so sample 1 is first reached at
    // 20'834.
    EXPECT_EQ(placer.sampleAt(20'833), 0);
    EXPECT_EQ(placer.sampleAt(20'834), 1);
    // A thousand hours: nanoseconds times 48000 would be about 1.7e20, beyond 64 bits.
    EXPECT_EQ(placer.sampleAt(3'600'000'000'000'000LL), 3'600'000LL * 48000);
    // Ten thousand shots, each starting 3 us after the one before ended: each joins the last
    // without a gap, and the last still ends on its own moment.
    VirtualNs now = 1'000'000;
    // Negative until a first tone is placed, as that one has nothing to join.
    std::int64_t end = -1;
    for (int i = 0; i < 10000; ++i) {
        const VirtualNs toneEnd = now + static_cast<VirtualNs>(kTickNs / 2);
        const ToneSpan s = placer.place(now, toneEnd, 2000);
        if (end >= 0) {
            ASSERT_EQ(s.startSample, end) << i;
        }
        end = s.startSample + s.lengthSamples;
        ASSERT_EQ(end, placer.sampleAt(toneEnd)) << i;
        // 3 us is 0.144 of a sample. Lost at every join, it would add up to 1440 samples over the
        // loop, which the check on each end would catch.
        now = toneEnd + 3'000;
    }
    // After a pause a tone starts on its own moment again.
    const ToneSpan late = placer.place(now + 50'000'000, now + 60'000'000, 500);
    EXPECT_EQ(late.startSample, placer.sampleAt(now + 50'000'000));
}

TEST(PictureScalerTest, ColourNumbersAreTheNearerPixelOfEachSeam) {
    // Neighbours differ by 7 across and 3 down, modulo 16, so no two adjacent pixels share a
    // number and every seam is visible.
    std::array<std::uint8_t, kScreenWidth * kScreenHeight> p{};
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            p[static_cast<std::size_t>(y) * kScreenWidth + x] =
                static_cast<std::uint8_t>((x * 7 + y * 3) % 16);
    for (const int scale : {1, 2, 3, 6}) {
        const int w = 320 * scale, h = 240 * scale;
        std::vector<std::uint32_t> numbers(static_cast<std::size_t>(w) * h);
        std::vector<std::uint32_t> blended(numbers.size());
        PictureScaler exact(PictureScaler::Pixels::ColourNumbers), window;
        exact.layout(w, h, 240);
        window.layout(w, h, 240);
        exact.update(p, 0, kScreenHeight, numbers.data(), w * 4);
        window.update(p, 0, kScreenHeight, blended.data(), w * 4);
        int seams = 0;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // Checked first because the number indexes the palette next.
            ASSERT_LT(numbers[i], 16u) << scale;
            const std::uint32_t c = 0xFF000000u | kPalette[numbers[i]];
            // Wherever the window shows one pixel unblended, it is the same one.
            if (std::find(std::begin(kPalette), std::end(kPalette), blended[i] & 0xFFFFFFu) ==
                std::end(kPalette)) {
                // A colour outside the palette can only come from blending, so there is no single
                // pixel to compare with.
                ++seams;
                continue;
            }
            ASSERT_EQ(c, blended[i]) << "scale " << scale << " pixel " << i;
        }
        if (scale > 1) {
            // Shows that the window's scaler really does blend, so the two outputs are not
            // trivially alike.
            EXPECT_GT(seams, 0) << "the window blends no seam at scale " << scale;
        }
    }
}

TEST(VideoFormatTest, TheExtensionChoosesTheFormat) {
    // Case is ignored, only the last extension of the last path part counts, and a name that is
    // nothing but an extension has no format.
    const struct {
        const char* path;
        std::optional<VideoFormat> format;
    } cases[] = {
        {"run.mp4", VideoFormat::Mp4}, {"dir/RUN.MP4", VideoFormat::Mp4},
        {"a.webm", VideoFormat::Webm}, {"a.GiF", VideoFormat::Gif},
        {"a.avi", std::nullopt},       {".mp4", std::nullopt},
        {"dir/.gif", std::nullopt},    {"a.mp4.txt", std::nullopt},
        {"a.mp4/b", std::nullopt},     {"mp4", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(videoFormatOf(c.path), c.format) << c.path;
    EXPECT_EQ(videoFormatInfo(VideoFormat::Mp4).framesPerSecond, 60);
    EXPECT_EQ(videoFormatInfo(VideoFormat::Webm).framesPerSecond, 60);
    EXPECT_FALSE(videoFormatInfo(VideoFormat::Gif).sound);
}

}  // namespace
}  // namespace kv
