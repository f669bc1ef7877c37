#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

// Counts the tones of one pitch in the whole run, which separates the shot's 2000 Hz from other
// sounds.
int countTones(const RunResult& r, int pitchHz) {
    const std::vector<int> all = pitches(r);
    return static_cast<int>(std::count(all.begin(), all.end(), pitchHz));
}

// Shots 1 to n as if fired long ago: out of the screen, where they can hit nothing.
void shotsGone(GameState& g, int n) {
    g.shotsFired = static_cast<float>(n);
    for (int i = 1; i <= n; ++i) {
        g.shotX[i] = 400;
        g.shotY[i] = -100;
    }
}

// Fired in frame 2's wait from the ship at x 150; frame 2 + j makes the shot's j-th move.
TEST(ShotsTest, AShotClimbsFor41FramesAndIsThenParkedRightOfTheScreen) {
    Play play;
    play.frames = 62;
    play.hooks.at(1, emptyField);
    play.presses = {pressAtFrame(2, "Down")};
    play.run();
    EXPECT_EQ(play.log.after(1).shotsFired, 0);
    EXPECT_EQ(play.log.after(2).shotsFired, 1);
    EXPECT_EQ(play.log.after(2).shotY[1], 140) << "not moved in the frame it was fired";
    // The height goes on falling by 3 after the shot is parked; only x shows the parking. Move 41
    // brings it to 140 - 123 = 17, and move 42 to 14, where x becomes 400.
    for (int j = 1; j <= 60; ++j) {
        const GameState& g = play.log.after(2 + j);
        EXPECT_EQ(g.shotY[1], 140 - 3 * j) << j;
        EXPECT_EQ(g.shotX[1], j <= 41 ? 150 : 400) << j;
    }

    const struct {
        std::uint64_t frames;
        std::vector<int> lit, dark;
    } pictures[] = {
        {3, {135, 136, 137}, {134, 138, 139}},  // the first move
        {43, {15, 16, 17}, {18, 19, 20}},       // the 41st: its highest place
        {44, {}, {15, 16, 17, 12, 13}},         // parked, drawn nowhere
    };
    for (const auto& p : pictures) {
        Play again;
        again.frames = p.frames;
        again.hooks.at(1, [](GameState& g) {
            emptyField(g);
            // A star in column 150 could light a pixel that is expected to be dark.
            hideStars(g);
        });
        again.presses = {pressAtFrame(2, "Down")};
        const RunResult r = again.run();
        for (int y : p.lit) EXPECT_EQ(pixelOf(r, 150, y), 3) << p.frames << " y " << y;
        for (int y : p.dark) EXPECT_EQ(pixelOf(r, 150, y), 0) << p.frames << " y " << y;
        EXPECT_EQ(pixelOf(r, 150, 14), 15) << "the frame's top line is never touched";
    }
}

TEST(ShotsTest, EachShotSoundsAndCountsDownUntilTheGunIsEmpty) {
    // Starting from 48, two presses use up the gun; from 49 the second press finds it empty and
    // neither sounds nor counts. A shot prints the number left in colour 14, so colour 3 in the
    // last case shows that nothing was printed.
    const struct {
        int firedBefore, presses;
        float firedAfter;
        const char* shotsLeft;
        int colour, tones;
    } cases[] = {
        {0, 1, 1, "SHOOTS LEFT  49 ", 14, 1},
        {48, 2, 50, "SHOOTS LEFT  0  ", 14, 2},
        {49, 2, 50, "SHOOTS LEFT  0  ", 14, 1},  // the 51st press does nothing
        {50, 1, 50, "SHOOTS LEFT  50 ", 3, 0},   // the set-up's print stays
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 4;
        play.hooks.at(2, [&](GameState& g) {
            emptyField(g);
            shotsGone(g, c.firedBefore);
        });
        // The presses go to successive frames, 2 and 3, both before the run ends at frame 4.
        for (int i = 0; i < c.presses; ++i) play.presses.push_back(pressAtFrame(2 + i, "Down"));
        const RunResult r = play.run();
        EXPECT_EQ(r.state.shotsFired, c.firedAfter) << c.firedBefore;
        EXPECT_EQ(r.screen.textAt(22, 1, 16), c.shotsLeft) << c.firedBefore;
        EXPECT_EQ(r.screen.colorAt(22, 1), c.colour) << c.firedBefore;
        EXPECT_EQ(countTones(r, 2000), c.tones) << c.firedBefore;
        for (const Tone& t : r.tones) {
            if (t.pitchHz == 2000) {
                EXPECT_EQ(t.durationTicks, 0.5);
            }
        }
        EXPECT_EQ(r.state.shotX[51], 0) << "no shot beyond the 50th";
        // Shots are numbered from 1, so the count after firing is also the index of the newest
        // shot.
        if (c.firedAfter > static_cast<float>(c.firedBefore)) {
            EXPECT_EQ(r.state.shotX[static_cast<int>(c.firedAfter)], 150) << "from the ship";
        }
    }
}

// The gun empties either before the frame counts (so this frame is the first with an empty
// gun) or in the frame's wait (so the count starts in the next frame).
TEST(ShotsTest, AnEmptyGunCostsTheShipInItsHundredAndFirstFrame) {
    // Empty from frame 3, the count reaches 100 in frame 102 and the ship is lost in 103. With the
    // last shot in frame 3's wait, counting starts in frame 4, and both come one frame later.
    const struct {
        const char* how;
        int firedAtFrame3;
        std::vector<ScriptedPress> presses;
        std::uint64_t lostIn;
    } cases[] = {
        {"empty from frame 3 on", 50, {}, 103},
        {"50th shot in frame 3's wait", 49, {pressAtFrame(3, "Down")}, 104},
    };
    for (const auto& c : cases) {
        Play play;
        // One frame beyond the loss shows that the empty-gun count does not start again.
        play.frames = c.lostIn + 1;
        play.hooks.at(3, [&](GameState& g) {
            emptyField(g);
            shotsGone(g, c.firedAtFrame3);
        });
        play.presses = c.presses;
        const RunResult last = play.run();
        const GameState& before = play.log.after(c.lostIn - 1);
        EXPECT_EQ(before.emptyGunFrames, 100) << c.how;
        EXPECT_EQ(before.shipsLeft, 2) << c.how;
        const GameState& lost = play.log.after(c.lostIn);
        EXPECT_EQ(lost.shipsLeft, 1) << c.how;
        EXPECT_EQ(lost.emptyGunFrames, 0) << c.how;
        EXPECT_EQ(lost.shotsFired, 0) << c.how;
        EXPECT_EQ(lost.shotsPerShip, 50) << c.how;
        EXPECT_EQ(last.state.emptyGunFrames, 0) << c.how << ": the gun is full again";

        // The frame went on after the respawn: its stars and ship are on the cleared screen.
        Play upTo;
        // The same scene is run again but stopped at the frame of the loss, so that its screen can
        // be examined.
        upTo.frames = c.lostIn;
        upTo.hooks.at(3, [&](GameState& g) {
            emptyField(g);
            shotsGone(g, c.firedAtFrame3);
        });
        upTo.presses = c.presses;
        const RunResult r = upTo.run();
        Pictures pictures;
        EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), 144, 140)) << c.how;
        // The stars are looked for at the positions logged after the frame before, which is where
        // the frame of the loss draws them.
        const GameState& fell = upTo.log.after(c.lostIn - 1);
        int drawn = 0;
        for (int s = 1; s <= 50; ++s) {
            const int x = static_cast<int>(fell.starX[s]);
            const int y = static_cast<int>(fell.starY[s]);
            const bool inWindow = x >= 23 && x <= 318 && y >= 15 && y <= 159;
            const bool underShip = y >= 140 && x >= 144 && x <= 156;
            if (!inWindow || underShip) continue;
            ++drawn;
            EXPECT_EQ(pixelOf(r, x, y), fell.starSpeed[s] == 1 ? 1 : 9) << c.how << " star " << s;
        }
        // Without this the loop could pass by skipping every star; more than 20 of the 50 must
        // really have been compared.
        EXPECT_GT(drawn, 20) << c.how;
    }
}

// The frame's wait is delayBase less 200 units a shot fired, nothing from below 1 on.
TEST(ShotsTest, EachShotFiredTakes200UnitsOffTheFramesWait) {
    const struct {
        float delayBase;
        int fired;
        long units;  // 0: no wait
    } cases[] = {{5000, 0, 5000}, {5000, 1, 4800}, {5000, 24, 200}, {5000, 25, 0},
                 {5000, 50, 0},   {4250, 3, 3650}, {500, 2, 100},   {-250, 0, 0}};
    for (const auto& c : cases) {
        Play play;
        play.frames = 3;
        play.hooks.at(3, [&](GameState& g) {
            emptyField(g);
            shotsGone(g, c.fired);
            g.delayBase = c.delayBase;
        });
        WaitMeter waits;
        play.conditions = {waits.watcher()};
        play.run();
        const std::vector<long> expected =
            c.units > 0 ? std::vector<long>{c.units} : std::vector<long>{};
        EXPECT_EQ(waits.in(3), expected) << c.delayBase << " less " << c.fired << " shots";
        EXPECT_EQ(waits.in(2), (std::vector<long>{5000})) << "frame 2 as it was";
    }
}

// A demo's frame press is served once the frame's wait has begun, its length already set: the
// shot it fires shortens the next frame's wait, not its own.
TEST(ShotsTest, AShotFiredByAFramePressShortensTheNextFramesWait) {
    Play play;
    play.frames = 3;
    play.presses = {pressAtFrame(2, "Down")};
    play.hooks.at(2, emptyField);
    WaitMeter waits;
    play.conditions = {waits.watcher()};
    play.run();
    EXPECT_EQ(play.log.after(1).shotsFired, 0);
    EXPECT_EQ(play.log.after(2).shotsFired, 1);
    EXPECT_EQ(waits.in(2), (std::vector<long>{5000}));
    EXPECT_EQ(waits.in(3), (std::vector<long>{4800}));
}

}  // namespace
}  // namespace kv
