// The one random stream, worked out here from the generator's definition alone, against what a
// game draws from it: the star field, the stars that return to the top and the bombs' columns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

// xorshift32 from its starting state; numbers from 0 up to 1 of its top 24 bits.
struct Stream {
    std::uint32_t s = 0x2545F491u;
    float random() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
    float upTo(double n) { return static_cast<float>(std::trunc(random() * n) + 1); }
};

// One step of the stream from state s, as a state.
std::uint32_t nextState(std::uint32_t s) {
    Stream one{s};
    one.random();
    return one.s;
}

// A change of the random state, with the time of day at the change before and at this one.
struct Change {
    std::uint32_t before, after;
    float clockFrom, clockTo;
};

float clockAt(VirtualNs t) {
    return static_cast<float>(
        std::fmod(machine().clockAtStart + static_cast<double>(t) / 1e9, 86400.0));
}

TEST(RandomStreamTest, StarsAndBombsDrawTheirNumbersInTheirOrder) {
    Play play;
    play.frames = 320;
    // Shots from the ship's place in the middle: they clear a column of rows 1 and 3, whose
    // bombs then choose parked aliens, and the aliens that would reach the ship.
    for (std::uint64_t f = 3; f < play.frames; f += 6)
        play.presses.push_back(pressAtFrame(f, "Down"));
    play.run();
    ASSERT_GT(play.log.entries.size(), 300u) << "the game ended early";

    Stream draws;
    // The star field of the new game, before its first frame.
    GameState before{};
    for (int s = 1; s <= 50; ++s) {
        before.starX[s] = draws.upTo(318);
        before.starY[s] = draws.upTo(159);
        before.starSpeed[s] = draws.upTo(15);
    }
    for (int i = 1; i <= 3; ++i) before.bombY[i] = 10.0f + 10 * i;
    before.shipsLeft = 2;

    int returned = 0, chosen = 0, onParked = 0;
    for (const FrameLog::Entry& e : play.log.entries) {
        const GameState& after = e.state;
        SCOPED_TRACE(testing::Message() << "frame " << e.frame);
        for (int s = 1; s <= 50; ++s) {
            ASSERT_EQ(after.starX[s], before.starX[s]) << "star " << s;
            const float fallen = before.starY[s] + before.starSpeed[s] + 1;
            if (fallen > 199) {
                ++returned;
                ASSERT_EQ(after.starY[s], draws.upTo(1)) << "star " << s;
                ASSERT_EQ(after.starSpeed[s], draws.upTo(2)) << "star " << s;
            } else {
                ASSERT_EQ(after.starY[s], fallen) << "star " << s;
                ASSERT_EQ(after.starSpeed[s], before.starSpeed[s]) << "star " << s;
            }
        }
        // A ship lost in the frame sets the bombs' heights back, maybe before they fall.
        const bool lost = after.shipsLeft != before.shipsLeft;
        for (int i = 1; i <= 3; ++i) {
            const bool bottom = before.bombY[i] + 2 > 150;
            float expected = before.bombX[i];
            if (before.bombX[i] < 10) {
                ++chosen;
                const float column = draws.upTo(9);
                expected = after.alienX[i][static_cast<int>(column)];
                if (expected < 0) ++onParked;
            }
            if (lost) {
                ASSERT_TRUE(after.bombX[i] == expected || after.bombX[i] == -50) << "bomb " << i;
            } else {
                ASSERT_EQ(after.bombX[i], bottom ? -50 : expected) << "bomb " << i;
            }
        }
        before = after;
    }
    EXPECT_GT(returned, 50);
    EXPECT_GT(chosen, 10);
    EXPECT_GT(onParked, 0) << "no bomb chose a parked alien";
}

// The last ship lost in frame 10; the game over's melt runs to its prompt.
TEST(RandomStreamTest, TheMeltMovesTheSquaresItsReseededDrawsChoose) {
    Play play;
    play.hooks.at(10, lastShipBombed);
    std::vector<Change> changes;
    std::vector<std::uint8_t> beforeMelt;
    std::uint32_t state = 0;
    VirtualNs since = -1;  // the dispatch point of the last change, or the game over's first
    // Nothing draws during GAME OVER's colours: the first change is the melt's first reseed,
    // before its first capture.
    play.conditions = {watch([&] {
        const Machine& m = machine();
        if (game.gameOverColor > 0 && since < 0) since = m.now;
        if (game.gameOverColor > 0 && m.randomState != state) {
            if (beforeMelt.empty()) beforeMelt.assign(m.pixels.begin(), m.pixels.end());
            changes.push_back({state, m.randomState, clockAt(since), clockAt(m.now)});
            since = m.now;
        }
        state = m.randomState;
    })};
    const RunResult r = play.run();
    ASSERT_EQ(r.screen.textAt(22, 1, 28), "Press any key to continue...");
    ASSERT_EQ(changes.size(), 4u * 3000) << "two reseeds and two draws a pass";

    std::vector<std::uint8_t> picture = beforeMelt;
    const auto reseeded = [](const Change& c) {
        // The clock is read after the change before and before this one: its reading lies
        // between the clock at those two points, and so do the bits of a positive real.
        const std::uint32_t from = std::bit_cast<std::uint32_t>(c.clockFrom);
        for (std::uint32_t bits = from; bits <= std::bit_cast<std::uint32_t>(c.clockTo); ++bits) {
            std::uint32_t s = c.before ^ bits;
            if (s == 0) s = 0x2545F491u;
            if (nextState(s) == c.after) return true;
        }
        return false;
    };
    const auto drawn = [](const Change& c, double n) {
        EXPECT_EQ(c.after, nextState(c.before)) << "a plain draw";
        return static_cast<int>(std::trunc(static_cast<float>(c.after >> 8) / 16777216.0f * n));
    };
    int lowestX = 320, highestX = -1, lowestY = 200, highestY = -1;
    for (std::size_t pass = 0; pass < 3000; ++pass) {
        const Change* c = &changes[4 * pass];
        ASSERT_TRUE(reseeded(c[0])) << "pass " << pass + 1 << ": reseeded from the clock";
        const int x = drawn(c[1], 271);
        ASSERT_TRUE(reseeded(c[2])) << "pass " << pass + 1 << ": reseeded again";
        const int y = drawn(c[3], 150);
        lowestX = std::min(lowestX, x), highestX = std::max(highestX, x);
        lowestY = std::min(lowestY, y), highestY = std::max(highestY, y);
        // The 49 x 49 square at (x, y), put back one pixel lower.
        std::vector<std::uint8_t> square;
        for (int row = y; row <= y + 48; ++row)
            for (int col = x; col <= x + 48; ++col) square.push_back(picture[row * 320 + col]);
        for (int row = 0; row < 49; ++row)
            for (int col = 0; col < 49; ++col)
                picture[(y + 1 + row) * 320 + x + col] = square[row * 49 + col];
    }
    EXPECT_LT(lowestX, 10);
    EXPECT_GT(highestX, 260);
    EXPECT_LT(lowestY, 10);
    EXPECT_GT(highestY, 140);
    int differ = 0;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool prompt = y >= 168 && y < 176 && x < 28 * 8;
            if (!prompt && r.pixels[y * 320 + x] != picture[y * 320 + x]) ++differ;
        }
    EXPECT_EQ(differ, 0) << "pixels the melt left otherwise";
}

// The state the melt leaves is the one the next game's stars are drawn from.
TEST(RandomStreamTest, TheNextGameDrawsOnFromTheStateAGameOverLeaves) {
    Play play;
    play.hooks.at(10, lastShipBombed);
    std::uint32_t atPrompt = 0;
    bool prompted = false, restarted = false;
    play.conditions = {
        {[&] {
             // The prompt's line end leaves the cursor on row 23.
             prompted = game.gameOverColor > 0 && machine().cursorRow == 23;
             if (prompted) atPrompt = machine().randomState;
             return prompted;
         },
         "x"},
        {[&] { return restarted = prompted && game.gameOverColor == 0; }, "Space"},
        {[&] { return restarted; }, "Space"},
        {[&] { return restarted && game.starSpeed[50] > 0; }, "F1"},  // stars drawn
    };
    const RunResult r = play.run();
    ASSERT_NE(atPrompt, 0u);
    ASSERT_NE(atPrompt, 0x2545F491u);
    Stream draws{atPrompt};
    for (int s = 1; s <= 50; ++s) {
        EXPECT_EQ(r.state.starX[s], draws.upTo(318)) << "star " << s;
        EXPECT_EQ(r.state.starY[s], draws.upTo(159)) << "star " << s;
        EXPECT_EQ(r.state.starSpeed[s], draws.upTo(15)) << "star " << s;
    }
}

}  // namespace
}  // namespace kv
