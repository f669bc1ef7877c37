#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

TEST(ShipTest, TheShipStaysStillUntilTheFirstArrowKey) {
    Play play;
    play.frames = 30;
    const RunResult r = play.run();
    for (std::uint64_t n = 1; n <= 30; ++n) {
        EXPECT_EQ(play.log.after(n).shipX, 150) << n;
        EXPECT_EQ(play.log.after(n).shipDir, 0) << n;
    }
    Pictures pictures;
    EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), 144, 140));
}

TEST(ShipTest, EachPressMovesOnePixelOnTopOfTheGlide) {
    const struct {
        const char* name;
        std::vector<ScriptedPress> presses;
        float x, dir;  // after frame 10
    } cases[] = {
        {"right once", {pressAtFrame(5, "Right")}, 156, 2},
        {"right twice", {pressAtFrame(5, "Right"), pressAtFrame(7, "Right")}, 157, 2},
        {"left once", {pressAtFrame(5, "Left")}, 144, 1},
        {"right, then left", {pressAtFrame(5, "Right"), pressAtFrame(8, "Left")}, 151, 1},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 10;
        play.presses = c.presses;
        const RunResult r = play.run();
        EXPECT_EQ(play.log.after(4).shipX, 150) << c.name;
        EXPECT_EQ(r.state.shipX, c.x) << c.name;
        EXPECT_EQ(r.state.shipDir, c.dir) << c.name;
        Pictures pictures;
        EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), static_cast<int>(c.x) - 6, 140)) << c.name;
    }
}

TEST(ShipTest, TheGlideStopsAtTheBoundsUntilTheOtherKey) {
    const struct {
        float startX, dir;
        const char* otherKey;
        float bound, step;
    } cases[] = {{300, 2, "Left", 312, 1}, {40, 1, "Right", 26, -1}};
    for (const auto& c : cases) {
        Play play;
        play.frames = 25;
        play.hooks.at(1, [&](GameState& g) {
            g.shipX = c.startX;
            g.shipDir = c.dir;
        });
        play.presses = {pressAtFrame(20, c.otherKey)};
        play.run();
        for (std::uint64_t n = 1; n < 20; ++n) {
            const float glided = c.startX + c.step * static_cast<float>(n);
            const float expected =
                c.step > 0 ? std::min(glided, c.bound) : std::max(glided, c.bound);
            EXPECT_EQ(play.log.after(n).shipX, expected) << c.bound << " frame " << n;
            EXPECT_EQ(play.log.after(n).shipDir, c.dir) << c.bound << " frame " << n;
        }
        // One press takes the ship off the bound at once and turns the glide.
        EXPECT_EQ(play.log.after(20).shipX, c.bound - c.step) << c.bound;
        EXPECT_EQ(play.log.after(21).shipX, c.bound - 2 * c.step) << c.bound;
        EXPECT_EQ(play.log.after(25).shipX, c.bound - 6 * c.step) << c.bound;
    }
}

TEST(ShipTest, AnAlienTouchesOnlyInsideTheShipsBox) {
    const struct {
        float rowY, dx;
        bool lost;
    } cases[] = {
        {145, 0, true},  {141, 0, true},  {149, 0, true},   {140, 0, false},  {150, 0, false},
        {145, 8, true},  {145, -8, true}, {145, 9, false},  {145, -9, false}, {141, 8, true},
        {149, -8, true}, {150, 8, false}, {140, -8, false},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 2;
        play.hooks.at(2, [&](GameState& g) {
            parkAllAliens(g);
            g.alienX[2][5] = g.shipX + c.dx - 1;  // drifts one to the right in this frame
            g.rowY[2] = c.rowY - 1;               // and descends by one
        });
        play.run();
        const GameState& g = play.log.after(2);
        EXPECT_EQ(g.shipsLeft, c.lost ? 1 : 2) << c.rowY << " " << c.dx;
        if (c.lost) {
            EXPECT_EQ(g.prevRowY[2], c.rowY) << "the row where it touched";
        }
    }
}

TEST(ShipTest, TwoAliensTouchingInOnePassCostOneShip) {
    Play play;
    play.frames = 2;
    play.hooks.at(2, [](GameState& g) {
        parkAllAliens(g);
        g.alienX[1][3] = g.shipX - 1;
        g.alienX[2][7] = g.shipX + 3;
        g.rowY[1] = 144;
        g.rowY[2] = 146;
    });
    play.run();
    const GameState& g = play.log.after(2);
    EXPECT_EQ(g.shipsLeft, 1);
    EXPECT_EQ(g.rowY[1], 20);
    EXPECT_EQ(g.rowY[2], 30);
}

// The glide's move draws the ship, and tests it, where it stood before the move: an alien
// 8 pixels behind the ship costs it, although the ship ends 9 pixels from it.
TEST(ShipTest, AMoveTestsTheAliensAtThePlaceBeforeTheMove) {
    const struct {
        float dir, dx;
        bool lost;
    } cases[] = {{2, -8, true}, {2, -9, false}, {1, 8, true}, {1, 9, false}};
    for (const auto& c : cases) {
        Play play;
        play.frames = 3;
        play.hooks.at(2, [&](GameState& g) {
            parkAllAliens(g);
            g.shipDir = c.dir;
            g.alienX[2][5] = g.shipX + c.dx - 1;
            g.rowY[2] = 144;
        });
        play.run();
        const float step = c.dir == 2 ? 1 : -1;
        EXPECT_EQ(play.log.after(2).shipsLeft, c.lost ? 1 : 2) << c.dir << " " << c.dx;
        // Lost or not, the move is made and the glide goes on.
        EXPECT_EQ(play.log.after(2).shipX, 150 + step) << c.dir << " " << c.dx;
        EXPECT_EQ(play.log.after(3).shipX, 150 + 2 * step) << c.dir << " " << c.dx;
    }
}

// A respawn run by a move handler inside the frame's own drawShip: the nested drawShip goes
// on with the column count of the one it interrupted and ends it at 0, so the interrupted
// loop then scans again from column 1.
TEST(ShipTest, NestedDrawShipsShareTheColumnCount) {
    for (bool touching : {false, true}) {
        Play play;
        play.frames = 4;
        play.hooks.at(3, [&](GameState& g) {
            parkAllAliens(g);
            if (touching) {
                g.alienX[2][6] = g.shipX - 1;
                g.rowY[2] = 144;
            }
        });
        std::vector<float> seen;
        play.conditions = {
            watch([&] {
                if (inFrame(3) && (seen.empty() || seen.back() != game.hitCol))
                    seen.push_back(game.hitCol);
            }),
            {[] { return inFrame(3) && game.hitCol == 3; }, "Right"},
        };
        play.run();
        const std::vector<float> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9,  10, 0,
                                             1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
        EXPECT_EQ(seen, expected) << touching;
        EXPECT_EQ(play.log.after(3).shipsLeft, touching ? 1 : 2);
        // The handler finished its move after the respawn; the glide goes on from there.
        EXPECT_EQ(play.log.after(3).shipX, 151) << touching;
        EXPECT_EQ(play.log.after(4).shipX, 152) << touching;
        EXPECT_EQ(play.log.after(4).hitCol, 0) << touching;
    }
}

// The glide's own moveRight is no handler run, so a Right press can be served inside it; the
// two share oldShipX and newShipX, and where the press comes decides whether it counts: served
// after the glide has put the ship back for its draw, the press is undone by the glide's last
// step.
TEST(ShipTest, ARightPressInsideTheGlidesMoveSharesItsCopies) {
    const struct {
        const char* moment;
        std::function<bool()> when;
        float x;
    } cases[] = {
        {"before the move is undone for the draw",
         [] { return inFrame(3) && game.newShipX == 153 && game.shipX == 153; }, 154},
        {"inside the move's drawShip",
         [] { return inFrame(3) && game.newShipX == 153 && game.shipX == 152; }, 153},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 3;
        play.presses = {pressAtFrame(1, "Right")};  // 151 after frame 1, 152 after frame 2
        play.conditions = {{c.when, "Right"}};
        play.run();
        EXPECT_EQ(play.log.after(2).shipX, 152) << c.moment;
        EXPECT_EQ(play.log.after(3).shipX, c.x) << c.moment;
    }
}

// Inside a move, its direction is set before the ship's place is copied: a Left press served
// at the first of those two steps turns the Right press's glide into a glide left.
TEST(ShipTest, APressAtTheStartOfAMoveSetsTheGlideAfterIt) {
    Play play;
    play.frames = 2;
    play.hooks.at(2, [](GameState& g) { g.oldShipX = -1; });
    play.presses = {pressAtFrame(2, "Right")};
    play.conditions = {
        {[] { return inFrame(2) && (game.shipDir == 2 || game.oldShipX == 150); }, "Left"}};
    play.run();
    EXPECT_EQ(play.log.after(2).shipDir, 1);
}

// A Right press served while shot 1 is in colour 3: after the move's draw the ship's new x
// is restored before the colour goes back to 0, so a shot fired between leaves from x 151.
TEST(ShipTest, AShotFiredRightAfterAMovesDrawLeavesFromTheNewPlace) {
    Play play;
    play.frames = 2;
    play.hooks.at(2, [](GameState& g) {
        emptyField(g);
        g.shotsFired = 1;
        g.shotX[1] = 100;
        g.shotY[1] = 100;
    });
    bool drawn = false;  // the move's drawShip has run
    play.conditions = {{[] { return inFrame(2) && machine().color == 3; }, "Right"},
                       {[&] {
                            if (inFrame(2) && game.hitCol > 0) drawn = true;
                            return drawn && game.shipX == 151 && machine().color == 3;
                        },
                        "Down"}};
    play.run();
    const GameState& g = play.log.after(2);
    EXPECT_EQ(g.shotsFired, 2);
    EXPECT_EQ(g.shotX[2], 151);
}

}  // namespace
}  // namespace kv
