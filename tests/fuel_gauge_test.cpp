#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

// The first row from the top that is still drawn in the gauge's colour, all across.
int topFullRow(const Machine& m) {
    for (int y = 60; y <= 160; ++y) {
        bool full = true;
        for (int x = 2; x <= 15; ++x) full &= m.pixels[y * kScreenWidth + x] == 2;
        if (full) return y;
    }
    return 161;
}

// Rows top..160 in colour 2, the rows above erased, nothing beside the gauge.
void expectGauge(const Machine& m, int top, const char* when) {
    for (int y = 58; y <= 162; ++y)
        for (int x = 1; x <= 16; ++x) {
            const bool inside = x >= 2 && x <= 15 && y >= top && y <= 160;
            ASSERT_EQ(m.pixels[y * kScreenWidth + x], inside ? 2 : 0)
                << when << ": " << x << "," << y;
        }
}

TEST(FuelGaugeTest, TheGaugeIsFullBeforeTheFirstFrameAndLosesItsTopRowInIt) {
    Play play;
    play.frames = 2;
    play.hooks.at(1, [](GameState&) { expectGauge(machine(), 60, "before frame 1"); });
    play.hooks.at(2, [](GameState&) { expectGauge(machine(), 61, "after frame 1"); });
    play.run();
    EXPECT_EQ(play.log.after(1).fuel, 1999);
}

// Frame n burns the value 2001 - n and erases gauge line n - 1, at y (n - 1) / 20 + 60,
// halves rounded to even: rows go after 11 frames, then 19 and 21 frames in turn.
TEST(FuelGaugeTest, ARowIsErasedFromTheTopAboutEvery20Frames) {
    Play play;
    play.frames = 112;
    play.hooks.at(1, emptyField);
    std::map<std::uint64_t, int> top;  // after frame n
    for (std::uint64_t n = 2; n <= 112; ++n)
        play.hooks.at(n, [&top, n](GameState&) { top[n - 1] = topFullRow(machine()); });
    play.run();
    const struct {
        std::uint64_t frame;
        int top;
    } cases[] = {{11, 61}, {12, 62}, {30, 62}, {31, 63}, {51, 63},  {52, 64},
                 {70, 64}, {71, 65}, {91, 65}, {92, 66}, {110, 66}, {111, 67}};
    for (const auto& c : cases) EXPECT_EQ(top[c.frame], c.top) << c.frame;
    EXPECT_EQ(play.log.after(111).fuel, 2000 - 111);
}

// With 1 unit left, frame 3 burns it; frame 4 burns the value 0 and loses the ship, whose
// respawn fills the tank and draws the gauge full again.
TEST(FuelGaugeTest, AnEmptyTankIsLostInTheFrameThatBurns0) {
    Play play;
    play.frames = 5;
    play.hooks.at(3, [](GameState& g) { g.fuel = 1; });
    play.hooks.at(5, [](GameState&) { expectGauge(machine(), 60, "after the respawn"); });
    play.run();
    EXPECT_EQ(play.log.after(3).fuel, 0);
    EXPECT_EQ(play.log.after(3).shipsLeft, 2);
    EXPECT_EQ(play.log.after(4).fuel, 2000);
    EXPECT_EQ(play.log.after(4).shipsLeft, 1);
    EXPECT_EQ(play.log.after(5).fuel, 1999);
}

}  // namespace
}  // namespace kv
