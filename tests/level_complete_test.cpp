#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

constexpr std::uint64_t kClearingFrame = 5;
constexpr VirtualNs kMillisecondNs = 1000000;

// The wave is cleared in frame 5 with `fuel` units left in the tank at that moment.
Play clearedWith(float fuel) {
    Play play;
    play.hooks.at(kClearingFrame, [fuel](GameState& g) {
        lastAlienShot(g);
        g.fuel = fuel;
        g.shipDir = 2;  // gliding right
    });
    return play;
}

std::vector<int> bonusPitches(const RunResult& r) {
    std::vector<int> pitches;
    for (const Tone& t : r.tones)
        if (t.durationTicks == 0.05) pitches.push_back(t.pitchHz);
    return pitches;
}

TEST(LevelCompleteTest, TheFuelLeftIsCountedIntoTheScoreWithFallingTones) {
    Play play = clearedWith(1500);
    play.frames = kClearingFrame;
    const RunResult r = play.run();
    const GameState& g = play.log.after(kClearingFrame);
    EXPECT_EQ(g.score, 100 + 1500);
    const std::vector<int> pitches = bonusPitches(r);
    ASSERT_EQ(pitches.size(), 1500u);
    EXPECT_EQ(pitches.front(), 2249);
    EXPECT_EQ(pitches.back(), 750);
    for (std::size_t i = 1; i < pitches.size(); ++i) ASSERT_EQ(pitches[i], pitches[i - 1] - 1);

    // The tones around it, each of one tick: the hit, the fanfare, the countdown, the closing
    // three.
    std::vector<std::pair<int, double>> others;
    for (const Tone& t : r.tones)
        if (t.durationTicks != 0.05) others.push_back({t.pitchHz, t.durationTicks});
    EXPECT_EQ(
        others,
        (std::vector<std::pair<int, double>>{
            {500, 1}, {750, 1}, {2000, 1}, {1000, 1}, {1500, 1}, {1000, 1}, {1500, 1}, {1250, 1}}));
}

// The pauses: 200000 units, 500000 after "FUEL BONUS", 500 a unit of fuel counted; then the
// frame's own wait at the new level. The keys are off from before the first pause to the end.
TEST(LevelCompleteTest, ItsPausesAndTheKeysOffAroundThem) {
    Play play = clearedWith(10);
    play.frames = kClearingFrame;
    WaitMeter waits;
    KeyStates keys;
    std::vector<int> rowsMidWait;  // the cursor halfway through each long pause
    play.conditions = {waits.watcher(), keys.watcher(), watch([&] {
                           if (inFrame(kClearingFrame) && waits.runs.back().second == 100000)
                               rowsMidWait.push_back(machine().cursorRow);
                       })};
    const RunResult r = play.run();
    // The first pause follows the hit's score print; the second "FUEL BONUS" (row 6).
    EXPECT_EQ(rowsMidWait, (std::vector<int>{2, 7}));
    VirtualNs hitEnds = 0, fanfare = 0;
    for (const Tone& t : r.tones) {
        if (t.pitchHz == 750 && hitEnds == 0) hitEnds = t.start;
        if (t.pitchHz == 2000 && fanfare == 0) fanfare = t.start;
    }
    EXPECT_GT(fanfare - hitEnds, 200000 * kDelayUnitNs) << "the fanfare after the pause";
    std::vector<long> want{200000, 500000};
    want.insert(want.end(), 10, 500);
    want.push_back(5000 - 750);
    EXPECT_TRUE(waitsInOrder(waits.in(kClearingFrame), want))
        << testing::PrintToString(waits.in(kClearingFrame));
    const std::vector<long> all = waits.in(kClearingFrame);
    EXPECT_EQ(std::count(all.begin(), all.end(), 500), 10);
    // Each unit's tone starts before its pause, and the pause ends before the next tone.
    std::vector<VirtualNs> pauses, tones;
    for (std::size_t i = 0; i < waits.runs.size(); ++i)
        if (waits.runs[i].second == 500) pauses.push_back(waits.startedAt[i]);
    for (const Tone& t : r.tones)
        if (t.durationTicks == 0.05) tones.push_back(t.start);
    ASSERT_EQ(tones.size(), 10u);
    ASSERT_EQ(pauses.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_LE(tones[i], pauses[i]) << i;
        if (i + 1 < 10) {
            EXPECT_LT(pauses[i], tones[i + 1]) << i;
        }
    }

    std::vector<std::string> want2{"on:QRD", "on:QD", "on:Q"};
    want2.insert(want2.end(), 3 + 10 + 3, "tone");
    want2.insert(want2.end(), {"on:QL", "on:QLR", "on:QLRD"});
    EXPECT_EQ(keys.from("on:QRD", want2.size()), want2);
}

TEST(LevelCompleteTest, WithAnEmptyTankNoPointsAreAddedAndTheClosingTonesFollowAtOnce) {
    Play play = clearedWith(0);
    play.frames = kClearingFrame;
    const RunResult r = play.run();
    EXPECT_EQ(play.log.after(kClearingFrame).score, 100);
    EXPECT_TRUE(bonusPitches(r).empty());
    // The closing 1000 Hz tone comes the 500000 units of the pause after the fanfare's last
    // tone began (a tone starts and the game goes on).
    VirtualNs fanfareLast = 0, closingStart = 0;
    for (std::size_t i = 0; i + 1 < r.tones.size(); ++i) {
        if (r.tones[i].pitchHz == 1500 && r.tones[i + 1].pitchHz == 1000 && fanfareLast == 0) {
            fanfareLast = r.tones[i].start;
            closingStart = r.tones[i + 1].start;
        }
    }
    EXPECT_GT(closingStart - fanfareLast, 500000 * kDelayUnitNs);
    EXPECT_LT(closingStart - fanfareLast, 500000 * kDelayUnitNs + 2 * kMillisecondNs);
}

TEST(LevelCompleteTest, TheNextWaveStartsFasterFromTheStartingLayout) {
    Play play = clearedWith(300);
    play.hooks.at(kClearingFrame, [](GameState& g) {
        g.shipsLeft = 1;
        g.shipX = 200;
        g.bombX[2] = 120;
        g.emptyGunFrames = 7;
        g.driftDx = -1;
    });
    play.frames = kClearingFrame + 30;
    int flashes = 0;  // passes of the border flash, each starting with colour 1
    bool inColour1 = false;
    play.conditions = {watch([&] {
        const bool now = inFrame(kClearingFrame) && machine().color == 1;
        if (now && !inColour1) ++flashes;
        inColour1 = now;
    })};
    const RunResult r = play.run();
    EXPECT_EQ(flashes, 50);
    const GameState& g = play.log.after(kClearingFrame);
    EXPECT_EQ(g.level, 2);
    EXPECT_EQ(g.delayBase, 4250);
    EXPECT_EQ(g.kills, 0);
    EXPECT_EQ(g.shotsFired, 0) << "the shot in flight is gone";
    EXPECT_EQ(g.emptyGunFrames, 0);
    EXPECT_EQ(g.driftDx, 1);
    EXPECT_EQ(g.driftFrames, 1) << "counted right after the return";
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(g.rowY[row], 10 + 10 * row);
    for (int c = 1; c <= 9; ++c) {
        EXPECT_EQ(g.alienX[1][c], 30 * c);
        EXPECT_EQ(g.alienX[2][c], 30 * c + 15);
        EXPECT_EQ(g.alienX[3][c], 30 * c);
    }
    // Bombs from their starting heights (and their fall in this frame) at the x they had.
    EXPECT_EQ(g.bombX[2], 120);
    EXPECT_EQ(g.bombY[2], 32);
    EXPECT_EQ(g.fuel, 1999) << "a full tank, and this frame's unit burnt";
    EXPECT_EQ(g.shipsLeft, 1);
    EXPECT_EQ(g.shipX, 201) << "the glide goes on";
    EXPECT_EQ(g.shipDir, 2);

    // The first drift of the new wave lasts 24 frames.
    EXPECT_EQ(play.log.after(kClearingFrame + 23).driftDx, 1);
    EXPECT_EQ(play.log.after(kClearingFrame + 24).driftDx, -1);
    EXPECT_EQ(play.log.after(kClearingFrame + 24).alienX[1][1], 30 + 24);

    // The frame stays in colour 15, the colour of the flash's last pass; the panel is green.
    EXPECT_EQ(pixelOf(r, 170, 14), 15);
    EXPECT_EQ(pixelOf(r, 19, 100), 15);
    EXPECT_EQ(r.screen.textAt(1, 20, 9), "LEVEL  2 ");
    EXPECT_EQ(r.screen.colorAt(1, 20), 2);
    EXPECT_EQ(r.screen.textAt(22, 20, 11), "SHIPS LEFT ");
    EXPECT_EQ(r.screen.colorAt(22, 20), 2);
    EXPECT_EQ(r.screen.textAt(22, 1, 16), "SHOOTS LEFT  50 ");
    EXPECT_EQ(r.screen.colorAt(4, 2), 9) << "the fuel label";
    for (int y = 70; y <= 160; ++y) {
        EXPECT_EQ(pixelOf(r, 2, y), 2) << "the gauge drawn full again, row " << y;
        EXPECT_EQ(pixelOf(r, 15, y), 2) << "the gauge drawn full again, row " << y;
    }
    Pictures pictures;
    EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), 250, 166)) << "one reserve, one icon";
    EXPECT_FALSE(imageAt(r, imageOf(sprites.VEXSHIP), 270, 166));
}

TEST(LevelCompleteTest, WithTwoReservesBothIconsAreDrawnAgain) {
    Play play = clearedWith(0);
    play.frames = kClearingFrame;
    const RunResult r = play.run();
    EXPECT_EQ(r.state.shipsLeft, 2);
    Pictures pictures;
    EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), 250, 166));
    EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), 270, 166));
    EXPECT_TRUE(blackBox(r, 290, 166, 13, 10));
}

TEST(LevelCompleteTest, TheCountShowsOnScreenAndF1EndsTheProgramDuringIt) {
    Play play = clearedWith(1500);
    play.conditions = {{[] { return game.fuel == 690 && game.kills == 27; }, "F1"}};
    const RunResult r = play.run();
    EXPECT_EQ(r.frames, kClearingFrame);
    EXPECT_EQ(r.state.fuel, 690);
    EXPECT_EQ(r.screen.textAt(6, 10, 10), "FUEL BONUS");
    EXPECT_EQ(r.screen.colorAt(6, 10), 15);
    EXPECT_EQ(r.screen.textAt(6, 20, 5), " 691 ") << "printed as the unit before was counted";
    EXPECT_EQ(r.screen.colorAt(6, 21), 15);
    EXPECT_EQ(r.screen.textAt(1, 1, 11), "SCORE  909 ");
    EXPECT_EQ(r.screen.colorAt(1, 1), 15);
    // The gauge: rows down to (2000 - 691) / 20 + 60 = 125.45 erased, the rest still green
    // (line 1310 would be row 126).
    EXPECT_EQ(pixelOf(r, 8, 125), 0);
    EXPECT_EQ(pixelOf(r, 8, 126), 2);
}

TEST(LevelCompleteTest, LeftRightAndDownDoNothingWhileItRuns) {
    Play play = clearedWith(200);
    play.hooks.at(kClearingFrame, [](GameState& g) { g.shipDir = 0; });
    play.conditions = {{[] { return game.kills == 27 && game.fuel == 100; }, "Right"},
                       {[] { return game.kills == 27 && game.fuel == 99; }, "Down"}};
    play.frames = kClearingFrame;
    play.run();
    const GameState& g = play.log.after(kClearingFrame);
    EXPECT_EQ(g.shipDir, 0);
    EXPECT_EQ(g.shotsFired, 0);
    EXPECT_EQ(g.shipX, 150);
}

}  // namespace
}  // namespace kv
