// A handler runs only between two steps, never between the reading of an operation's arguments
// and their effect, and tones sound one after another however presses interleave with them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "host/tone_synth.h"
#include "machine/key_events.h"
#include "play_fixture.h"
#include "play_scenes.h"
#include "tone_magnitude.h"

namespace kv {
namespace {

// With no arrow pressed an alien of the third row reaches the ship in this frame.
constexpr std::uint64_t kTouchFrame = 101;

std::uint64_t fnv(const void* data, std::size_t size, std::uint64_t h = 1469598103934665603ull) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

struct Outcome {
    std::uint64_t state;
    std::uint64_t picture;
};

Outcome outcomeOf(const RunResult& r) {
    return {fnv(&r.state, sizeof r.state), fnv(r.pixels.data(), r.pixels.size())};
}

// The runs of a sweep: each one a copy of the process at the start of the frame, so that the
// frames before it are played once.
class Sweep {
  public:
    // Half the cores, so that the tests beside this one keep theirs.
    const std::size_t parallel = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);

    // In a child, the run goes on with this press and ends by reporting; in the parent, the
    // moments are spread over children and their outcomes gathered.
    void forkAll(const std::vector<VirtualNs>& moments) {
        for (VirtualNs at : moments) {
            if (running_.size() == parallel) reapOne();
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(fds[0]);
                reportTo_ = fds[1];
                script_.emplace(std::vector<ScriptedPress>{
                    {ScriptedPress::Kind::AtTime, at, 0, Press::of(Press::Key::Right)}});
                machine().script = &*script_;
                machine().nextCheck = 0;
                return;
            }
            close(fds[1]);
            running_.push_back({pid, fds[0]});
        }
        while (!running_.empty()) reapOne();
    }

    bool inChild() const { return reportTo_ >= 0; }

    [[noreturn]] void report(const RunResult& r) {
        const Outcome o = outcomeOf(r);
        const bool ok = write(reportTo_, &o, sizeof o) == static_cast<ssize_t>(sizeof o);
        _exit(ok && r.outcome.status == 0 ? 0 : 1);
    }

    std::vector<Outcome> outcomes;
    int failed = 0;

  private:
    struct Child {
        pid_t pid;
        int fd;
    };
    void reapOne() {
        const Child c = running_.front();
        running_.erase(running_.begin());
        int status = 0;
        waitpid(c.pid, &status, 0);
        Outcome o{};
        if (read(c.fd, &o, sizeof o) == static_cast<ssize_t>(sizeof o) && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0) {
            outcomes.push_back(o);
        } else {
            ++failed;
        }
        close(c.fd);
    }

    std::vector<Child> running_;
    std::optional<PressScript> script_;
    int reportTo_ = -1;
};

TEST(ExactStepsTest, APressSweptThroughAFrameThatLosesTheShipLeavesOnePicturePerState) {
    // Where the frame begins, and where its own collision test loses the ship: a Right press
    // served before that runs moveRight, whose drawShip loses the ship inside the handler.
    // The moments of the run's dispatch points are watched too.
    Play plain;
    plain.frames = kTouchFrame + 1;
    std::vector<VirtualNs> points;
    plain.conditions = {{[&] {
                             points.push_back(machine().now);
                             return false;
                         },
                         "F1"}};
    const RunResult untouched = plain.run();
    const VirtualNs from = plain.log.endOf(kTouchFrame - 1);
    VirtualNs lossAt = 0;
    for (const Tone& t : untouched.tones)
        if (t.pitchHz == 250 && t.start > from && lossAt == 0) lossAt = t.start;
    ASSERT_GT(lossAt, from) << "no ship lost in frame " << kTouchFrame;
    ASSERT_EQ(plain.log.after(kTouchFrame).shipsLeft, 1);

    // Moments a tenth of a unit apart. A press is taken at the first dispatch point at or after
    // its moment, so the moments between two points make one run up to there: of each such
    // stretch its first and its last moment are played, where a fraction would tell.
    std::vector<VirtualNs> grid;
    for (VirtualNs at = from; at < lossAt; at += kDelayUnitNs / 10) grid.push_back(at);
    const auto stretchOf = [&](std::size_t i) {
        return std::lower_bound(points.begin(), points.end(), grid[i]) - points.begin();
    };
    std::vector<VirtualNs> moments;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const bool first = i == 0 || stretchOf(i) != stretchOf(i - 1);
        const bool last = i + 1 == grid.size() || stretchOf(i) != stretchOf(i + 1);
        if (first || last) moments.push_back(grid[i]);
    }
    ASSERT_GT(moments.size(), 1000u);

    Sweep sweep;
    Play swept;
    swept.frames = kTouchFrame + 2;
    swept.hooks.at(kTouchFrame, [&](GameState&) { sweep.forkAll(moments); });
    const RunResult last = swept.run();
    if (sweep.inChild()) sweep.report(last);

    EXPECT_EQ(sweep.failed, 0);
    ASSERT_EQ(sweep.outcomes.size(), moments.size());
    std::map<std::uint64_t, std::set<std::uint64_t>> picturesByState;
    for (const Outcome& o : sweep.outcomes) picturesByState[o.state].insert(o.picture);
    EXPECT_GE(picturesByState.size(), 2u) << "the press should change how the frame ends";
    for (const auto& [state, pictures] : picturesByState)
        EXPECT_EQ(pictures.size(), 1u) << "runs that end in one state show different pictures";
}

TEST(ExactStepsTest, RapidFireThroughAHitSoundsEachToneAfterTheOneBefore) {
    // Down held from the first frame on: a press every 33 ms, as a held key repeats.
    Play first;
    first.frames = 1;
    first.run();
    Play play;
    const double from = static_cast<double>(first.log.endOf(1)) / kDelayUnitNs;
    for (int i = 0; i < 300; ++i) play.presses.push_back(pressAtUnits(from + 8250.0 * i, "Down"));
    play.frames = 300;
    const RunResult r = play.run();
    ASSERT_GT(r.tones.size(), 20u);
    for (std::size_t i = 1; i < r.tones.size(); ++i) {
        EXPECT_GE(r.tones[i].start, r.tones[i - 1].end)
            << "tone " << i << " (" << r.tones[i].pitchHz << " Hz) starts before "
            << r.tones[i - 1].pitchHz << " Hz has ended";
    }
    // Every hit sounds its two tones, and no other hit's come between them.
    std::string order;
    for (const Tone& t : r.tones) order += t.pitchHz == 500 ? 'a' : t.pitchHz == 750 ? 'b' : 's';
    std::size_t hits = 0;
    for (std::size_t a = order.find('a'); a != std::string::npos; a = order.find('a', a + 1)) {
        const std::size_t b = order.find('b', a);
        ASSERT_NE(b, std::string::npos) << "a hit's 500 Hz without its 750 Hz";
        EXPECT_EQ(order.find('a', a + 1) < b, false) << "two hits' tones interleave";
        ++hits;
    }
    EXPECT_GE(hits, 2u) << order;

    // The tones as the window renders them: every one whole, at its place, at its pitch.
    constexpr double kRate = 48000;
    TonePlacer placer(kRate, 100, 0, std::numeric_limits<std::int64_t>::max() / 4);
    ToneSynth synth(kRate, false);
    std::vector<ToneSpan> spans;
    std::vector<float> sound;
    for (const Tone& t : r.tones) {
        spans.push_back(placer.place(t.start, t.end, t.pitchHz, 0));
        // Rendered up to each tone as it comes, as the audio device takes them.
        const auto upTo = static_cast<std::size_t>(spans.back().startSample);
        if (upTo > sound.size()) {
            const std::size_t at = sound.size();
            sound.resize(upTo);
            synth.render(sound.data() + at, upTo - at);
        }
        ASSERT_TRUE(synth.add(spans.back()));
        if (spans.size() > 1) {
            const ToneSpan& before = spans[spans.size() - 2];
            EXPECT_GE(spans.back().startSample, before.startSample + before.lengthSamples);
        }
    }
    const std::size_t at = sound.size();
    sound.resize(static_cast<std::size_t>(synth.lastEnd()));
    synth.render(sound.data() + at, sound.size() - at);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const ToneSpan& s = spans[i];
        const auto length = static_cast<std::size_t>(s.lengthSamples);
        const auto ticks = static_cast<double>(r.tones[i].end - r.tones[i].start) * 1e-9 * kRate;
        EXPECT_NEAR(static_cast<double>(length), ticks, 1.0) << "tone " << i;
        const std::size_t middle = static_cast<std::size_t>(s.startSample) + length / 4;
        const double own = magnitude(sound, middle, length / 2, s.pitchHz, kRate);
        EXPECT_GT(own, 0.5 * ToneSynth::kLevel) << "tone " << i << " at " << s.pitchHz << " Hz";
    }
}

// A hit sounds 500 Hz, then, a step later, 750 Hz. A press that arrives while one of them
// waits for the tone before is served once that tone has started, so a shot's 2000 Hz comes
// after the tone that was asked before it: between the two for a press during the 500's wait,
// after both for one during the 750's.
TEST(ExactStepsTest, APressDuringAHitsToneWaitSoundsAfterTheToneAskedBeforeIt) {
    constexpr std::uint64_t kHitFrame = 5;
    const auto shotOnAlien = [](GameState& g) {
        g.shotsFired = 1;
        g.shotX[1] = g.alienX[1][1];
        g.shotY[1] = g.rowY[1] + 1;
    };
    Play plain;
    plain.frames = kHitFrame + 1;
    plain.hooks.at(kHitFrame, shotOnAlien);
    const RunResult first = plain.run();
    VirtualNs hitAt = 0;
    for (const Tone& t : first.tones)
        if (t.pitchHz == 500) hitAt = t.start;
    ASSERT_GT(hitAt, 0) << "no hit in frame " << kHitFrame;
    const double hitUnits = static_cast<double>(hitAt) / kDelayUnitNs;
    const double tickUnits = kTickNs / kDelayUnitNs;

    const struct {
        const char* name;
        std::vector<double> downAtUnits;
        std::vector<int> pitches;
    } cases[] = {
        {"during the 750's wait", {hitUnits + tickUnits / 2}, {500, 750, 2000}},
        // A shot fired just before the hit, and a second press while the 500 waits for it.
        {"during the 500's wait", {hitUnits - 250, hitUnits + 1000}, {2000, 500, 2000, 750}},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = kHitFrame + 1;
        play.hooks.at(kHitFrame, shotOnAlien);
        for (double at : c.downAtUnits) play.presses.push_back(pressAtUnits(at, "Down"));
        const RunResult r = play.run();
        EXPECT_EQ(pitches(r), c.pitches) << c.name;
        for (std::size_t i = 1; i < r.tones.size(); ++i)
            EXPECT_GE(r.tones[i].start, r.tones[i - 1].end) << c.name << ", tone " << i;
    }
}

// Presses of one key that are pending at once are served one per dispatch point, a wait's
// units among them, and a wait of nothing has a point before its return.
TEST(ExactStepsTest, PressesOfOneKeyAtAWaitsStartAreServedAtTheUnitsThatFollow) {
    constexpr std::uint64_t kFrame = 5;
    const struct {
        const char* name;
        float delayBase;  // 0: the level-1 wait
        std::vector<ScriptedPress> presses;
        float shipX, shipDir;
    } cases[] = {
        // The second Left at the first unit of the wait, the Right at its own moment after it:
        // 150, 149, 148, then 149, gliding right.
        {"two lefts, then a right",
         0,
         {pressAtFrame(kFrame, "Left"), pressAtFrame(kFrame, "Left")},
         149,
         2},
        // Eight points from the start of a wait of nothing to the frame's end: the wait's two,
        // the one before burnFuel, its four, and the one after it.
        {"eight lefts in a frame without a wait", -250,
         std::vector(8, pressAtFrame(kFrame, "Left")), 142, 1},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = kFrame;
        if (c.delayBase != 0) play.hooks.at(1, [&](GameState& g) { g.delayBase = c.delayBase; });
        play.presses = c.presses;
        if (c.delayBase == 0) {
            // The Right comes half way into the frame's 20 ms wait.
            Play first;
            first.frames = kFrame;
            first.run();
            const VirtualNs at = first.log.endOf(kFrame) - 10'000'000;
            play.presses.push_back(pressAtUnits(static_cast<double>(at) / kDelayUnitNs, "Right"));
        }
        play.run();
        EXPECT_EQ(play.log.after(kFrame).shipX, c.shipX) << c.name;
        EXPECT_EQ(play.log.after(kFrame).shipDir, c.shipDir) << c.name;
    }
}

// Every step has its point: in a melt pass the clock is read, a point passes, then the reseed;
// the number is drawn, a point passes, then it is taken. So three points lie between a pass's
// first draw and its second reseed (after the draw, after the assignment, after the clock).
TEST(ExactStepsTest, AMeltPassHasAPointBetweenEachOfItsSteps) {
    Play play;
    play.hooks.at(5, lastShipBombed);
    std::vector<int> pointsBetweenDraws;
    std::uint32_t lastState = 0;
    int points = 0;
    play.conditions = {watch([&] {
        const std::uint32_t state = machine().randomState;
        if (state != lastState) {
            pointsBetweenDraws.push_back(points);
            points = 0;
            lastState = state;
        }
        ++points;
    })};
    play.run();
    ASSERT_GT(pointsBetweenDraws.size(), 12u);
    // The last changes are the last pass's: ..., its first reseed, its first draw, its second
    // reseed, its second draw.
    const std::vector<int> tail(pointsBetweenDraws.end() - 3, pointsBetweenDraws.end());
    EXPECT_EQ(tail, (std::vector<int>{1, 3, 1}));
}

}  // namespace
}  // namespace kv
