/*
 * Checks the mapping between virtual and real time: an anchor ties one moment of each together,
 * and the speed in percent scales the distance from it both ways. keepUp() sets the first anchor
 * and moves it after a long stall.
 */
#include "host/wall_clock_pace.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

constexpr RealNs kSecond = 1'000'000'000;

// At 250 percent, two virtual seconds take 2 / 2.5 = 0.8 real seconds.
TEST(WallClockPaceTest, DeadlinesFollowTheSpeedFromTheAnchor) {
    const struct {
        double speedPercent;
        RealNs realForTwoVirtualSeconds;
    } cases[] = {{100, 2 * kSecond}, {50, 4 * kSecond}, {250, 800'000'000}, {1, 200 * kSecond}};
    for (const auto& c : cases) {
        WallClockPace pace(c.speedPercent);
        pace.anchor(5 * kSecond, 1000);
        EXPECT_EQ(pace.realAt(7 * kSecond) - 1000, c.realForTwoVirtualSeconds) << c.speedPercent;
        EXPECT_EQ(pace.virtualAt(1000 + c.realForTwoVirtualSeconds), 7 * kSecond);
    }
}

TEST(WallClockPaceTest, ManySmallStepsDoNotDrift) {
    WallClockPace pace(300);
    pace.anchor(0, 0);
    RealNs previous = 0;
    // Some 3.6 million uneven steps; the hour must still end within 1 ns of 1200 s.
    for (VirtualNs v = 0; v <= 3600 * kSecond; v += 999'983) {
        const RealNs t = pace.realAt(v);
        ASSERT_GE(t, previous);
        previous = t;
    }
    EXPECT_NEAR(static_cast<double>(pace.realAt(3600 * kSecond)), 1200.0 * kSecond, 1.0);
}

TEST(WallClockPaceTest, AStallIsNotCaughtUpInABurst) {
    WallClockPace pace(100);
    pace.keepUp(0, 0);
    ASSERT_TRUE(pace.anchored());
    // The anchor stays put here, so later deadlines are unchanged.
    pace.keepUp(kSecond, kSecond + WallClockPace::kLagLimitNs);  // late, but within the limit
    EXPECT_EQ(pace.realAt(2 * kSecond), 2 * kSecond) << "small lags are made up";
    pace.keepUp(kSecond, 3 * kSecond);  // a two-second stall
    EXPECT_EQ(pace.realAt(kSecond), 3 * kSecond) << "goes on from now";
    EXPECT_EQ(pace.realAt(kSecond + 500'000'000), 3 * kSecond + 500'000'000);
}

}  // namespace
}  // namespace kv
