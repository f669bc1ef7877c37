/*
 * Plays the whole end-of-level sequence in one call: tones, fuel turned into score, formation and
 * counters put back, a faster next level, a flashing border. It works directly on the shared
 * `game` state, so the order counts: the bonus loop has to drain the fuel before the refill near
 * the end, and the play keys stay disabled until that refill is done.
 */
#include "sequences/level_complete.h"

#include <cmath>

#include "core/busy_wait.h"
#include "core/game_state.h"
#include "core/play_keys.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "machine/sound.h"
#include "objects/bombs.h"
#include "objects/formation.h"
#include "objects/fuel_gauge.h"
#include "status/status_panel.h"

namespace kv {

void levelComplete() {
    step();
    disablePlayKeys();
    step();
    setColor(15);
    busyWait(200000);
    step();
    playTone(2000, 1);
    step();
    playTone(1000, 1);
    step();
    playTone(1500, 1);
    step();
    printAt(6, 10, "FUEL BONUS");
    busyWait(500000);
    // The bonus: one point a unit of fuel, counted down over the gauge with a falling tone.
    for (;;) {
        step();
        if (!(game.fuel > 0)) break;
        step();
        game.fuel = game.fuel - 1;
        step();
        game.score = game.score + 1;
        step();
        // Fuel is already lowered here, so starting from 2000 the first line drawn is 1, and the
        // last, at fuel 0, is 2000.
        drawGaugeLine(2000 - game.fuel, 0);
        printScore();
        step();
        setTextCursor(6, 20);
        step();
        printNumber(game.fuel, true);
        step();
        // The pitch follows the fuel left: 1999 gives 2749, and the last unit gives 750.
        playTone(std::nearbyint(game.fuel + 750), 0.05);
        busyWait(500);
    }
    step();
    playTone(1000, 1);
    step();
    playTone(1500, 1);
    step();
    playTone(1250, 1);
    for (int c = 1; c <= 9; ++c) {
        step();
        startingLayout(c);
    }
    step();
    game.kills = 0;
    step();
    rowsToStartingHeights();
    step();
    game.driftDx = 1;
    step();
    game.emptyGunFrames = 0;
    step();
    game.shotsFired = 0;
    step();
    clearScreen();
    step();
    game.level = game.level + 1;
    drawFuelBar();
    step();
    setColor(9);
    printFuelLabel();
    step();
    game.delayBase = game.delayBase - 750;
    // The border flash: the frame through colours 1 to 15, fifty times, the panel in green.
    for (int repeat = 1; repeat <= 50; ++repeat) {
        step();
        for (int k = 1; k <= 15; ++k) {
            step();
            setColor(k);
            drawPlayfieldFrame();
            step();
            // The frame has just used colour k, so green is set again before the panel is redrawn
            // in each of the 750 inner passes.
            setColor(2);
            printShipsLeft(ReserveIcons::ByShipsLeft);
            printScore();
            printLevel();
            printShotsLeft();
        }
        step();
        game.driftFrames = 0;
        step();
        bombsToStartingHeights();
    }
    step();
    game.fuel = 2000;
    step();
    enablePlayKeys();
    step();
}

}  // namespace kv
