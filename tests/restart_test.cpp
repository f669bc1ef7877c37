/*
 * Runs small entry functions through runGame to check how restart, terminate and a fatal error end
 * a run, and checks the random numbers' range. The counters are globals outside the game state, so
 * they last across restarts; each test that uses them sets them first.
 */
#include <cstdint>

#include "app/run_game.h"
#include "core/game_state.h"
#include "machine/clock_random.h"
#include "machine/program.h"
#include "machine_fixture.h"

namespace kv {
namespace {

using RunTest = MachineTest;

int runs;
std::uintptr_t firstDepth;
bool depthConstant;

void entryThatRestarts() {
    volatile char marker = 0;
    // A local's address stands for the stack depth: if restart called the entry from inside the
    // old run, it would move.
    const auto depth = reinterpret_cast<std::uintptr_t>(&marker);
    if (runs == 0) firstDepth = depth;
    if (depth != firstDepth) depthConstant = false;
    game.score = 1234;
    if (++runs == 1000) terminate();
    restart();
}

TEST_F(RunTest, ThousandRestartsKeepTheStackWhereItWas) {
    runs = 0;
    depthConstant = true;
    const RunOutcome outcome = runGame(entryThatRestarts);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(runs, 1000);
    EXPECT_TRUE(depthConstant);
    EXPECT_EQ(game.score, 1234) << "terminate leaves the state of the last run";
}

TEST_F(RunTest, RestartClearsStateAndKeysButKeepsTheRandomSequence) {
    runs = 0;
    static std::uint32_t seen[2];
    runGame([] {
        seen[runs] = machine().randomState;
        if (runs++ == 1) {
            EXPECT_EQ(game.score, 0);
            EXPECT_FALSE(machine().keys[0].enabled);
            terminate();
        }
        game.score = 5;
        machine().keys[0].enabled = true;
        // This draw moves the random state on; a restart that put the starting state back would
        // make both entries of seen equal.
        random();
        restart();
    });
    EXPECT_NE(seen[0], seen[1]);
}

TEST_F(RunTest, FailuresComeBackAsOneMessageAndStatus) {
    const RunOutcome outcome = runGame([] { fatalError("ALIEN1.SET: not found"); });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, "ALIEN1.SET: not found");
}

TEST_F(RunTest, RandomNumbersStayInRangeAndReseedMovesOn) {
    for (int i = 0; i < 2000; ++i) {
        const float r = random();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        const float k = randomUpTo(9);
        ASSERT_TRUE(k >= 1 && k <= 9 && k == static_cast<int>(k)) << k;
    }
    // Two reseeds with the same clock reading still lead to different numbers.
    reseed(1234.5);
    // reseed has to mix the clock into the current state; replacing the state would give the same
    // number twice.
    const float a = random();
    reseed(1234.5);
    EXPECT_NE(a, random());
}

}  // namespace
}  // namespace kv
