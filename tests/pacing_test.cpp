/*
 * Measures how long parts of the game last on the virtual clock and holds most of them to a range.
 * One function plays a series of scripted runs, each set up to isolate one duration, and returns
 * the results in nanoseconds; the single test prints them and then checks the limits.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "play_fixture.h"

namespace kv {
namespace {

constexpr double kMs = 1e6;  // virtual nanoseconds

struct Pace {
    double titlePass, frame, frameNoWait, frame25Shots, frameLevel8;
    double cycle, melt, bonusCount, levelComplete;
};

Pace measure() {
    Pace p{};
    {
        // The title's passes after the first, timed by watching titleX move.
        std::vector<VirtualNs> moves;
        float lastX = 0;
        PlayScript script({}, {{[&] {
                                    if (game.titleX != lastX) {
                                        lastX = game.titleX;
                                        moves.push_back(machine().now);
                                    }
                                    // The condition doubles as the probe: it notes each change of
                                    // titleX, and gives F1 once 103 moments are held, so that
                                    // index 102 exists below.
                                    return moves.size() > 102;
                                },
                                "F1"}});
        ScriptedRun run;
        run.dataDir = KV_DATA_DIR;
        run.inputs = &script;
        runScripted(run);
        // Moves 2 to 102 span 100 passes, hence the division.
        p.titlePass = static_cast<double>(moves[102] - moves[2]) / 100;
    }
    {
        Play play;
        play.frames = 60;
        play.run();
        // From the end of frame 40 to the end of frame 50 is ten frames, well past the start of
        // play.
        p.frame = static_cast<double>(play.log.endOf(50) - play.log.endOf(40)) / 10;
    }
    {
        Play play;
        play.frames = 60;
        // Shots are numbered from 1, so slot 0 stays untouched.
        play.hooks.at(1, [](GameState& g) {
            g.shotsFired = 25;
            for (int i = 1; i <= 25; ++i) g.shotX[i] = 400;
        });
        play.run();
        p.frame25Shots = static_cast<double>(play.log.endOf(50) - play.log.endOf(40)) / 10;
    }
    {
        Play play;
        play.frames = 60;
        play.hooks.at(1, [](GameState& g) { g.delayBase = -250; });
        play.run();
        p.frameLevel8 = static_cast<double>(play.log.endOf(50) - play.log.endOf(40)) / 10;
    }
    {
        Play play;
        play.frames = 20;
        play.hooks.at(5, [](GameState& g) {
            lastAlienShot(g);
            g.fuel = 2000;
        });
        const RunResult r = play.run();
        VirtualNs first = 0, last = 0;
        for (const Tone& t : r.tones) {
            // Picks out the bonus count's tones by their exact duration. A first of 0 means none
            // found yet; if none turn up, the result is 0 and fails the lower limit.
            if (t.durationTicks != 0.05) continue;
            if (first == 0) first = t.start;
            last = t.end;
        }
        p.bonusCount = static_cast<double>(last - first);
        p.levelComplete = static_cast<double>(play.log.endOf(5) - play.log.endOf(4));
    }
    {
        // Both runs lose the last ship at frame 5, but one gets Escape as soon as gameOverColor
        // rises above 0. The extra time of the undisturbed run is taken as the melt.
        Play all, escaped;
        all.hooks.at(5, lastShipBombed);
        escaped.hooks.at(5, lastShipBombed);
        escaped.conditions = {{[] { return game.gameOverColor > 0; }, "Escape"}};
        const RunResult a = all.run();
        const RunResult e = escaped.run();
        VirtualNs start = 0;
        // Later matches overwrite earlier ones, so the last 100 Hz tone counts.
        for (const Tone& t : e.tones)
            // The cycle begins as the 100 Hz tone starts: a tone starts and the game goes on.
            if (t.pitchHz == 100) start = t.start;
        p.cycle = static_cast<double>(e.now - start);
        p.melt = static_cast<double>(a.now - e.now);
    }
    return p;
}

// The pace the game is built to, in virtual time, whatever the host.
TEST(PacingTest, FramesTitleAndSequencesKeepTheirPace) {
    const Pace p = measure();
    std::printf(
        "title pass %.2f ms; level-1 frame %.2f ms; frame without wait %.2f ms (level 8),"
        " %.2f ms (25 shots); GAME OVER cycle %.2f s; melt %.2f s; fuel bonus count"
        " %.2f s, whole completion %.2f s\n",
        p.titlePass / kMs, p.frame / kMs, p.frameLevel8 / kMs, p.frame25Shots / kMs, p.cycle / 1e9,
        p.melt / 1e9, p.bonusCount / 1e9, p.levelComplete / 1e9);
    EXPECT_GE(p.titlePass, 4 * kMs);
    EXPECT_LE(p.titlePass, 8 * kMs);
    EXPECT_GE(p.frame, 28 * kMs);
    EXPECT_LE(p.frame, 36 * kMs);
    // Both set-ups should leave the frame without its wait, so they share one range, which lies
    // wholly below the 28 ms floor of an ordinary frame.
    for (double frame : {p.frameLevel8, p.frame25Shots}) {
        EXPECT_GE(frame, 8 * kMs);
        EXPECT_LE(frame, 16 * kMs);
    }
    EXPECT_GE(p.cycle, 2e9);
    EXPECT_LE(p.cycle, 4e9);
    EXPECT_GE(p.melt, 3e9);
    EXPECT_LE(p.melt, 6e9);
    EXPECT_GE(p.bonusCount, 5e9);
    EXPECT_LE(p.bonusCount, 12e9);
}

}  // namespace
}  // namespace kv
