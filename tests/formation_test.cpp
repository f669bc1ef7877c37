#include <gtest/gtest.h>

#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

// Only the outer columns stay, far from the ship, and the bombs fall right of the screen, so
// that a whole cycle of the rows can be played without a ship lost or a picture covered.
void outerColumnsOnly(Play& play, std::uint64_t frames) {
    play.hooks.at(1, [](GameState& g) {
        for (int r = 1; r <= 3; ++r)
            for (int c = 2; c <= 8; ++c) g.alienX[r][c] = -50;
        hideStars(g);
    });
    for (std::uint64_t n = 1; n <= frames; ++n)
        play.hooks.at(n, [](GameState& g) {
            for (int i = 1; i <= 3; ++i) g.bombX[i] = 1000;
        });
}

TEST(FormationTest, RowsDescendOnePixelAFrameAndWrapAtTheBottom) {
    Play play;
    play.frames = 132;
    outerColumnsOnly(play, play.frames);
    play.run();
    const struct {
        int row;
        float start;
        std::uint64_t wrapsIn;
    } rows[] = {{1, 20, 131}, {2, 30, 121}, {3, 40, 111}};
    for (const auto& row : rows) {
        for (std::uint64_t n = 1; n < row.wrapsIn; ++n)
            ASSERT_EQ(play.log.after(n).rowY[row.row], row.start + static_cast<float>(n))
                << row.row << " frame " << n;
        EXPECT_EQ(play.log.after(row.wrapsIn - 1).rowY[row.row], 150) << row.row;
        EXPECT_EQ(play.log.after(row.wrapsIn).rowY[row.row], row.start) << row.row;
        EXPECT_EQ(play.log.after(row.wrapsIn).prevRowY[row.row], 150) << row.row;
        EXPECT_EQ(play.log.after(row.wrapsIn + 1).rowY[row.row], row.start + 1) << row.row;
    }
    EXPECT_EQ(play.log.after(132).shipsLeft, 2);
}

// In the frame a row wraps, its aliens are wiped from the bottom and drawn at the top.
TEST(FormationTest, AWrappingRowIsErasedAtTheBottomAndDrawnAtTheTop) {
    const struct {
        int row;
        float start;
        std::uint64_t wrapsIn;
    } rows[] = {{1, 20, 131}, {2, 30, 121}, {3, 40, 111}};
    for (const auto& row : rows) {
        for (std::uint64_t frames : {row.wrapsIn - 1, row.wrapsIn}) {
            Play play;
            play.frames = frames;
            outerColumnsOnly(play, frames);
            const RunResult r = play.run();
            Pictures pictures;
            const std::span<const std::int16_t> image = row.row == 1   ? imageOf(sprites.ALIEN3)
                                                        : row.row == 2 ? imageOf(sprites.ALIEN2)
                                                                       : imageOf(sprites.ALIEN1);
            const int x = static_cast<int>(r.state.alienX[row.row][1]) - 6;
            if (frames < row.wrapsIn) {
                EXPECT_TRUE(imageAt(r, image, x, 145)) << row.row << ": at the bottom";
            } else {
                const int before = static_cast<int>(play.log.after(frames - 1).alienX[row.row][1]);
                EXPECT_TRUE(blackBox(r, before - 6, 145, 13, 11)) << row.row << ": wiped";
                EXPECT_TRUE(imageAt(r, image, x, static_cast<int>(row.start) - 5))
                    << row.row << ": back at the top";
            }
        }
    }
}

TEST(FormationTest, TheDriftTurnsEvery25Frames) {
    Play play;
    play.frames = 80;
    play.run();
    const struct {
        std::uint64_t frame;
        float offset, dx, count;
    } cases[] = {
        {1, 1, 1, 1},  {24, 24, 1, 24}, {25, 25, -1, 0}, {26, 24, -1, 1}, {49, 1, -1, 24},
        {50, 0, 1, 0}, {51, 1, 1, 1},   {75, 25, -1, 0}, {76, 24, -1, 1},
    };
    for (const auto& c : cases) {
        const GameState& g = play.log.after(c.frame);
        for (int col = 1; col <= 9; ++col) {
            EXPECT_EQ(g.alienX[1][col], 30 * col + c.offset) << c.frame;
            EXPECT_EQ(g.alienX[2][col], 30 * col + 15 + c.offset) << c.frame;
            EXPECT_EQ(g.alienX[3][col], 30 * col + c.offset) << c.frame;
        }
        EXPECT_EQ(g.driftDx, c.dx) << c.frame;
        EXPECT_EQ(g.driftFrames, c.count) << c.frame;
    }
}

// The alien of row 2, column 5 stands at (200, 100) for the hit test of frame 3; the shot is
// put at an offset from it.
TEST(FormationTest, AShotHitsOnlyCloserThanFivePixelsInXAndY) {
    const struct {
        float dx, dy;
        bool hit;
    } cases[] = {
        {0, 0, true},   {4, 4, true},  {-4, -4, true}, {4, -4, true},
        {-4, 4, true},  {5, 0, false}, {-5, 0, false}, {0, 5, false},
        {0, -5, false}, {4, 5, false}, {5, 4, false},  {-5, -4, false},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 3;
        play.hooks.at(3, [&](GameState& g) {
            emptyField(g);
            hideStars(g);
            g.alienX[2][5] = 200;
            g.rowY[2] = 99;
            g.shotsFired = 1;
            g.shotX[1] = 200 + c.dx;
            g.shotY[1] = 100 + c.dy;
        });
        const RunResult r = play.run();
        const GameState& g = play.log.after(3);
        const auto label = ::testing::Message() << c.dx << "," << c.dy;
        EXPECT_EQ(g.kills, c.hit ? 1 : 0) << label;
        EXPECT_EQ(g.score, c.hit ? 100 : 0) << label;
        EXPECT_EQ(g.alienX[2][5], c.hit ? -49 : 201) << label << ": parked, and drifting";
        if (c.hit) {
            EXPECT_EQ(r.screen.textAt(1, 1, 11), "SCORE  100 ") << label;
            EXPECT_EQ(r.screen.colorAt(1, 1), 4) << label;
            EXPECT_EQ(pitches(r), (std::vector<int>{500, 750})) << label;
            for (const Tone& t : r.tones) EXPECT_EQ(t.durationTicks, 1) << label;
        } else {
            EXPECT_EQ(r.screen.textAt(1, 1, 9), "SCORE  0 ") << label;
            EXPECT_TRUE(r.tones.empty()) << label;
        }
    }
}

// Drawn in frame 3 with its corner at (194, 94); hit in frame 4 where it would be drawn next.
TEST(FormationTest, AHitAlienIsWipedWhereItWasLastDrawn) {
    Play play;
    play.frames = 4;
    play.hooks.at(3, [](GameState& g) {
        emptyField(g);
        hideStars(g);
        g.alienX[2][5] = 199;
        g.rowY[2] = 98;
    });
    play.hooks.at(4, [](GameState& g) {
        g.shotsFired = 1;
        g.shotX[1] = 200;
        g.shotY[1] = 100;
    });
    const RunResult r = play.run();
    EXPECT_EQ(r.state.kills, 1);
    // The shot flies on through the wiped place, drawn at y 95 to 97 in this frame.
    EXPECT_TRUE(blackBox(r, 194, 94, 13, 11, 200));
    for (int y : {95, 96, 97}) EXPECT_EQ(pixelOf(r, 200, y), 3) << y;
}

// Rows 1 and 3 four pixels apart: one shot between them takes the aliens of both.
TEST(FormationTest, OneShotCanDestroyTwoAliensOfAColumnInOneFrame) {
    Play play;
    play.frames = 3;
    play.hooks.at(3, [](GameState& g) {
        emptyField(g);
        g.alienX[1][4] = 200;
        g.alienX[3][4] = 200;
        g.rowY[1] = 99;
        g.rowY[3] = 103;
        g.shotsFired = 1;
        g.shotX[1] = 200;
        g.shotY[1] = 102;
    });
    const RunResult r = play.run();
    EXPECT_EQ(r.state.kills, 2);
    EXPECT_EQ(r.state.score, 200);
    EXPECT_EQ(pitches(r), (std::vector<int>{500, 750, 500, 750}));
    EXPECT_EQ(r.screen.textAt(1, 1, 11), "SCORE  200 ");
    EXPECT_EQ(r.screen.colorAt(1, 1), 4);
}

// The shot takes row 3's alien in frame 3, climbs on and meets row 1's alien of the same
// column in frame 7, 4 pixels from it in x and in y.
TEST(FormationTest, AShotFliesOnAndDestroysAnotherAlienLater) {
    Play play;
    play.frames = 8;
    play.hooks.at(3, [](GameState& g) {
        emptyField(g);
        g.driftDx = 1;
        g.driftFrames = 0;
        g.alienX[1][4] = 200;
        g.alienX[3][4] = 200;
        g.rowY[1] = 59;
        g.rowY[3] = 79;
        g.shotsFired = 1;
        g.shotX[1] = 202;
        g.shotY[1] = 80;
    });
    play.run();
    EXPECT_EQ(play.log.after(3).kills, 1);
    EXPECT_LT(play.log.after(3).alienX[3][4], 0);
    EXPECT_EQ(play.log.after(6).kills, 1);
    EXPECT_EQ(play.log.after(6).alienX[1][4], 204);
    EXPECT_EQ(play.log.after(7).kills, 2);
    EXPECT_LT(play.log.after(7).alienX[1][4], 0);
    EXPECT_EQ(play.log.after(8).score, 200);
}

// The 27th kill falls in column 3; columns 4 to 9 still drift and are drawn before the
// wave's end begins (its first act is to switch the Left key off).
TEST(FormationTest, TheLastKillLetsTheRemainingColumnsMoveBeforeTheWaveEnds) {
    Play play;
    play.frames = 3;
    play.hooks.at(3, [](GameState& g) {
        parkAllAliens(g);
        hideStars(g);
        g.kills = 26;
        g.alienX[1][3] = 100;
        g.rowY[1] = 59;
        g.shotsFired = 1;
        g.shotX[1] = 100;
        g.shotY[1] = 60;
        g.alienX[2][9] = 250;  // alive still: only the count ends the wave
        g.rowY[2] = 89;
    });
    float xAtTheEnd = 0;
    bool drawnAtTheEnd = false;
    bool seen = false;
    play.conditions = {watch([&] {
        if (seen || !inFrame(3) || machine().keys[static_cast<int>(GameKey::Left)].enabled) return;
        seen = true;
        xAtTheEnd = game.alienX[2][9];
        const std::span<const std::int16_t> image = imageOf(sprites.ALIEN2);
        drawnAtTheEnd = true;
        for (int row = 0; row < image[1]; ++row)
            for (int col = 0; col < image[0]; ++col)
                drawnAtTheEnd &=
                    machine().pixel(251 - 6 + col, 90 - 5 + row) == imagePixel(image, col, row);
    })};
    play.run();
    ASSERT_TRUE(seen);
    EXPECT_EQ(xAtTheEnd, 251);
    EXPECT_TRUE(drawnAtTheEnd);
    EXPECT_EQ(play.log.after(3).level, 2);
}

TEST(FormationTest, DestroyedAliensStayDestroyedAcrossARespawn) {
    Play play;
    play.frames = 6;
    play.hooks.at(3, [](GameState& g) {
        g.alienX[1][2] = -50;
        g.alienX[3][9] = -50;
        g.kills = 2;
        g.bombX[1] = g.shipX;
        g.bombY[1] = 144;  // hits the ship at 146 in this frame
    });
    play.run();
    const GameState& g = play.log.after(3);
    EXPECT_EQ(g.shipsLeft, 1);
    EXPECT_EQ(g.rowY[1], 20);
    for (std::uint64_t n = 3; n <= 6; ++n) {
        EXPECT_LT(play.log.after(n).alienX[1][2], 0) << n;
        EXPECT_LT(play.log.after(n).alienX[3][9], 0) << n;
        EXPECT_EQ(play.log.after(n).kills, 2) << n;
    }
    EXPECT_EQ(play.log.after(6).alienX[1][1], play.log.after(3).alienX[1][1] + 3)
        << "the drift keeps its phase";
}

}  // namespace
}  // namespace kv
