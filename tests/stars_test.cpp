#include <gtest/gtest.h>

#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

// The star field as the new game set it up, before the first frame.
TEST(StarsTest, FiftyStarsStartInsideTheirRanges) {
    Play play;
    play.frames = 1;
    GameState start{};
    play.hooks.at(1, [&](GameState& g) { start = g; });
    play.run();
    for (int s = 1; s <= 50; ++s) {
        EXPECT_GE(start.starX[s], 1) << s;
        EXPECT_LE(start.starX[s], 318) << s;
        EXPECT_GE(start.starY[s], 1) << s;
        EXPECT_LE(start.starY[s], 159) << s;
        EXPECT_GE(start.starSpeed[s], 1) << s;
        EXPECT_LE(start.starSpeed[s], 15) << s;
        EXPECT_EQ(start.starPrevX[s], 0) << s;
        EXPECT_EQ(start.starPrevY[s], 0) << s;
    }
    // The first draws of the random sequence, x, y and speed star by star (worked out from
    // the generator's definition).
    const struct {
        int s;
        float x, y, speed;
    } pinned[] = {{1, 280, 87, 6}, {2, 1, 151, 15}, {3, 173, 12, 9}, {50, 178, 39, 6}};
    for (const auto& p : pinned) {
        EXPECT_EQ(start.starX[p.s], p.x) << p.s;
        EXPECT_EQ(start.starY[p.s], p.y) << p.s;
        EXPECT_EQ(start.starSpeed[p.s], p.speed) << p.s;
    }
}

// Frame by frame: x never changes, each star falls its speed + 1, and one that falls past
// the bottom starts again at y 1 with speed 1 or 2.
TEST(StarsTest, StarsFallAtTheirSpeedAndReturnSlowerToTheTop) {
    Play play;
    play.frames = 300;
    play.hooks.at(1, emptyField);
    play.run();
    int returns = 0;
    for (std::uint64_t n = 2; n <= 300; ++n) {
        const GameState& was = play.log.after(n - 1);
        const GameState& is = play.log.after(n);
        for (int s = 1; s <= 50; ++s) {
            ASSERT_EQ(is.starX[s], was.starX[s]) << s;
            const float fallen = was.starY[s] + was.starSpeed[s] + 1;
            if (fallen > 199) {
                ++returns;
                ASSERT_EQ(is.starY[s], 1) << s << " frame " << n;
                ASSERT_TRUE(is.starSpeed[s] == 1 || is.starSpeed[s] == 2) << s;
            } else {
                ASSERT_EQ(is.starY[s], fallen) << s << " frame " << n;
                ASSERT_EQ(is.starSpeed[s], was.starSpeed[s]) << s;
            }
        }
    }
    EXPECT_GT(returns, 50);
    EXPECT_EQ(play.log.after(300).shipsLeft, 2);
}

// Star 1 was drawn at (280, 87) in frame 1; frame 2 moves it to (x, y). Its old pixel is
// painted over before the frame, to show the erase.
TEST(StarsTest, AStarIsDrawnOnlyInsideItsWindowBoundsIncluded) {
    const struct {
        float x, y, speed;
        bool drawn;
        int colour;
    } cases[] = {
        {23, 50, 5, true, 9},    {22, 50, 5, false, 0},  {318, 50, 5, true, 9},
        {100, 15, 5, true, 9},   {100, 14, 5, false, 0}, {100, 159, 5, true, 9},
        {100, 160, 5, false, 0}, {200, 100, 1, true, 1}, {200, 100, 2, true, 9},
    };
    for (const auto& c : cases) {
        Play play;
        play.frames = 2;
        play.hooks.at(2, [&](GameState& g) {
            g.starX[1] = c.x;
            g.starY[1] = c.y;
            g.starSpeed[1] = c.speed;
            machine().pixel(280, 87) = 5;
        });
        const RunResult r = play.run();
        const auto label = ::testing::Message() << c.x << "," << c.y << " speed " << c.speed;
        EXPECT_EQ(pixelOf(r, 280, 87), 0) << label;
        EXPECT_EQ(r.state.starPrevX[1], c.drawn ? c.x : 280) << label;
        EXPECT_EQ(r.state.starPrevY[1], c.drawn ? c.y : 87) << label;
        if (c.drawn) {
            EXPECT_EQ(pixelOf(r, static_cast<int>(c.x), static_cast<int>(c.y)), c.colour) << label;
        }
        EXPECT_EQ(r.state.starY[1], c.y + c.speed + 1) << "drawn before it falls";
    }
}

// Back at the top a star is not drawn before its y reaches 15; until then each frame erases
// again the pixel where it was last drawn.
TEST(StarsTest, AStarBackAtTheTopShowsAgainFromY15) {
    Play play;
    play.frames = 20;
    play.hooks.at(2, [](GameState& g) {
        g.starY[1] = 190;
        g.starSpeed[1] = 10;
    });
    play.run();
    const GameState& back = play.log.after(2);
    ASSERT_EQ(back.starY[1], 1);
    const float fall = back.starSpeed[1] + 1;
    float y = 1;
    bool shown = false;
    for (std::uint64_t n = 3; n <= 20 && !shown; ++n) {
        const GameState& g = play.log.after(n);
        shown = y >= 15;
        EXPECT_EQ(g.starPrevY[1], shown ? y : 87) << n;
        y += fall;
        EXPECT_EQ(g.starY[1], y) << n;
    }
    EXPECT_TRUE(shown);
}

// Stars 2, 10 and 36 start left of the window or above it: until one is drawn, its erase
// falls on the pixel (0, 0).
TEST(StarsTest, AStarNeverDrawnErasesTheTopLeftPixel) {
    Play play;
    play.frames = 3;
    play.hooks.at(3, [](GameState&) { machine().pixel(0, 0) = 5; });
    const RunResult r = play.run();
    EXPECT_EQ(r.state.starX[2], 1);
    EXPECT_EQ(r.state.starPrevX[2], 0);
    EXPECT_EQ(pixelOf(r, 0, 0), 0);
}

}  // namespace
}  // namespace kv
