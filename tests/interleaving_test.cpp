#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

// Key handlers run at any dispatch point of whatever is running and share its colour, its
// text cursor and the game state. These are the places where that shows.

bool colourIs(int colour) {
    return machine().color == colour;
}

// Shot 1 at (100, 100) is erased, set to colour 3, moved to 97 and drawn; the key comes right
// after the colour is set, before the move.
TEST(InterleavingTest, AHandlerBetweenTheShotsColourAndItsLineCanTurnItBlack) {
    const struct {
        const char* name;
        const char* key;
        float shipX, shotsPerShip;
        int colour;
    } cases[] = {
        {"no key", nullptr, 150, 50, 3},
        {"a move right", "Right", 311, 50, 0},
        {"right at the bound", "Right", 312, 50, 3},
        {"a move left", "Left", 27, 50, 0},
        {"left at the bound", "Left", 26, 50, 3},
        {"a shot", "Down", 150, 50, 0},
        {"an empty gun", "Down", 150, 1, 3},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 2;
        play.hooks.at(2, [&](GameState& g) {
            emptyField(g);
            hideStars(g);
            g.shipX = c.shipX;
            g.shotsPerShip = c.shotsPerShip;
            g.shotsFired = 1;
            g.shotX[1] = 100;
            g.shotY[1] = 100;
        });
        if (c.key != nullptr) {
            play.conditions = {
                {[] { return inFrame(2) && colourIs(3) && game.shotY[1] == 100; }, c.key}};
        }
        const RunResult r = play.run();
        EXPECT_EQ(r.state.shotY[1], 97) << c.name;
        for (int y : {95, 96, 97}) EXPECT_EQ(pixelOf(r, 100, y), c.colour) << c.name << " y " << y;
        for (int y : {98, 99, 100}) EXPECT_EQ(pixelOf(r, 100, y), 0) << c.name << " y " << y;
    }
}

TEST(InterleavingTest, AShotFiredWhileTheShotsMoveIsFirstMovedInTheNextFrame) {
    Play play;
    play.frames = 3;
    play.hooks.at(2, [](GameState& g) {
        emptyField(g);
        g.shotsFired = 1;
        g.shotX[1] = 100;
        g.shotY[1] = 100;
    });
    play.conditions = {{[] { return inFrame(2) && colourIs(3); }, "Down"}};
    play.run();
    EXPECT_EQ(play.log.after(2).shotsFired, 2);
    EXPECT_EQ(play.log.after(2).shotY[1], 97);
    EXPECT_EQ(play.log.after(2).shotY[2], 140);
    EXPECT_EQ(play.log.after(3).shotY[2], 137);
}

// Shot 1 hits the alien at (200, 100) in frame 2; a key comes between the hit's colour and
// the score print, or between the print's cursor placement and its text.
TEST(InterleavingTest, AHandlerBeforeTheScorePrintChangesItsColourOrItsPlace) {
    const struct {
        const char* name;
        std::function<bool()> when;
        const char* key;
        std::string row1;
        int row1Colour;
        std::vector<int> pitches;
    } cases[] = {
        {"no key", nullptr, nullptr, "SCORE  100 ", 4, {500, 750}},
        {"a shot after the colour",
         [] { return inFrame(2) && colourIs(4); },
         "Down",
         std::string(11, ' '),
         0,
         {2000, 500, 750}},
        {"a move after the colour",
         [] { return inFrame(2) && colourIs(4); },
         "Right",
         std::string(11, ' '),
         0,
         {500, 750}},
        // Once the score is counted the key still comes before the hit's colour.
        {"a shot after the score",
         [] { return inFrame(2) && game.score == 100; },
         "Down",
         "SCORE  100 ",
         4,
         {2000, 500, 750}},
        // The text goes to row 23 in colour 0; row 1 keeps the set-up's print.
        {"a shot after the cursor",
         [] {
             return inFrame(2) && colourIs(4) && machine().cursorRow == 1 &&
                    machine().cursorColumn == 1;
         },
         "Down",
         "SCORE  0   ",
         3,
         {500, 750, 2000}},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 2;
        play.hooks.at(2, [](GameState& g) {
            emptyField(g);
            hideStars(g);
            g.alienX[2][5] = 200;
            g.rowY[2] = 99;
            g.shotsFired = 1;
            g.shotX[1] = 200;
            g.shotY[1] = 100;
        });
        if (c.key != nullptr) play.conditions = {{c.when, c.key}};
        const RunResult r = play.run();
        EXPECT_EQ(r.state.score, 100) << c.name;
        EXPECT_EQ(r.screen.textAt(1, 1, 11), c.row1) << c.name;
        EXPECT_EQ(r.screen.colorAt(1, 1), c.row1Colour) << c.name;
        EXPECT_EQ(pitches(r), c.pitches) << c.name;
        EXPECT_EQ(r.screen.textAt(23, 1, 11), std::string(11, ' ')) << c.name;
        if (std::string(c.key == nullptr ? "" : c.key) == "Down") {
            EXPECT_EQ(r.screen.textAt(22, 1, 16), "SHOOTS LEFT  48 ") << c.name;
        }
    }
}

// A Right press served at each step of the shot that frame 2's Down fires: after the count's
// colour it turns the count black; the shot leaves from where the ship stands when its x is
// taken.
TEST(InterleavingTest, AMoveInsideFireShotAtEachOfItsSteps) {
    const struct {
        const char* after;
        std::function<bool()> when;
        float shotX;
        std::string shotsLeft;
    } cases[] = {
        {"the count", [] { return game.shotsFired == 1; }, 151, "SHOOTS LEFT  49 "},
        {"the count's colour", [] { return colourIs(14); }, 151, std::string(16, ' ')},
        {"the shot's height", [] { return game.shotY[1] == 140 || game.shotX[1] == 150; }, 151,
         "SHOOTS LEFT  49 "},
        {"the shot's x",
         [] { return game.shotX[1] == 150 || (game.shotY[1] == 140 && colourIs(0)); }, 150,
         "SHOOTS LEFT  49 "},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 2;
        play.presses = {pressAtFrame(2, "Down")};
        play.conditions = {{[&] { return inFrame(2) && c.when(); }, "Right"}};
        const RunResult r = play.run();
        EXPECT_EQ(play.log.after(2).shotsFired, 1) << c.after;
        EXPECT_EQ(play.log.after(2).shipX, 151) << c.after;
        EXPECT_EQ(play.log.after(2).shotX[1], c.shotX) << c.after;
        EXPECT_EQ(r.screen.textAt(22, 1, 16), c.shotsLeft) << c.after;
    }
}

// Row 2's alien of column 5 stands on the ship and is hit by shot 1: it is parked before the
// kill is counted, so a move served at either change finds it gone and the ship stays.
TEST(InterleavingTest, AMoveServedDuringAHitFindsTheHitAlienGone) {
    Play play;
    play.frames = 2;
    play.hooks.at(2, [](GameState& g) {
        emptyField(g);
        g.alienX[2][5] = 150;
        g.rowY[2] = 144;  // 145 after the descent: touching the ship
        g.shotsFired = 1;
        g.shotX[1] = 150;
        g.shotY[1] = 146;
    });
    play.conditions = {
        {[] { return inFrame(2) && (game.alienX[2][5] == -50 || game.kills == 1); }, "Right"}};
    play.run();
    const GameState& g = play.log.after(2);
    EXPECT_EQ(g.kills, 1);
    EXPECT_EQ(g.shipX, 152) << "the move, then the glide it starts";
    EXPECT_EQ(g.shipsLeft, 2);
}

// The kill is counted before the points: the last ship lost in a move served between them
// ends the game without the hit's 100 points. Row 3's alien of column 1 stands on the ship.
TEST(InterleavingTest, TheLastShipLostBetweenAKillAndItsPointsEndsTheGameWithoutThem) {
    Play play;
    play.hooks.at(2, [](GameState& g) {
        emptyField(g);
        g.shipsLeft = 0;
        g.alienX[2][5] = 200;
        g.rowY[2] = 99;
        g.shotsFired = 1;
        g.shotX[1] = 200;
        g.shotY[1] = 100;
        g.alienX[3][1] = 150;
        g.rowY[3] = 144;
    });
    play.conditions = {{[] { return inFrame(2) && game.kills == 1 && game.score == 0; }, "Right"}};
    const RunResult r = play.run();
    EXPECT_EQ(r.frames, 2u);
    EXPECT_EQ(r.state.shipsLeft, -1);
    EXPECT_EQ(r.state.kills, 1);
    EXPECT_EQ(r.state.score, 0);
}

// Shot 1 destroys the alien of row 1 in column 5; the shot fired right then from the ship
// at 150 is not tested against row 2's alien of column 5, which stands on it, but is against
// the one of column 6.
TEST(InterleavingTest, AShotFiredDuringTheHitTestIsTestedFromTheNextColumnOn) {
    Play play;
    play.frames = 2;
    play.hooks.at(2, [](GameState& g) {
        emptyField(g);
        g.alienX[1][5] = 100;
        g.rowY[1] = 99;
        g.shotsFired = 1;
        g.shotX[1] = 100;
        g.shotY[1] = 100;
        g.alienX[2][5] = 150;
        g.alienX[2][6] = 150;
        g.rowY[2] = 139;
    });
    play.conditions = {{[] { return inFrame(2) && game.alienX[1][5] == -50; }, "Down"}};
    play.run();
    const GameState& g = play.log.after(2);
    EXPECT_EQ(g.shotsFired, 2);
    EXPECT_EQ(g.shotX[2], 150);
    EXPECT_EQ(g.alienX[2][5], 151) << "column 5 kept the shot count it took";
    EXPECT_EQ(g.alienX[2][6], -49);
    EXPECT_EQ(g.kills, 2);
    EXPECT_EQ(g.score, 200);
}

// Row 2 stands in the ship's band. A Right press served just after column 4's alien of row
// 2 has drifted to 136 tests the ship at 144 against it: the respawn runs inside the
// handler inside updateFormation, which then draws columns 4 to 9 at the new heights.
TEST(InterleavingTest, ARespawnInsideAMoveHandlerInsideTheFormationUpdate) {
    Play play;
    play.frames = 1;
    play.hooks.at(1, [](GameState& g) {
        hideStars(g);
        g.shipX = 144;
        g.rowY[2] = 144;
        for (int i = 1; i <= 3; ++i) g.bombX[i] = 1000;
    });
    play.conditions = {{[] { return inFrame(1) && game.alienX[2][4] == 136; }, "Right"}};
    const RunResult r = play.run();
    const GameState& g = r.state;
    EXPECT_EQ(g.shipsLeft, 1);
    EXPECT_EQ(g.prevRowY[1], 21);
    EXPECT_EQ(g.prevRowY[2], 145);
    EXPECT_EQ(g.prevRowY[3], 41);
    EXPECT_EQ(g.rowY[1], 20);
    EXPECT_EQ(g.rowY[2], 30);
    EXPECT_EQ(g.rowY[3], 40);
    EXPECT_EQ(g.shipX, 146) << "the handler's move, then the glide";
    for (int c = 1; c <= 9; ++c) EXPECT_EQ(g.alienX[2][c], 30 * c + 16) << c;

    Pictures pictures;
    for (int c = 4; c <= 9; ++c) {
        EXPECT_TRUE(imageAt(r, imageOf(sprites.ALIEN3), 30 * c + 1 - 6, 15)) << c;
        EXPECT_TRUE(imageAt(r, imageOf(sprites.ALIEN2), 30 * c + 16 - 6, 25)) << c;
        EXPECT_TRUE(imageAt(r, imageOf(sprites.ALIEN1), 30 * c + 1 - 6, 35)) << c;
    }
    for (int c = 1; c <= 3; ++c)
        EXPECT_TRUE(blackBox(r, 30 * c + 1 - 6, 15, 13, 31)) << c << ": drawn before the clear";
}

// The ship glides left from 148. A Right press served once the glide's moveLeft has done
// its move makes the frame's moveRight step run in the same frame.
TEST(InterleavingTest, ARightPressAfterTheLeftGlideTurnsTheShipInTheSameFrame) {
    for (bool pressed : {false, true}) {
        Play play;
        play.frames = 3;
        play.presses = {pressAtFrame(1, "Left")};
        bool undone = false;
        if (pressed) {
            play.conditions = {{[&] {
                                    if (!inFrame(3)) return false;
                                    if (game.shipX == 148 && game.newShipX == 147) undone = true;
                                    return undone && game.shipX == 147;
                                },
                                "Right"}};
        }
        play.run();
        EXPECT_EQ(play.log.after(2).shipX, 148);
        EXPECT_EQ(play.log.after(3).shipX, pressed ? 149 : 147) << pressed;
        EXPECT_EQ(play.log.after(3).shipDir, pressed ? 2 : 1) << pressed;
    }
}

}  // namespace
}  // namespace kv
