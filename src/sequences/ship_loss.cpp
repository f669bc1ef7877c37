/*
 * Takes a ship away and either ends the game or sets up the next one. `loseShip` resets fuel and
 * shots, clears the screen and disables the play keys; `respawn` redraws the field and panel,
 * shows the prompt and enables the keys again.
 */
#include "sequences/ship_loss.h"

#include "core/busy_wait.h"
#include "core/game_state.h"
#include "core/play_keys.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "machine/sound.h"
#include "objects/bombs.h"
#include "objects/formation.h"
#include "objects/fuel_gauge.h"
#include "sequences/game_over.h"
#include "status/status_panel.h"

namespace kv {

void loseShip() {
    step();
    game.shipsLeft = game.shipsLeft - 1;
    step();
    // Zero still plays on: going from 1 to 0 respawns, going from 0 to -1 ends the game.
    if (!(game.shipsLeft > -1)) {
        gameOver();  // never returns
        return;
    }
    step();
    game.shotsPerShip = 50;
    step();
    game.fuel = 2000;
    step();
    game.shotsFired = 0;
    step();
    clearScreen();
    step();
    disablePlayKeys();
    step();
    playTone(250, 3);
    step();
    playTone(100, 5);
    respawn();
    step();
}

void respawn() {
    step();
    for (int r = 1; r <= 3; ++r) {
        step();
        // Copied before `rowsToStartingHeights` is called below, so these are the heights at the
        // moment of the loss.
        game.prevRowY[r] = game.rowY[r];
    }
    step();
    game.emptyGunFrames = 0;
    step();
    setColor(7);
    drawPlayfieldFrame();
    drawFuelBar();
    printScore();
    step();
    setColor(9);
    printFuelLabel();
    printLevel();
    printShotsLeft();
    step();
    printAt(11, 17, "GET READY");
    busyWait(500000);
    step();
    // Nine spaces, one for each character of the prompt, blank it out.
    printAt(11, 17, "         ");
    step();
    setColor(2);
    printShipsLeft(ReserveIcons::ByShipsLeft);
    step();
    rowsToStartingHeights();
    step();
    bombsToStartingHeights();
    step();
    enablePlayKeys();
    step();
}

}  // namespace kv
