/*
 * Stages the loss of a ship to a bomb in frame 10 and checks the respawn that follows. lostToABomb
 * prepares a Play whose hook rewrites the game state in that frame; the tests then add a frame
 * limit, or conditions that watch the run or press a key at a chosen moment, call run, and read
 * the logged states and the final screen. Hooks and conditions have to be in place before run, and
 * locals captured by reference have to outlive it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

constexpr std::uint64_t kLossFrame = 10;

// A bomb reaches the ship in frame 10, with some aliens destroyed and shots in flight before.
Play lostToABomb(float shipsLeft) {
    Play play;
    // shipsLeft is captured by value because the hook runs after this function has returned.
    play.hooks.at(kLossFrame, [shipsLeft](GameState& g) {
        g.shipsLeft = shipsLeft;
        // An alien at -50 stands for a destroyed one, so kills is set to 2 to match the two moved
        // here; shotsFired likewise matches the three shots placed at x 120, 140 and 160.
        g.alienX[2][4] = -50;
        g.alienX[3][9] = -50;
        g.kills = 2;
        g.shotsFired = 3;
        for (int i = 1; i <= 3; ++i) {
            g.shotX[i] = 100 + 20 * i;
            g.shotY[i] = 100;
        }
        g.shipX = 200;
        g.shipDir = 1;
        g.emptyGunFrames = 7;  // counted from an empty gun before: counted afresh after
        bombOnShip(g);
    });
    return play;
}

TEST(ShipLossTest, ALossWithAReserveRefillsAndRedrawsAndPlayGoesOn) {
    for (float reserves : {2.0f, 1.0f}) {
        Play play = lostToABomb(reserves);
        play.frames = kLossFrame + 1;
        WaitMeter waits;
        KeyStates keys;
        play.conditions = {waits.watcher(), keys.watcher()};
        const RunResult r = play.run();
        // Keys off, two falling tones, GET READY's pause, the keys on, the frame's wait.
        EXPECT_EQ(keys.from("on:QRD", 8),
                  (std::vector<std::string>{"on:QRD", "on:QD", "on:Q", "tone", "tone", "on:QL",
                                            "on:QLR", "on:QLRD"}));
        ASSERT_EQ(r.tones.size(), 2u);
        EXPECT_EQ(r.tones[0].pitchHz, 250);
        EXPECT_EQ(r.tones[0].durationTicks, 3);
        EXPECT_EQ(r.tones[1].pitchHz, 100);
        EXPECT_EQ(r.tones[1].durationTicks, 5);
        EXPECT_TRUE(waitsInOrder(waits.in(kLossFrame), {500000, 5000}))
            << testing::PrintToString(waits.in(kLossFrame));
        // This state predates the hook, so values the hook sets, such as kills and shipX, are
        // compared with the hook's own numbers instead.
        const GameState& before = play.log.after(kLossFrame - 1);
        const GameState& g = play.log.after(kLossFrame);
        EXPECT_EQ(g.shipsLeft, reserves - 1);
        EXPECT_EQ(g.shotsPerShip, 50);
        EXPECT_EQ(g.shotsFired, 0) << "the shots in flight are gone";
        EXPECT_EQ(g.fuel, 1999) << "a full tank, and this frame's unit burnt";
        EXPECT_EQ(g.emptyGunFrames, 0);
        // The bomb that hit falls again from its starting height at its x; the others fell
        // on from theirs in the same frame.
        EXPECT_EQ(g.bombX[1], 200);
        EXPECT_EQ(g.bombY[1], 20);
        EXPECT_EQ(g.bombY[2], 32);
        EXPECT_EQ(g.bombY[3], 42);
        // The rows return to 20, 30 and 40, but prevRowY keeps the heights reached before the
        // reset, one pixel below those of frame 9.
        for (int row = 1; row <= 3; ++row) {
            EXPECT_EQ(g.rowY[row], 10 + 10 * row);
            EXPECT_EQ(g.prevRowY[row], before.rowY[row] + 1) << "the heights when it began";
        }
        EXPECT_EQ(g.alienX[2][4], -50 + 1) << "destroyed aliens stay destroyed";
        EXPECT_EQ(g.alienX[3][9], -50 + 1);
        EXPECT_EQ(g.alienX[1][1], before.alienX[1][1] + 1) << "the rest keep their places";
        EXPECT_EQ(g.kills, 2);
        EXPECT_EQ(g.driftFrames, before.driftFrames + 1) << "the drift keeps its phase";
        EXPECT_EQ(g.shipDir, 1) << "a gliding ship glides on";
        // With shipDir 1 the ship glides left, one pixel a frame: 200 becomes 199.
        EXPECT_EQ(g.shipX, 200 - 1);
        EXPECT_EQ(g.score, before.score);
        EXPECT_EQ(g.level, 1);

        // The next frame's update finds the rows back at the top with the same aliens missing.
        const GameState& next = play.log.after(kLossFrame + 1);
        EXPECT_EQ(next.rowY[1], 21);
        EXPECT_EQ(next.bombY[1], 22);

        EXPECT_EQ(r.screen.textAt(22, 1, 16), "SHOOTS LEFT  50 ");
        EXPECT_EQ(r.screen.textAt(22, 20, 11), "SHIPS LEFT ");
        EXPECT_EQ(r.screen.colorAt(22, 20), 2);
        EXPECT_EQ(r.screen.textAt(11, 16, 6), std::string(6, ' ')) << "GET READY erased";
        Pictures pictures;
        // Starting from 2 reserves, one is left and its icon stands at x 250; starting from 1,
        // none is left and the icon is absent.
        EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), 250, 166) == (reserves == 2));
        EXPECT_FALSE(imageAt(r, imageOf(sprites.VEXSHIP), 270, 166));
        for (int y = 61; y <= 160; ++y) ASSERT_EQ(pixelOf(r, 8, y), 2) << "a full gauge, " << y;
    }
}

TEST(ShipLossTest, GetReadyShowsTheRedrawnPanelAndF1EndsTheProgramDuringIt) {
    Play play = lostToABomb(2);
    // Deep in the pause: far past the gauge's and the panel's dispatch points.
    long pointsSinceLoss = 0;
    // The && counts points only once the loss has taken shipsLeft from 2 to 1, and the == makes
    // the condition true at a single point.
    play.conditions = {{[&] { return game.shipsLeft == 1 && ++pointsSinceLoss == 100000; }, "F1"}};
    const RunResult r = play.run();
    EXPECT_EQ(r.frames, kLossFrame);
    EXPECT_EQ(r.screen.textAt(11, 17, 9), "GET READY");
    EXPECT_EQ(r.screen.colorAt(11, 17), 9);
    EXPECT_EQ(pixelOf(r, 170, 14), 7) << "the frame in colour 7";
    EXPECT_EQ(pixelOf(r, 319, 100), 7);
    EXPECT_EQ(r.screen.colorAt(1, 1), 7) << "the score in colour 7";
    EXPECT_EQ(r.screen.textAt(1, 20, 9), "LEVEL  1 ");
    EXPECT_EQ(r.screen.colorAt(1, 20), 9);
    EXPECT_EQ(r.screen.textAt(22, 1, 16), "SHOOTS LEFT  50 ");
    EXPECT_EQ(r.screen.colorAt(22, 1), 9);
    EXPECT_EQ(r.screen.colorAt(4, 2), 9) << "the fuel label";
    EXPECT_EQ(r.screen.textAt(22, 20, 11), std::string(11, ' ')) << "the icons come after";
    EXPECT_EQ(pixelOf(r, 200, 145), 0) << "neither ship nor aliens are drawn";
}

TEST(ShipLossTest, TheKeysAreOffDuringTheRespawnAndOnAfterIt) {
    Play play = lostToABomb(2);
    long points = 0;
    play.conditions = {{[&] { return game.shipsLeft == 1 && ++points == 50000; }, "Down"},
                       {[] { return game.fuel == 1990; }, "Down"}};
    play.frames = kLossFrame + 12;
    play.run();
    EXPECT_EQ(play.log.after(kLossFrame).shotsFired, 0) << "Down during GET READY";
    EXPECT_EQ(play.log.after(kLossFrame + 12).shotsFired, 1) << "Down afterwards";
}

// The keys go off only after the tank, the shot count and the screen are reset: a shot fired
// between those steps counts only once the count is reset.
TEST(ShipLossTest, AShotBeforeTheKeysGoOffCountsOnlyAfterTheCountIsReset) {
    // This pixel belongs to the drawn panel, so its turning 0 after the loss marks the clearing of
    // the screen.
    const auto framed = [] { return machine().pixel(19, 14) != 0; };
    // In the first case the shot is added to the old count, which the reset then wipes: 0 fired,
    // 50 left. In the other two the count is already 0, so the shot makes it 1 and leaves 49.
    const struct {
        const char* when;
        std::function<bool()> at;
        float shotsFired;
        const char* shotsLeft;
    } cases[] = {
        {"after the tank is refilled", [] { return game.fuel == 2000; }, 0, "SHOOTS LEFT  50 "},
        {"after the count is reset", [&] { return game.shotsFired == 0 || !framed(); }, 1,
         "SHOOTS LEFT  49 "},
        {"after the screen is cleared", [&] { return !framed(); }, 1, "SHOOTS LEFT  49 "},
    };
    for (const auto& c : cases) {
        Play play = lostToABomb(2);
        play.frames = kLossFrame;
        // c.at() is asked only once the loss has brought shipsLeft to 1, so an earlier match in
        // the run cannot press the key.
        play.conditions = {{[&] { return game.shipsLeft == 1 && c.at(); }, "Down"}};
        const RunResult r = play.run();
        EXPECT_EQ(play.log.after(kLossFrame).shotsFired, c.shotsFired) << c.when;
        EXPECT_EQ(r.screen.textAt(22, 1, 16), c.shotsLeft) << c.when;
    }
}

TEST(ShipLossTest, TheLastAlienDestroyedAfterARespawnCompletesTheWave) {
    Play play = lostToABomb(2);
    // This hook joins the one already set for frame 10. The kills made before the loss still
    // count, so the last alien completes the wave and the level is 2 after this same frame.
    play.hooks.at(kLossFrame + 2, [](GameState& g) {
        EXPECT_EQ(g.kills, 2);
        lastAlienShot(g);
    });
    play.frames = kLossFrame + 2;
    play.run();
    EXPECT_EQ(play.log.after(kLossFrame + 2).level, 2);
    EXPECT_EQ(play.log.after(kLossFrame + 2).shipsLeft, 1);
}

}  // namespace
}  // namespace kv
