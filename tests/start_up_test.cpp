#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <utility>

#include "data_dir_fixture.h"
#include "machine/image_layout.h"
#include "play_fixture.h"
#include "play_scenes.h"
#include "sprites/sprite_set.h"
#include "testing/scripted_run.h"

namespace kv {
namespace {

// The presses below are timed against this, either just before it runs out or well after it.
constexpr double kFirstTitleWait = 500000;  // delay units of the title's first pass

// A status other than 0 is reported but does not stop the test, so the checks on the returned
// result still run and show how far the program got.
RunResult runWith(std::vector<ScriptedPress> presses, std::uint64_t frames = 0) {
    ScriptedRun run;
    run.presses = std::move(presses);
    run.frames = frames;
    run.dataDir = KV_DATA_DIR;
    RunResult r = runScripted(run);
    EXPECT_EQ(r.outcome.status, 0) << r.outcome.message;
    return r;
}

TEST(StartUpTest, TheFirstKeyEndsTheTitleAndThePromptWaitsForASecond) {
    const RunResult r = runWith({pressAtUnits(0, "Space")});  // ends at the prompt's wait
    EXPECT_EQ(r.frames, 0u);
    EXPECT_EQ(r.screen.textAt(11, 9, 26), "PRESS ANY KEY TO PLAY GAME");
    EXPECT_EQ(r.screen.colorAt(11, 9), 15);
    // The first status lines take the colour the title screen left.
    EXPECT_EQ(r.screen.textAt(1, 1, 9), "SCORE  0 ");
    EXPECT_EQ(r.screen.textAt(1, 20, 9), "LEVEL  1 ");
    EXPECT_EQ(r.screen.textAt(22, 1, 16), "SHOOTS LEFT  50 ");
    for (int column : {1, 20}) EXPECT_EQ(r.screen.colorAt(1, column), 3);
    EXPECT_EQ(r.screen.colorAt(22, 1), 3);
    // This label is still white here; the second key has it printed again in green, which the next
    // test relies on to tell the two printings apart.
    EXPECT_EQ(r.screen.textAt(22, 20, 11), "SHIPS LEFT ");
    EXPECT_EQ(r.screen.colorAt(22, 20), 15);
    // The frame in white, corner to corner.
    for (auto [x, y] : {std::pair{19, 14}, {319, 14}, {19, 160}, {319, 160}, {170, 14}, {19, 90}})
        EXPECT_EQ(r.pixels[y * kScreenWidth + x], 15) << x << "," << y;

    Pictures pictures;
    for (int x : {250, 270, 290}) EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), x, 166)) << x;
    EXPECT_EQ(r.state.level, 1);
    EXPECT_EQ(r.state.fuel, 2000);
    EXPECT_EQ(r.state.shipX, 0) << "the ship's place is set only after the key";
}

TEST(StartUpTest, TheSecondKeyStartsPlayWithTheNewGameValues) {
    const RunResult r = runWith({pressAtUnits(0, "Space"), pressAtUnits(0, "x")}, 1);
    EXPECT_EQ(r.frames, 2u);
    EXPECT_EQ(r.screen.textAt(11, 9, 26).find("PRESS"), std::string::npos) << "prompt erased";
    EXPECT_EQ(r.screen.colorAt(22, 20), 2) << "the label is printed again in green";
    const std::string fuel = r.screen.textAt(4, 2, 1) + r.screen.textAt(5, 2, 1) +
                             r.screen.textAt(6, 2, 1) + r.screen.textAt(7, 2, 1);
    EXPECT_EQ(fuel, "Fuel");
    EXPECT_EQ(r.screen.colorAt(4, 2), 9);

    Pictures pictures;
    EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), 144, 140)) << "the ship in play";
    for (int x : {250, 270}) EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), x, 166)) << x;
    EXPECT_TRUE(imageAt(r, imageOf(sprites.BLANK), 290, 166)) << "the third icon is covered";

    const GameState& g = r.state;
    // The starting layout, one frame on: one pixel down and one to the right.
    for (int c = 1; c <= 9; ++c) {
        EXPECT_EQ(g.alienX[1][c], 30 * c + 1);
        EXPECT_EQ(g.alienX[2][c], 30 * c + 16);
        EXPECT_EQ(g.alienX[3][c], 30 * c + 1);
    }
    EXPECT_EQ(g.rowY[1], 21);
    EXPECT_EQ(g.rowY[2], 31);
    EXPECT_EQ(g.rowY[3], 41);
    EXPECT_EQ(g.shipsLeft, 2);
    EXPECT_EQ(g.shotsPerShip, 50);
    EXPECT_EQ(g.driftDx, 1);
    EXPECT_EQ(g.shipX, 150);
    EXPECT_EQ(g.shipY, 150);
    EXPECT_EQ(g.shipDir, 0);
    EXPECT_EQ(g.titleDelay, 1);
    for (int row = 0; row <= 3; ++row)
        EXPECT_EQ(g.alienX[row][0], 0) << "element 0 is never written";
    EXPECT_EQ(g.rowY[0], 0);
}

TEST(StartUpTest, AnyKeyEndsTheTitleAndStartsPlay) {
    // F1 is left out because it ends the program instead. The same key serves for both presses, so
    // each one is tried on the title and at the prompt.
    for (const char* key : {"Up", "Tab", "F5", "Delete", "Backspace", "Escape"}) {
        const RunResult r = runWith({pressAtUnits(0, key), pressAtUnits(0, key)}, 1);
        EXPECT_EQ(r.frames, 2u) << key;
    }
}

TEST(StartUpTest, F1EndsTheProgramOnTheTitleAndAtThePrompt) {
    const RunResult onTitle = runWith({pressAtUnits(1000, "F1")});
    EXPECT_EQ(onTitle.frames, 0u);
    EXPECT_EQ(onTitle.screen.textAt(1, 15, 10), "KELVOTRANE");
    // The clock counts nanoseconds. The press comes at 1000 units, about 4 ms, while the whole
    // first wait takes about 2 s, so a time under 1 s shows that F1 did not have to wait for the
    // pass to end.
    EXPECT_LT(onTitle.now, 1'000'000'000) << "served inside the first pass's wait";

    // The first key leaves the title, F1 comes at 600000 units while the prompt waits, and the
    // last key at 700000 would start play if the program were still running.
    const RunResult atPrompt =
        runWith({pressAtUnits(0, "a"), pressAtUnits(kFirstTitleWait + 100000, "F1"),
                 pressAtUnits(kFirstTitleWait + 200000, "b")});
    EXPECT_EQ(atPrompt.frames, 0u) << "F1 ends the program, it does not start a game";
    EXPECT_EQ(atPrompt.screen.textAt(11, 9, 26), "PRESS ANY KEY TO PLAY GAME");
}

TEST(TitleScreenTest, ThePromptComesAfterTheFirstWaitAndAKeyThenEndsTheTitle) {
    // Stopping 1000 units before the wait is over keeps the first pass on the screen, where the 26
    // cells of the title's prompt must still be blank.
    const RunResult during = runWith({pressAtUnits(kFirstTitleWait - 1000, "F1")});
    EXPECT_EQ(during.screen.textAt(19, 7, 26), std::string(26, ' '));
    EXPECT_EQ(during.screen.textAt(17, 1, 37), "MOVE LEFT  4  MOVE RIGHT  6  FIRE  2 ");
    EXPECT_EQ(during.screen.colorAt(17, 1), 3);
    EXPECT_EQ(during.screen.textAt(18, 12, 14), "HIT F1 TO QUIT");
    EXPECT_EQ(during.screen.colorAt(18, 12), 1) << "the quit hint's first colour";

    // A key pressed in the first wait is read at the end of the first pass.
    const RunResult keyed = runWith({pressAtUnits(1000, "a")});
    EXPECT_EQ(keyed.state.titleX, 31);
    EXPECT_EQ(keyed.state.f1Color, 1);
    EXPECT_EQ(keyed.state.titleDelay, 1);
}

TEST(TitleScreenTest, TheAliensSweepWithinTheirBoundsAndTheHintSkipsColour15) {
    // Each time is a separate run from the start, so these are samples of the sweep at six points
    // and not one continuous watch over it.
    for (double at : {600000.0, 800000.0, 1000000.0, 1200000.0, 1500000.0, 2000000.0}) {
        const RunResult r = runWith({pressAtUnits(at, "F1")});
        EXPECT_GE(r.state.titleX, 29) << at;
        EXPECT_LE(r.state.titleX, 281) << at;
        EXPECT_GE(r.state.f1Color, 1) << at;
        EXPECT_LE(r.state.f1Color, 14) << at;
        // The square is 1 for a step of 1 or -1, so either direction passes but a standstill does
        // not.
        EXPECT_EQ(r.state.titleDx * r.state.titleDx, 1) << at;
    }
}

// A run of the title alone, ended by F1 when `stop` holds.
RunResult titleUntil(std::function<bool()> stop) {
    PlayScript script({}, {{std::move(stop), "F1"}});
    ScriptedRun run;
    run.inputs = &script;
    run.dataDir = KV_DATA_DIR;
    RunResult r = runScripted(run);
    EXPECT_EQ(r.outcome.status, 0) << r.outcome.message;
    return r;
}

// Two sweeps and more: each pass draws the pictures at titleX and then steps it, turning
// after 281 and after 29; the hint runs through colours 1 to 14; the first pass waits 500000
// units and every later one 1.
TEST(TitleScreenTest, EachPassStepsThePicturesAndTheHintAndWaitsOneUnit) {
    constexpr std::size_t kPasses = 1010;
    std::vector<float> xs, hints;
    WaitMeter waits;
    ConditionPress meter = waits.watcher();
    const RunResult r = titleUntil([&] {
        meter.when();
        // The step of a pass: the hint of the pass is printed by then.
        if (game.titleDx != 0 && game.titleX != (xs.empty() ? 30 : xs.back())) {
            xs.push_back(game.titleX);
            hints.push_back(game.f1Color);
        }
        return xs.size() == kPasses;
    });
    float x = 30, dx = 1, hint = 0;
    std::vector<float> wantXs, wantHints;
    for (std::size_t pass = 1; pass <= kPasses; ++pass) {
        hint = hint + 1 == 15 ? 1 : hint + 1;
        wantHints.push_back(hint);
        x += dx;
        if (x < 30 || x > 280) dx = -dx;
        wantXs.push_back(x);
    }
    EXPECT_EQ(xs, wantXs);
    EXPECT_EQ(hints, wantHints);
    EXPECT_EQ(*std::max_element(xs.begin(), xs.end()), 281);
    EXPECT_EQ(*std::min_element(xs.begin(), xs.end()), 29);
    std::vector<long> wantWaits(kPasses - 1, 1);
    wantWaits.front() = 500000;
    EXPECT_EQ(waits.in(0), wantWaits);

    // Stopped after the step of the last pass: its pictures stand where it drew them.
    Pictures pictures;
    const int drawnAt = static_cast<int>(xs[kPasses - 2]);
    EXPECT_TRUE(imageAt(r, imageOf(sprites.ALIEN1), drawnAt, 40));
    EXPECT_TRUE(imageAt(r, imageOf(sprites.ALIEN2), drawnAt, 60));
    EXPECT_TRUE(imageAt(r, imageOf(sprites.ALIEN3), drawnAt, 80));
    const struct {
        int row, column;
        const char* text;
        int colour;
    } lines[] = {{1, 15, "KELVOTRANE", 9},
                 {3, 10, "SHOOT AT ALIEN SHIPS", 14},
                 {4, 8, "SCORE 100 POINTS PER HIT", 14},
                 {15, 9, "DIRECTIONS ARE SIMPLE", 10},
                 {17, 1, "MOVE LEFT  4  MOVE RIGHT  6  FIRE  2 ", 3},
                 {18, 12, "HIT F1 TO QUIT", static_cast<int>(hints.back())},
                 {19, 7, "PRESS ANY KEY TO PLAY GAME", 3}};
    for (const auto& l : lines) {
        const int length = static_cast<int>(std::string(l.text).size());
        EXPECT_EQ(r.screen.textAt(l.row, l.column, length), l.text);
        for (int c = l.column; c < l.column + length; ++c)
            if (l.text[c - l.column] != ' ') {
                EXPECT_EQ(r.screen.colorAt(l.row, c), l.colour) << l.text;
            }
    }
}

// After the second key, as the gauge begins and before the first frame: the prompt erased,
// the ship put at (144, 140) and the third icon covered.
TEST(StartUpTest, TheShipStandsInPlayBeforeTheFirstFrame) {
    Play play;
    play.conditions = {
        {[] { return game.starSpeed[50] > 0 && machine().pixel(8, 60) == 2; }, "F1"}};
    const RunResult r = play.run();
    EXPECT_EQ(r.frames, 0u);
    EXPECT_EQ(r.screen.textAt(11, 9, 27), std::string(27, ' ')) << "the prompt erased";
    Pictures pictures;
    EXPECT_TRUE(imageAt(r, imageOf(sprites.VEXSHIP), 144, 140));
    EXPECT_TRUE(imageAt(r, imageOf(sprites.BLANK), 290, 166));
    EXPECT_EQ(r.screen.colorAt(22, 20), 2);
    EXPECT_EQ(pixelOf(r, 8, 160), 0) << "the gauge only begun";
}

// Keys are enabled at start-up in the order F1, Left, Right, Down; the first frame binds
// Right, Left and Down in that order.
TEST(StartUpTest, TheKeysAreEnabledAndBoundInTheirOrder) {
    Play play;
    play.frames = 1;
    KeyStates keys;
    bool moved = false, downBoundFirst = false;
    play.conditions = {keys.watcher(), watch([&] {
                           if (moved || game.rowY[1] != 21) return;
                           moved = true;
                           downBoundFirst = machine().keys[3].handler != nullptr;
                       })};
    play.run();
    EXPECT_TRUE(downBoundFirst) << "all four bound before the formation's first move";
    EXPECT_EQ(keys.from("on:Q", 8),
              (std::vector<std::string>{"on:Q", "on:QL", "on:QLR", "on:QLRD", "bound:Q", "bound:QR",
                                        "bound:QLR", "bound:QLRD"}));
}

// The playfield's frame is one pixel wide, its corners at (19, 14) and (319, 160), in colour
// 15; nothing of it runs inside or below.
TEST(StartUpTest, ThePlayfieldFrameIsAOnePixelBorder) {
    Play play;
    play.frames = 1;
    const RunResult r = play.run();
    for (int y = 14; y <= 160; ++y) {
        EXPECT_EQ(pixelOf(r, 19, y), 15) << "left, row " << y;
        EXPECT_EQ(pixelOf(r, 319, y), 15) << "right, row " << y;
        if (y > 14 && y < 160) {
            EXPECT_EQ(pixelOf(r, 20, y), 0) << "inside the left, row " << y;
        }
    }
    for (int x = 19; x <= 319; ++x) {
        EXPECT_EQ(pixelOf(r, x, 14), 15) << "top, column " << x;
        EXPECT_EQ(pixelOf(r, x, 160), 15) << "bottom, column " << x;
        EXPECT_EQ(pixelOf(r, x, 161), 0) << "below, column " << x;
    }
}

}  // namespace
}  // namespace kv
