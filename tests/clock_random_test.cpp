#include "machine/clock_random.h"

#include <bit>
#include <cstdint>

#include "machine_fixture.h"
#include "records/demo_file.h"

namespace kv {
namespace {

// The values below were worked out from the generator's definition (state 0x2545F491,
// xorshift 13/17/5, the top 24 bits over 2^24) apart from this code: a change in any of them
// changes every replay, which a record-and-replay check cannot see.
using RandomTest = MachineTest;
using ClockTest = MachineTest;

TEST_F(RandomTest, TheFirstStatesFromProgramStart) {
    EXPECT_EQ(machine().randomState, 0x2545F491u);
    const std::uint32_t states[] = {0xE124B63Au, 0x8B9A74ABu, 0x64E1B3ACu, 0x00174626u,
                                    0xF2ADBBAFu};
    for (std::uint32_t s : states) {
        random();
        EXPECT_EQ(machine().randomState, s);
    }
}

TEST_F(RandomTest, RandomIsTheTop24BitsOverTwoTo24) {
    EXPECT_EQ(random(), 14754998.0f / 16777216.0f);
    EXPECT_EQ(random(), 9149044.0f / 16777216.0f);
    EXPECT_EQ(random(), 6611379.0f / 16777216.0f);
}

TEST_F(RandomTest, RandomUpToFromProgramStart) {
    // The star field's first three draws, then a bomb's column, then a star's return.
    const struct {
        double n;
        float expected;
    } draws[] = {{318, 280}, {159, 87}, {15, 6}, {9, 1}, {2, 2}, {1, 1}};
    for (const auto& d : draws) EXPECT_EQ(randomUpTo(d.n), d.expected) << d.n;
}

TEST_F(RandomTest, RandomUpToOneStillDrawsANumber) {
    EXPECT_EQ(randomUpTo(1), 1);
    EXPECT_EQ(machine().randomState, 0xE124B63Au);
}

TEST_F(RandomTest, AReseedMixesTheSeedsBitsInAndDrawsOnce) {
    // 43200.25 as a single-precision real is 0x4728C040: the state becomes 0x626D34D1, and
    // one draw on from there.
    reseed(43200.25);
    EXPECT_EQ(machine().randomState, 0x5A19A3EAu);
    reseed(43200.25);
    EXPECT_EQ(machine().randomState, 0x19C35A08u) << "the same clock still leads elsewhere";
}

TEST_F(RandomTest, AReseedThatWouldZeroTheStateStartsFromTheProgramStartsState) {
    // The seed whose bits are the state itself: the state would become 0, which the
    // generator never leaves.
    reseed(std::bit_cast<float>(kRandomAtProgramStart));
    EXPECT_EQ(machine().randomState, 0xE124B63Au) << "one draw on from program start";
    reseed(0.0);
    EXPECT_NE(machine().randomState, 0xE124B63Au) << "a seed of 0 changes the state by a draw";
}

TEST_F(ClockTest, SecondsRunFromTheDemosClockLineWithVirtualTime) {
    const Demo demo = parseDemo("kelvotrane-demo 1\nclock 43200.25\n");
    machine().clockAtStart = demo.clockSeconds;
    EXPECT_EQ(clockSeconds(), 43200.25f);
    machine().now = 2'500'000'000;
    EXPECT_EQ(clockSeconds(), 43202.75f);
    machine().now = 3'600'000'000'000;
    EXPECT_EQ(clockSeconds(), 46800.25f);
}

TEST_F(ClockTest, TheTimeOfDayWrapsAtMidnight) {
    machine().clockAtStart = parseDemo("kelvotrane-demo 1\nclock 86399.5\n").clockSeconds;
    machine().now = 1'500'000'000;
    EXPECT_NEAR(clockSeconds(), 1.0, 1e-3);
}

}  // namespace
}  // namespace kv
