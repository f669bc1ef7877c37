// The display draws sprites, captures and lines the fast way (images decoded once, rows
// copied, lines filled) and can draw them the plain way, pixel by pixel as the image form
// reads. Whole runs must come out the same either way, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state_json.h"
#include "autopilot.h"
#include "machine/display.h"
#include "machine/image_layout.h"
#include "machine_fixture.h"
#include "records/demo_file.h"
#include "testing/scripted_run.h"
#include "video/video_recorder.h"

namespace kv {
namespace {

// What a video is made of: every picture and the whole sound track.
class CollectingSink final : public VideoSink {
  public:
    void picture(std::span<const std::uint8_t> pixels) override {
        pictures.emplace_back(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    }
    void sound(std::span<const float> samples) override {
        track.insert(track.end(), samples.begin(), samples.end());
    }
    std::vector<std::string> pictures;
    std::vector<float> track;
};

struct Outputs {
    RunResult run;
    CollectingSink video;
};

Outputs replay(ScriptedRun run, bool plain) {
    setPlainDrawing(plain);
    Outputs out;
    VideoRecorder recorder(out.video, 30, true);
    run.dataDir = KV_DATA_DIR;
    run.logs = true;
    run.observers.push_back(&recorder);
    out.run = runScripted(run);
    recorder.finish(machine());
    setPlainDrawing(false);
    return out;
}

void expectSame(const Outputs& fast, const Outputs& plain) {
    ASSERT_EQ(fast.run.outcome.status, 0) << fast.run.outcome.message;
    EXPECT_EQ(fast.run.outcome.status, plain.run.outcome.status);
    EXPECT_EQ(fast.run.frames, plain.run.frames);
    EXPECT_EQ(fast.run.now, plain.run.now);
    EXPECT_TRUE(fast.run.trace == plain.run.trace) << "the per-frame trace differs";
    EXPECT_TRUE(fast.run.toneLog == plain.run.toneLog) << "the tones differ";
    EXPECT_EQ(stateJson(fast.run.state), stateJson(plain.run.state));
    EXPECT_TRUE(fast.run.pixels == plain.run.pixels) << "the last picture differs";
    ASSERT_EQ(fast.video.pictures.size(), plain.video.pictures.size());
    for (std::size_t i = 0; i < fast.video.pictures.size(); ++i)
        ASSERT_TRUE(fast.video.pictures[i] == plain.video.pictures[i]) << "video frame " << i;
    EXPECT_TRUE(fast.video.track == plain.video.track) << "the sound track differs";
}

TEST(DrawingPathsTest, TheWholeRunDemoReplaysTheSameDrawnEitherWay) {
    const Demo demo = readDemoFile(std::string(KV_BENCH_DIR "/demos/whole_run.txt"));
    ScriptedRun run;
    run.presses = demo.presses;
    run.clockSeconds = demo.clockSeconds;
    if (demo.start) run.start = *demo.start;
    const Outputs fast = replay(run, false);
    const Outputs plain = replay(run, true);
    expectSame(fast, plain);
    EXPECT_GT(fast.run.frames, 1000u);
}

TEST(DrawingPathsTest, TheAutoplayersGamesPlayTheSameDrawnEitherWay) {
    Autoplayer fastPlayer(3), plainPlayer(3);
    ScriptedRun run;
    run.clockSeconds = 36000;
    run.frames = 200000;
    run.inputs = &fastPlayer;
    const Outputs fast = replay(run, false);
    run.inputs = &plainPlayer;
    const Outputs plain = replay(run, true);
    expectSame(fast, plain);
}

using DrawingPathsScreenTest = MachineTest;

// Any byte at all: only a colour's four bits may reach an image.
void scatter(std::uint32_t seed) {
    for (auto& p : machine().pixels) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>(seed >> 16);
    }
}

// Lines, captures and puts at and past every edge, into buffers of every size and put from
// words of every length: the same pixels, words and virtual time either way.
TEST_F(DrawingPathsScreenTest, EveryOperationAgreesWithThePlainOneAtTheEdges) {
    struct Result {
        Framebuffer pixels;
        std::vector<std::int16_t> words;
        VirtualNs now;
        std::uint64_t drawings;
        int dirtyTop, dirtyBottom;
    };
    const auto run = [](bool plain, const std::function<void(std::vector<std::int16_t>&)>& op) {
        machine() = Machine{};
        scatter(99);
        setPlainDrawing(plain);
        std::vector<std::int16_t> words(700, 0x3C5A);
        op(words);
        setPlainDrawing(false);
        const Machine& m = machine();
        return Result{m.pixels, words, m.now, m.drawings, m.dirtyTop, m.dirtyBottom};
    };
    std::vector<std::pair<std::string, std::function<void(std::vector<std::int16_t>&)>>> ops;
    for (const std::array<double, 4> l : std::vector<std::array<double, 4>>{{-5, 10, 400, 10},
                                                                            {319, -3, 319, 250},
                                                                            {40, 7, 12, 7},
                                                                            {7, 60, 7, 20},
                                                                            {-3000, 100, 3000, 100},
                                                                            {100, -3000, 100, 3000},
                                                                            {-9, -1, -2, -1},
                                                                            {5, 199.5, 9, 199.5},
                                                                            {0, 0, 319, 199},
                                                                            {300, 190, 340, 150}}) {
        ops.emplace_back("line", [=](auto&) { drawLine(l[0], l[1], l[2], l[3], 9); });
    }
    for (const std::array<int, 4> r : std::vector<std::array<int, 4>>{{100, 50, 49, 49},
                                                                      {-20, -7, 49, 30},
                                                                      {290, 185, 49, 40},
                                                                      {3, 5, 1, 1},
                                                                      {311, 0, 17, 3},
                                                                      {-40, 10, 24, 5},
                                                                      {10, 10, 200, 10},
                                                                      {0, 0, 320, 200}}) {
        for (const std::size_t size : {std::size_t{700}, std::size_t{31}, std::size_t{2}}) {
            ops.emplace_back("capture and put", [=](auto& words) {
                words.resize(size);
                const auto [x, y, w, h] = r;
                getImage(x, y, x + w - 1, y + h - 1, words);
                putImage(x + 3, y + 1, words);
                words[7 % size] ^= 0x0F0F;  // the game may change what it captured
                putImage(x - 2, y - 5, words);
            });
        }
    }
    // A capture buffer writes its words when they are read or a capture writing fewer comes
    // next: what its puts draw and its words end up holding is what plain words would.
    for (const std::size_t size : {std::size_t{700}, std::size_t{31}, std::size_t{2}}) {
        ops.emplace_back("capture buffer", [=](auto& words) {
            CaptureBuffer buffer(size);
            for (std::size_t i = 0; i < size; ++i)
                buffer.words()[i] = static_cast<std::int16_t>(i * 40503u);
            getImage(100, 50, 148, 98, buffer);
            putImage(103, 51, buffer);
            getImage(-20, -7, 28, 22, buffer);  // as many words: the one before is dropped
            putImage(0, 0, buffer);
            getImage(311, 190, 327, 192, buffer);  // fewer: the one before is written first
            putImage(305, 185, buffer);
            getImage(10, 10, 209, 19, buffer);  // more
            const std::vector<std::int16_t> read(buffer.words().begin(), buffer.words().end());
            putImage(12, 40, buffer);  // from the words now
            getImage(3, 5, 3, 5, buffer);
            words.assign(read.begin(), read.end());
            words.insert(words.end(), buffer.words().begin(), buffer.words().end());
        });
    }
    for (const int width : {1, 7, 8, 9, 13, 16, 23}) {
        ops.emplace_back("sprite", [=](auto& words) {
            words.assign(imageWords(width, 11) - 3, 0);
            words[0] = static_cast<std::int16_t>(width);
            words[1] = 11;
            for (std::size_t i = 2; i < words.size(); ++i)
                words[i] = static_cast<std::int16_t>(i * 40503u);
            for (const auto& [x, y] : {std::pair{10.0, 10.0}, {-4.5, 195.0}, {315.0, -3.0}})
                putImage(x, y, words);
            words[4] = -1;  // changed in place: drawn as its words now say
            putImage(50, 50, words);
        });
    }
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Result fast = run(false, ops[i].second), plain = run(true, ops[i].second);
        EXPECT_TRUE(fast.pixels == plain.pixels) << ops[i].first << " " << i;
        EXPECT_EQ(fast.words, plain.words) << ops[i].first << " " << i;
        EXPECT_EQ(fast.now, plain.now) << ops[i].first << " " << i;
        EXPECT_EQ(fast.drawings, plain.drawings) << ops[i].first << " " << i;
        EXPECT_EQ(fast.dirtyTop, plain.dirtyTop) << ops[i].first << " " << i;
        EXPECT_EQ(fast.dirtyBottom, plain.dirtyBottom) << ops[i].first << " " << i;
    }
}

// More images than the decoded ones kept, each changed between its puts: every put draws what
// its words say at that moment.
TEST_F(DrawingPathsScreenTest, ManyImagesChangedBetweenPutsDrawTheirWordsOfTheMoment) {
    std::vector<std::vector<std::int16_t>> images(40, std::vector<std::int16_t>(imageWords(9, 4)));
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            auto& img = images[i];
            img[0] = 9;
            img[1] = 4;
            for (std::size_t w = 2; w < img.size(); ++w)
                img[w] = static_cast<std::int16_t>((w * 7919u + i * 104729u) ^ (pass * 0x5A5Au));
            const int x = static_cast<int>(i % 20) * 15, y = static_cast<int>(i / 20) * 10;
            putImage(x, y, img);
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 9; ++col)
                    ASSERT_EQ(px(x + col, y + row), imagePixel(img, col, row))
                        << "image " << i << " pass " << pass;
        }
    }
}

}  // namespace
}  // namespace kv
