#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "play_fixture.h"
#include "play_scenes.h"

namespace kv {
namespace {

constexpr std::uint64_t kLossFrame = 10;

// Counts the passes of the GAME OVER cycle from the state: the counter rises once a pass and
// is put back to 1 in the pass that printed colour 10.
struct PassCounter {
    float last = 0;
    int passes = 0;
    int operator()() {
        const float now = game.gameOverColor;
        if (now != last && (now != 1 || last == 0)) ++passes;
        last = now;
        return passes;
    }
};

// The last ship is lost in frame 10 by the bomb hook.
Play lastShipLost() {
    Play play;
    play.hooks.at(kLossFrame, lastShipBombed);
    return play;
}

// The prompt after the melt has been printed: its line end leaves the cursor on row 23.
bool promptShown() {
    return game.gameOverColor > 0 && machine().cursorRow == 23;
}

TEST(GameOverTest, EveryWayOfLosingTheLastShipLeadsToGameOverOverTheLastPicture) {
    const struct {
        const char* way;
        std::function<void(GameState&)> hook;
    } cases[] = {
        {"bomb", [](GameState& g) { bombOnShip(g); }},
        {"alien",
         [](GameState& g) {
             g.rowY[3] = 145;
             g.alienX[3][5] = g.shipX;
         }},
        {"empty gun",
         [](GameState& g) {
             g.shotsFired = 50;
             g.emptyGunFrames = 100;
         }},
        {"empty tank", [](GameState& g) { g.fuel = 0; }},
    };
    for (const auto& c : cases) {
        Play play;
        play.hooks.at(kLossFrame, [&](GameState& g) {
            g.shipsLeft = 0;
            c.hook(g);
        });
        PassCounter passes;
        KeyStates keys;
        play.conditions = {{[&] { return passes() == 11; }, "F1"}, keys.watcher()};
        const RunResult r = play.run();
        EXPECT_EQ(r.frames, kLossFrame) << c.way;
        // The keys off first, then the two falling tones.
        EXPECT_EQ(keys.from("on:QRD", 5),
                  (std::vector<std::string>{"on:QRD", "on:QD", "on:Q", "tone", "tone"}))
            << c.way;
        EXPECT_EQ(r.state.emptyGunFrames, 0) << c.way << ": the count is cleared before";
        EXPECT_EQ(r.state.shipsLeft, -1) << c.way;
        EXPECT_EQ(r.screen.textAt(11, 17, 9), "GAME OVER") << c.way;
        EXPECT_EQ(r.screen.colorAt(11, 17), 10) << c.way;
        // Nothing was cleared or refilled first: the panel of the lost game is still there.
        EXPECT_EQ(r.screen.textAt(1, 1, 9), "SCORE  0 ") << c.way;
        EXPECT_EQ(r.screen.textAt(22, 20, 10), "SHIPS LEFT") << c.way;
        EXPECT_EQ(pixelOf(r, 19, 100), 15) << c.way << ": the playfield frame";
        ASSERT_GE(r.tones.size(), 2u);
        EXPECT_EQ(r.tones[r.tones.size() - 2].pitchHz, 250) << c.way;
        EXPECT_EQ(r.tones[r.tones.size() - 2].durationTicks, 3) << c.way;
        EXPECT_EQ(r.tones.back().pitchHz, 100) << c.way;
        EXPECT_EQ(r.tones.back().durationTicks, 5) << c.way;
        for (int k : {1, 2, 3}) EXPECT_FALSE(machine().keys[k].enabled) << c.way;
    }
}

TEST(GameOverTest, TheMessageRunsThroughColoursOneToTenThenTwoToTen) {
    const struct {
        int pass, colour;
    } cases[] = {{1, 1}, {2, 2}, {9, 9}, {10, 10}, {11, 2}, {19, 10}, {20, 2}, {10000, 10}};
    for (const auto& c : cases) {
        Play play = lastShipLost();
        PassCounter passes;
        std::uint32_t randomState = 0;
        // Stopped as the next pass begins, or, after the last, at the melt's first reseed.
        const auto next = [&] {
            if (passes() == c.pass + 1) return true;
            if (passes.passes < 10000) return false;
            if (randomState == 0) randomState = machine().randomState;
            return machine().randomState != randomState;
        };
        play.conditions = {{next, "F1"}};
        const RunResult r = play.run();
        EXPECT_EQ(r.screen.colorAt(11, 17), c.colour) << "pass " << c.pass;
    }
}

TEST(GameOverTest, EscapeInTheCycleEndsTheProgramInTheMeltsFirstPass) {
    Play full = lastShipLost();
    const RunResult all = full.run();
    EXPECT_EQ(all.screen.textAt(22, 1, 28), "Press any key to continue...");
    EXPECT_EQ(all.screen.colorAt(22, 1), 10) << "the colour of the cycle's last pass";
    EXPECT_EQ(all.frames, kLossFrame) << "no key after the melt: the run ends at the prompt";

    Play escaped = lastShipLost();
    PassCounter passes;
    escaped.conditions = {{[&] { return passes() == 50; }, "Escape"}};
    const RunResult e = escaped.run();
    EXPECT_EQ(e.screen.textAt(22, 1, 5), "SHOOT") << "no prompt: the melt ended at once";
    EXPECT_LT(e.now, all.now - 4'000'000'000) << "long before the melt's end";
}

TEST(GameOverTest, EscapeDuringTheMeltEndsItAndOtherKeysAreUsedUpByIt) {
    Play full = lastShipLost();
    const RunResult all = full.run();

    for (const char* key : {"Escape", "x"}) {
        Play play = lastShipLost();
        PassCounter passes;
        VirtualNs meltFrom = -1;
        // Two seconds into the melt: the cycle's passes are over and the prompt not yet shown.
        play.conditions = {{[&] {
                                if (passes() != 10000 || promptShown()) return false;
                                if (meltFrom < 0) meltFrom = machine().now;
                                return machine().now - meltFrom > 2'000'000'000;
                            },
                            key}};
        const RunResult r = play.run();
        if (std::string(key) == "Escape") {
            EXPECT_LT(r.now, all.now - 1'000'000'000);
            EXPECT_NE(r.screen.textAt(22, 1, 5), "Press");
        } else {
            // Read by the melt: the prompt still waits, and the run ends there.
            EXPECT_EQ(r.now, all.now);
            EXPECT_EQ(r.screen.textAt(22, 1, 5), "Press");
            EXPECT_EQ(r.frames, kLossFrame);
        }
    }
}

TEST(GameOverTest, AKeyAfterTheMeltRestartsTheProgramAsAFreshRun) {
    Play play = lastShipLost();
    bool prompted = false, restarted = false, blackAtRestart = false;
    play.conditions = {
        {[&] { return prompted = promptShown(); }, "x"},
        // The title of the new run, then its prompt.
        {[&] {
             restarted = prompted && game.gameOverColor == 0;
             if (restarted) {
                 const auto& p = machine().pixels;
                 blackAtRestart = std::all_of(p.begin(), p.end(), [](auto c) { return c == 0; });
             }
             return restarted;
         },
         "Space"},
        {[&] { return restarted; }, "Space"},
        {[&] { return restarted && game.fuel == 1999; }, "F1"},
    };
    const RunResult r = play.run();
    EXPECT_EQ(r.frames, kLossFrame + 1) << "the frame count goes on across the restart";
    EXPECT_TRUE(blackAtRestart) << "the screen is cleared before the program starts again";
    const GameState& g = r.state;
    EXPECT_EQ(g.score, 0);
    EXPECT_EQ(g.level, 1);
    EXPECT_EQ(g.shipsLeft, 2);
    EXPECT_EQ(g.gameOverColor, 0);
    EXPECT_EQ(g.f1Color, 1) << "the title ran once, from colour 0";
    EXPECT_EQ(g.shipX, 150);
    EXPECT_EQ(g.shipDir, 0);
    EXPECT_EQ(r.screen.textAt(22, 1, 16), "SHOOTS LEFT  50 ");
    EXPECT_EQ(r.screen.colorAt(1, 1), 3) << "the first panel takes the title's colour";
}

}  // namespace
}  // namespace kv
