#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace kv {
namespace {

// The stream the game hands to the audio device, as SDL's disk driver writes it: the format the
// game asks for, which that driver always grants.
constexpr double kRate = 48000;
constexpr double kTickSeconds = 65536.0 / 1193182.0;
constexpr double kUnitSeconds = 4e-6;
// Tones this close run on into each other without a gap (the cost of the call between them).
constexpr double kJoinUnits = 250;

struct Tone {
    double startUnits;
    int hz;
    double ticks;
};

std::vector<Tone> readTones(const std::string& path) {
    std::vector<Tone> tones;
    std::istringstream in(readWhole(path));
    for (Tone t; in >> t.startUnits >> t.hz >> t.ticks;) tones.push_back(t);
    return tones;
}

std::vector<float> readSamples(const std::string& path) {
    const std::string bytes = readWhole(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float),
                reinterpret_cast<char*>(samples.data()));
    return samples;
}

// Stretches of sound, [begin, end) in samples: louder than a tenth of the tones' level, with
// gaps shorter than 2 ms (a low note's flat tops sag through the speaker's high-pass) bridged.
std::vector<std::pair<std::size_t, std::size_t>> soundStretches(const std::vector<float>& s) {
    const auto bridge = static_cast<std::size_t>(0.002 * kRate);
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) < 0.0125f) continue;
        if (!stretches.empty() && i - stretches.back().second < bridge) {
            stretches.back().second = i + 1;
        } else {
            stretches.emplace_back(i, i + 1);
        }
    }
    return stretches;
}

class SoundCheckTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        if (!onPath("sox")) GTEST_SKIP() << "needs sox";
    }

    std::vector<std::string> rawAudio() const {
        return {"-t", "f32", "-r", "48000", "-c", "1", file("audio.raw")};
    }

    // sox's reading of the loudest frequency of the stream from `from` for `seconds`.
    double loudestHz(double from, double seconds) {
        std::vector<std::string> args = rawAudio();
        for (const char* a : {"-n", "trim"}) args.push_back(a);
        args.push_back(std::to_string(from));
        args.push_back(std::to_string(seconds));
        args.push_back("stat");
        args.push_back("-freq");
        const ProcessResult r = runProcess("sox", args, scratch_, scratch_);
        EXPECT_EQ(r.status, 0) << r.err;
        double best = -1, bestPower = -1;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            double hz = 0, power = 0;
            std::string rest;
            if (fields >> hz >> power && !(fields >> rest) && power > bestPower) {
                best = hz;
                bestPower = power;
            }
        }
        return best;
    }

    // The stream's length as sox reads it.
    double soxSeconds() {
        std::vector<std::string> args = rawAudio();
        for (const char* a : {"-n", "stat"}) args.push_back(a);
        const ProcessResult r = runProcess("sox", args, scratch_, scratch_);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::size_t at = r.err.find("Length (seconds):");
        if (at == std::string::npos) return -1;
        return std::stod(r.err.substr(at + 17));
    }
};

// A short game in the window with its real audio stream caught in a file: three shots, then an
// alien hit twice over. Every tone the game lists must sound at its pitch for its ticks, in its
// order, and nothing else may sound.
TEST_F(SoundCheckTest, TheWindowSoundsEveryToneAtItsPitchForItsTicks) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    {
        std::ofstream demo(file("demo.txt"));
        demo << "kelvotrane-demo 1\nclock 43200\nrules 2\n0 Space\n0 Enter\nframe 5 Right\n"
                "frame 40 Down\nframe 41 Down\nframe 42 Down\n";
    }
    // The disk driver waits a whole number of milliseconds a buffer, 21 for 1024 frames of
    // 21.3 ms, so its stream falls behind real time and the game moves its tones earlier to
    // keep them near; waiting 20 keeps the stream a little ahead, where a tone can only be late.
    Environment env({"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=disk",
                     "SDL_DISKAUDIOFILE=" + file("audio.raw"), "SDL_DISKAUDIODELAY=20",
                     "ASAN_OPTIONS=detect_leaks=0"});
    Child game(startProcess(
        KV_GAME_BINARY,
        {"--playdemo", file("demo.txt"), "--frames", "60", "--tones", file("tones.tsv")},
        KV_DATA_DIR, file("game.out"), file("game.err"), env.get()));
    ASSERT_TRUE(game.started());
    ASSERT_EQ(game.exitWithin(60s), 0) << readWhole(file("game.err"));

    const std::vector<Tone> tones = readTones(file("tones.tsv"));
    const auto count = [&](int hz) {
        return std::count_if(tones.begin(), tones.end(), [&](const Tone& t) { return t.hz == hz; });
    };
    ASSERT_EQ(count(2000), 3) << readWhole(file("tones.tsv"));
    ASSERT_EQ(count(500), 2);
    ASSERT_EQ(count(750), 2);

    // Tones that follow each other without a gap sound as one stretch.
    std::vector<std::vector<Tone>> groups;
    for (const Tone& t : tones) {
        const bool joins = !groups.empty() && t.startUnits - (groups.back().back().startUnits +
                                                              groups.back().back().ticks *
                                                                  kTickSeconds / kUnitSeconds) <
                                                  kJoinUnits;
        if (!joins) groups.emplace_back();
        groups.back().push_back(t);
    }

    const std::vector<float> samples = readSamples(file("audio.raw"));
    const double fileSeconds = static_cast<double>(samples.size()) / kRate;
    EXPECT_NEAR(soxSeconds(), fileSeconds, 1e-3);
    const auto stretches = soundStretches(samples);
    const auto beginOf = [&](std::size_t i) {
        return static_cast<double>(stretches[i].first) / kRate;
    };
    const auto endOf = [&](std::size_t i) {
        return static_cast<double>(stretches[i].second) / kRate;
    };

    // The edges ramp and the speaker's filters ring a little: a millisecond either way.
    const double slack = 0.0015;
    std::size_t s = 0;  // the stretch of sound being matched
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        ASSERT_LT(s, stretches.size()) << "no sound for the group";
        if (g > 0) {
            // The gap between stretches is at least the gap between the tones; a tone handed over
            // late starts late, never early.
            const Tone& last = groups[g - 1].back();
            const double gap = (groups[g].front().startUnits - last.startUnits) * kUnitSeconds -
                               last.ticks * kTickSeconds;
            EXPECT_GT(beginOf(s) - endOf(s - 1), gap - slack);
        }
        double at = beginOf(s);
        for (std::size_t i = 0; i < groups[g].size(); ++i) {
            const Tone& t = groups[g][i];
            const double seconds = t.ticks * kTickSeconds;
            if (i > 0 && at + seconds > endOf(s) + slack) {
                // The game thread handed this tone over too late to join the one before (a
                // loaded machine): it sounds as a stretch of its own, right after.
                EXPECT_NEAR(endOf(s), at, slack) << "tone at " << t.startUnits;
                ++s;
                ASSERT_LT(s, stretches.size());
                at = beginOf(s);
            }
            const double hz = loudestHz(at + 0.2 * seconds, 0.6 * seconds);
            EXPECT_NEAR(hz, t.hz, 0.03 * t.hz) << "tone at " << t.startUnits;
            at += seconds;
        }
        EXPECT_NEAR(endOf(s), at, slack) << "the stretch lasts as long as its tones";
        ++s;
    }
    EXPECT_EQ(s, stretches.size()) << "sound where no tone was listed";
    // The stream runs on past the last tone by no more than the device's last buffers.
    const double afterLast = fileSeconds - static_cast<double>(stretches.back().second) / kRate;
    EXPECT_GE(afterLast, 0.0);
    EXPECT_LT(afterLast, 0.1);
}

}  // namespace
}  // namespace kv
