// The one random stream, worked out here from the generator's definition alone, against what a
// game draws from it: the star field, the stars that return to the top and the bombs' columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "play_fixture.h"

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

}  // namespace
}  // namespace kv
