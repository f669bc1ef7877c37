/*
 * Takes the program from its entry to the frame loop. startUp readies keys, display and sprites,
 * shows the title and hands over to setUpNewGame, which fills the shared game state before drawing
 * what depends on it. Neither returns, because the chain ends in runFrameLoop.
 */
#include "core/start_up.h"

#include <string>

#include "core/frame_loop.h"
#include "core/game_state.h"
#include "core/key_wait.h"
#include "core/play_keys.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "machine/program.h"
#include "objects/bombs.h"
#include "objects/formation.h"
#include "objects/fuel_gauge.h"
#include "objects/stars.h"
#include "sequences/title_screen.h"
#include "sprites/sprite_set.h"
#include "status/status_panel.h"

namespace kv {

void startUp() {
    step();
    enableKey(GameKey::F1);
    step();
    enablePlayKeys();
    step();
    bombsToStartingHeights();
    step();
    setScreenMode();
    loadAllSpriteSets();
    step();
    game.titleX = 30;
    step();
    game.titleDx = 1;
    step();
    game.titleDelay = 500000;
    step();
    // Bound before the title screen, since the frame loop that binds F1 on every pass has not
    // begun.
    bindKey(GameKey::F1, quitGame);
    runTitleScreen();
    titleLeft();
    step();
    clearScreen();
    setUpNewGame();
}

void setUpNewGame() {
    step();
    for (int c = 1; c <= 9; ++c) {
        step();
        startingLayout(c);
    }
    step();
    rowsToStartingHeights();
    step();
    game.shipsLeft = 2;
    step();
    game.shotsPerShip = 50;
    step();
    game.delayBase = 5000;
    step();
    game.driftDx = 1;
    step();
    game.level = 1;
    step();
    game.fuel = 2000;
    // Score is not assigned in this function, so printScore shows whatever it held on entry.
    printLevel();
    printScore();
    printShotsLeft();
    step();
    setColor(15);
    drawPlayfieldFrame();
    printShipsLeft(ReserveIcons::Three);
    step();
    setTextCursor(11, 9);
    step();
    printText("PRESS ANY KEY TO PLAY GAME", true);
    step();
    readKeyUntilOne();
    step();
    setColor(0);
    step();
    setTextCursor(11, 9);
    step();
    // The 27 blanks start where the 26-character prompt did and so cover it whole.
    printText(std::string(27, ' '), true);
    step();
    setColor(2);
    step();
    game.shipX = 150;
    step();
    game.shipY = 150;
    initStars();
    step();
    // Position 150, 150 puts the image at 144, 140.
    putImage(game.shipX - 6, game.shipY - 10, imageOf(sprites.VEXSHIP));
    printShipsLeft(ReserveIcons::TwoAndBlank);
    drawFuelBar();
    step();
    setColor(9);
    printFuelLabel();
    runFrameLoop();
}

}  // namespace kv
