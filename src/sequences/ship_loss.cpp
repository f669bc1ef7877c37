#include "sequences/ship_loss.h"

#include "core/busy_wait.h"
#include "core/game_state.h"
#include "objects/fuel_gauge.h"
#include "platform/display.h"
#include "platform/key_events.h"
#include "platform/sound.h"
#include "sequences/game_over.h"
#include "status/status_panel.h"

namespace kv {

void loseShip() {
    step();
    game.shipsLeft = game.shipsLeft - 1;
    step();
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
    clearScreen();
    disableKey(GameKey::Left);
    disableKey(GameKey::Right);
    disableKey(GameKey::Down);
    playTone(250, 3);
    playTone(100, 5);
    respawn();
}

void respawn() {
    step();
    for (int r = 1; r <= 3; ++r) {
        step();
        game.prevRowY[r] = game.rowY[r];
    }
    step();
    game.emptyGunFrames = 0;
    setColor(7);
    drawPlayfieldFrame();
    drawFuelBar();
    printScore();
    setColor(9);
    printFuelLabel();
    printLevel();
    printShotsLeft();
    printAt(11, 17, "GET READY");
    busyWait(500000);
    printAt(11, 17, "         ");
    setColor(2);
    printShipsLeft(ReserveIcons::ByShipsLeft);
    step();
    game.rowY[1] = 20;
    step();
    game.rowY[2] = 30;
    step();
    game.rowY[3] = 40;
    step();
    game.bombY[1] = 20;
    step();
    game.bombY[2] = 30;
    step();
    game.bombY[3] = 40;
    enableKey(GameKey::Left);
    enableKey(GameKey::Right);
    enableKey(GameKey::Down);
}

}  // namespace kv
