/*
 * Runs play as one endless loop over the shared game state. A pass binds the keys, moves the
 * objects, draws the ship, then waits and burns fuel, with dispatch steps in between. Since
 * runFrameLoop has no exit of its own, play can end only inside something it calls or in a key
 * handler such as quitGame.
 */
#include "core/frame_loop.h"

#include "core/busy_wait.h"
#include "core/game_state.h"
#include "machine/frames.h"
#include "machine/key_events.h"
#include "machine/program.h"
#include "objects/bombs.h"
#include "objects/formation.h"
#include "objects/fuel_gauge.h"
#include "objects/ship.h"
#include "objects/shots.h"
#include "objects/stars.h"
#include "sequences/ship_loss.h"

namespace kv {

void quitGame() {
    step();
    terminate();
}

void runFrameLoop() {
    step();
    for (;;) {
        frameBegins();
        bindKey(GameKey::F1, quitGame);
        step();
        bindKey(GameKey::Right, moveRight);
        step();
        bindKey(GameKey::Left, moveLeft);
        step();
        bindKey(GameKey::Down, fireShot);
        updateFormation();
        step();
        if (game.shotsFired > 0) updateShots();
        step();
        if (game.shipDir == 1) moveLeft();
        step();
        if (game.shipDir == 2) moveRight();
        step();
        // Counting from 0, the 101st pass with an empty gun is the first to exceed 100.
        if (game.shotsFired == game.shotsPerShip) {
            step();
            game.emptyGunFrames = game.emptyGunFrames + 1;
        }
        step();
        if (game.emptyGunFrames > 100) {
            step();
            game.emptyGunFrames = 0;
            loseShip();
        }
        step();
        updateStars();
        step();
        updateBombs();
        step();
        drawShip();
        step();
        frameWaitBegins();
        // With delayBase at 5000, 10 shots leave 3000 units; from 25 shots on, busyWait only
        // steps.
        busyWait(game.delayBase - game.shotsFired * 200);
        step();
        burnFuel();
        step();
        frameEnds();
        // The jump back to the first step is a step of its own.
        step();
    }
}

}  // namespace kv
