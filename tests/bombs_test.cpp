#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

// In the first frame every bomb chooses: the random numbers after the star field's 150 give
// the columns 4, 5 and 2 (worked out from the generator's definition), under the aliens as
// they stand after the frame's drift.
TEST(BombsTest, TheFirstFrameShowsThreeBombsUnderRandomAliens) {
    Play play;
    play.frames = 1;
    const RunResult r = play.run();
    const float x[] = {0, 121, 166, 61};
    const float y[] = {0, 22, 32, 42};
    Pictures pictures;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(r.state.bombX[i], x[i]) << i;
        EXPECT_EQ(r.state.bombY[i], y[i]) << i;
        EXPECT_TRUE(
            imageAt(r, imageOf(sprites.BULLET), static_cast<int>(x[i]), static_cast<int>(y[i])))
            << i;
    }
}

TEST(BombsTest, ABombHitsOnlyInsideTheShipsBox) {
    const struct {
        float dx, y;
        bool hit;
    } cases[] = {
        {0, 142, true},  {0, 144, true},   {0, 146, true}, {0, 148, true},
        {0, 140, false}, {0, 150, false},  {5, 146, true}, {-5, 146, true},
        {6, 146, false}, {-6, 146, false}, {5, 142, true}, {-5, 148, true},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 2;
        play.hooks.at(2, [&](GameState& g) {
            g.bombX[1] = g.shipX + c.dx;
            g.bombY[1] = c.y - 2;  // falls by 2 before the test
        });
        play.run();
        const GameState& g = play.log.after(2);
        EXPECT_EQ(g.shipsLeft, c.hit ? 1 : 2) << c.dx << "," << c.y;
        EXPECT_EQ(g.bombX[1], 150 + c.dx) << c.dx << "," << c.y;
        EXPECT_EQ(g.bombY[1], c.hit ? 20 : c.y) << c.dx << "," << c.y;
    }
}

// A bomb inside the ship's picture but outside its box for bombs passes behind the ship: the
// ship is drawn after the bombs, every frame.
TEST(BombsTest, ABombOverTheShipsPictureThatDoesNotHitIsDrawnBehindIt) {
    const struct { float dx, y; } cases[] = {{0, 150}, {0, 140}, {-6, 146}};
    for (const auto& c : cases) {
        Play play;
        play.frames = 2;
        play.hooks.at(2, [&](GameState& g) {
            emptyField(g);
            hideStars(g);
            g.bombX[1] = g.shipX + c.dx;
            g.bombY[1] = c.y - 2;
        });
        const RunResult r = play.run();
        EXPECT_EQ(r.state.shipsLeft, 2) << c.dx << "," << c.y;
        EXPECT_EQ(r.state.bombY[1], c.y) << c.dx << "," << c.y;
        Pictures pictures;
        EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), 144, 140)) << c.dx << "," << c.y;
    }
}

// A bomb is drawn before it is tested against the ship: once the loss has cleared the screen,
// its new place at the top stays empty for the rest of the frame. After a ship lost to an
// empty gun, whose new screen leaves colour 2 set, the bombs' old tops are erased in black.
TEST(BombsTest, AfterALossInTheFrameTheBombsLeaveNothingAtTheTop) {
    const struct {
        const char* how;
        std::function<void(GameState&)> set;
    } cases[] = {
        {"a bomb hits", [](GameState& g) { bombOnShip(g); }},
        {"the gun is empty",
         [](GameState& g) {
             g.shotsFired = g.shotsPerShip;
             g.emptyGunFrames = 100;
         }},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 2;
        play.hooks.at(2, [&](GameState& g) {
            hideStars(g);
            c.set(g);
        });
        const RunResult r = play.run();
        const GameState& g = r.state;
        EXPECT_EQ(g.shipsLeft, 1) << c.how;
        for (int i = 1; i <= 3; ++i) {
            const int x = static_cast<int>(g.bombX[i]);
            if (g.bombY[i] == 20) {
                EXPECT_TRUE(blackBox(r, x, 20, 3, 8)) << c.how << " bomb " << i;
            } else {
                EXPECT_TRUE(blackBox(r, x, static_cast<int>(g.bombY[i]) - 2, 1, 2))
                    << c.how << " bomb " << i;
            }
        }
    }
}

// Dropped under the ship at y 100, the bomb reaches it at 142 in its 21st frame; after the
// respawn it falls again from the top at the same x, and the bombs after it go on from their
// starting heights in the same frame.
TEST(BombsTest, ABombReachesTheShipAndFallsAgainFromTheTop) {
    Play play;
    play.frames = 30;
    play.hooks.at(2, [](GameState& g) {
        g.bombX[1] = g.shipX;
        g.bombY[1] = 100;
    });
    play.run();
    for (std::uint64_t n = 2; n <= 21; ++n) {
        EXPECT_EQ(play.log.after(n).bombY[1], 102 + 2 * (n - 2)) << n;
        EXPECT_EQ(play.log.after(n).bombX[1], 150) << n;
    }
    EXPECT_EQ(play.log.after(21).shipsLeft, 2);
    const GameState& hit = play.log.after(22);
    EXPECT_EQ(hit.shipsLeft, 1);
    EXPECT_EQ(hit.bombX[1], 150);
    EXPECT_EQ(hit.bombY[1], 20);
    EXPECT_EQ(hit.bombY[2], 32);
    EXPECT_EQ(hit.bombY[3], 42);
    EXPECT_EQ(play.log.after(23).bombY[1], 22);
    EXPECT_EQ(play.log.after(30).shipsLeft, 1) << "it does not hit again at once";
}

TEST(BombsTest, ABombLeavingTheBottomIsWipedAndChoosesAgain) {
    Play play;
    play.frames = 2;
    play.hooks.at(2, [](GameState& g) {
        hideStars(g);
        g.bombX[1] = 200;
        g.bombY[1] = 150;  // 152 after the fall: drawn once, then wiped
        // Drawn before the bombs, just inside and just outside the wiped box.
        for (int s : {1, 2}) g.starY[s] = 152, g.starSpeed[s] = 2;
        g.starX[1] = 206;
        g.starX[2] = 193;
    });
    const RunResult r = play.run();
    EXPECT_EQ(r.state.bombX[1], -50);
    EXPECT_EQ(r.state.bombY[1], 20);
    EXPECT_TRUE(blackBox(r, 194, 149, 13, 11));
    EXPECT_EQ(pixelOf(r, 193, 152), 9);
    EXPECT_EQ(pixelOf(r, 200, 160), 15) << "the frame's bottom line stays";

    Play next;
    next.frames = 3;
    next.hooks.at(2, [](GameState& g) {
        g.bombX[1] = 200;
        g.bombY[1] = 150;
    });
    next.run();
    const GameState& g = next.log.after(3);
    EXPECT_EQ(g.bombY[1], 22);
    bool underAnAlien = false;
    for (int c = 1; c <= 9; ++c) underAnAlien |= g.bombX[1] == g.alienX[1][c];
    EXPECT_TRUE(underAnAlien) << g.bombX[1];
}

// The line that erases a bomb's old top runs from its old height 3 pixels down, over whatever
// the frame drew there before it: a star just above its old top stays, one on it goes.
TEST(BombsTest, TheEraseLineTakesOutAStarOnTheBombsOldTop) {
    Play play;
    play.frames = 2;
    play.hooks.at(2, [](GameState& g) {
        emptyField(g);
        hideStars(g);
        g.bombX[1] = 200;
        g.bombY[1] = 48;  // erased from 48 to 51, drawn from 50 down
        for (int s : {1, 2}) g.starX[s] = 200, g.starSpeed[s] = 2;
        g.starY[1] = 49;
        g.starY[2] = 46;
    });
    const RunResult r = play.run();
    EXPECT_EQ(pixelOf(r, 200, 49), 0);
    EXPECT_EQ(pixelOf(r, 200, 46), 9);
}

TEST(BombsTest, AFallingBombLeavesNoTrail) {
    Play play;
    play.frames = 12;
    play.hooks.at(2, [](GameState& g) {
        emptyField(g);
        hideStars(g);
        g.bombX[1] = 200;
        g.bombY[1] = 48;
    });
    const RunResult r = play.run();
    EXPECT_EQ(r.state.bombY[1], 70);
    Pictures pictures;
    EXPECT_TRUE(imageAt(r, imageOf(sprites.BULLET), 200, 70));
    EXPECT_TRUE(blackBox(r, 199, 40, 5, 30));
}

// With every alien of row 1 destroyed, bomb 1 chooses a parked alien every frame: it is never
// drawn, while its height goes on falling and starting again at 20.
TEST(BombsTest, ARowWithoutAliensKeepsItsBombInactive) {
    Play play;
    play.frames = 70;
    play.hooks.at(2, [](GameState& g) {
        for (int c = 1; c <= 9; ++c) g.alienX[1][c] = -50;
        g.bombX[1] = -50;
    });
    play.run();
    for (std::uint64_t n = 2; n <= 70; ++n) {
        const GameState& g = play.log.after(n);
        EXPECT_LT(g.bombX[1], 0) << n;
        EXPECT_EQ(g.bombY[1], n <= 65 ? 20 + 2 * n : 20 + 2 * (n - 66)) << n;
    }
}

}  // namespace
}  // namespace kv
