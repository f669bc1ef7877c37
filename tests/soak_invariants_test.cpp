#include <gtest/gtest.h>

#include <functional>

#include "soak/invariants.h"

namespace kv {
namespace {

// A state as the first frame of a game finds it, with the star field set up.
GameState firstFrame() {
    GameState g{};
    g.level = 1;
    g.delayBase = 5000;
    g.shipX = 150;
    g.shipY = 150;
    g.shipsLeft = 2;
    g.shotsPerShip = 50;
    g.fuel = 2000;
    g.driftDx = 1;
    for (int c = 1; c <= 9; ++c) {
        g.alienX[1][c] = 30.0f * c;
        g.alienX[2][c] = 30.0f * c + 15;
        g.alienX[3][c] = 30.0f * c;
    }
    for (int r = 1; r <= 3; ++r) g.rowY[r] = g.bombY[r] = 10.0f + 10 * r;
    for (int s = 1; s <= 50; ++s) {
        g.starX[s] = static_cast<float>(s * 6);
        g.starY[s] = static_cast<float>(s * 3);
        g.starSpeed[s] = static_cast<float>(1 + s % 15);
    }
    return g;
}

TEST(SoakInvariantsTest, AGoodStateKeepsEveryRule) {
    EXPECT_EQ(brokenInvariants(firstFrame()), std::vector<std::string>{});
    GameState late = firstFrame();
    late.level = 9;
    late.delayBase = 5000 - 750 * 8;
    late.shipX = 313;    // a move served inside the glide's own
    late.shotX[0] = 26;  // a fire cut short by a respawn
    late.shotY[0] = 140;
    late.shotsFired = 50;
    late.fuel = -1;
    late.alienX[2][9] = -50 + 25;
    late.alienX[1][1] = 29;  // a new wave drifts one to the left of its start
    late.kills = 1;
    late.starPrevX[4] = 23;
    late.starPrevY[4] = 159;
    EXPECT_EQ(brokenInvariants(late), std::vector<std::string>{});
    // Before the star field is set up its fields are all 0, which is no range of theirs.
    GameState noStars = firstFrame();
    for (int s = 1; s <= 50; ++s) noStars.starX[s] = noStars.starY[s] = noStars.starSpeed[s] = 0;
    EXPECT_FALSE(starFieldSetUp(noStars));
    EXPECT_EQ(brokenInvariants(noStars), std::vector<std::string>{});
}

struct Breach {
    const char* what;
    std::function<void(GameState&)> make;
    const char* report;  // the start of the line that names it
};

TEST(SoakInvariantsTest, EachBrokenRuleIsNamed) {
    const Breach cases[] = {
        {"ship two past the right bound", [](GameState& g) { g.shipX = 314; }, "shipX is 314"},
        {"ship two past the left bound", [](GameState& g) { g.shipX = 24; }, "shipX is 24"},
        {"a 51st shot", [](GameState& g) { g.shotsFired = 51; }, "shotsFired is 51"},
        {"fuel below -1", [](GameState& g) { g.fuel = -2; }, "fuel is -2"},
        {"a 28th kill", [](GameState& g) { g.kills = 28; }, "kills is 28"},
        {"a kill with no alien parked", [](GameState& g) { g.kills = 1; },
         "0 aliens parked but kills is 1"},
        {"a parked alien drifted off",
         [](GameState& g) {
             g.alienX[1][1] = -20;
             g.kills = 1;
         },
         "alienX[1][1] (parked) is -20"},
        {"a live alien too far right", [](GameState& g) { g.alienX[2][9] = 286 + 25; },
         "alienX[2][9] (live) is 311"},
        {"a star off the screen", [](GameState& g) { g.starX[7] = 319; }, "starX[7] is 319"},
        {"a star below the bottom", [](GameState& g) { g.starY[50] = 200; }, "starY[50] is 200"},
        {"a star too fast", [](GameState& g) { g.starSpeed[1] = 16; }, "starSpeed[1] is 16"},
        {"a star drawn outside", [](GameState& g) { g.starPrevX[3] = 5, g.starPrevY[3] = 20; },
         "starPrev[3] is outside"},
        {"a bomb below its travel", [](GameState& g) { g.bombY[2] = 152; }, "bombY[2] is 152"},
        {"a bomb at an odd height", [](GameState& g) { g.bombY[1] = 21; }, "bombY[1] is odd"},
        {"element 0 written", [](GameState& g) { g.alienX[0][3] = 1; }, "an element the game"},
        {"delay out of step", [](GameState& g) { g.level = 2; }, "delayBase does not match"},
    };
    for (const Breach& c : cases) {
        GameState g = firstFrame();
        c.make(g);
        const std::vector<std::string> broken = brokenInvariants(g);
        // One line each, but 28 kills cannot match the 27 aliens that can be parked either.
        ASSERT_EQ(broken.size(), g.kills > 27 ? 2u : 1u)
            << c.what << ": " << ::testing::PrintToString(broken);
        EXPECT_EQ(broken[0].rfind(c.report, 0), 0u) << c.what << ": " << broken[0];
    }
}

}  // namespace
}  // namespace kv
