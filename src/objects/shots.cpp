#include "objects/shots.h"

#include "core/game_state.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "machine/sound.h"
#include "status/status_panel.h"

namespace kv {

namespace {

// A shot is a vertical line of three pixels from its point upwards.
void drawShotLine(int i) {
    drawLine(game.shotX[i], game.shotY[i], game.shotX[i], game.shotY[i] - 2, -1);
}

}  // namespace

void fireShot() {
    step();
    if (game.shotsFired == game.shotsPerShip) {
        step();
        return;
    }
    step();
    playTone(2000, 0.5);
    step();
    game.shotsFired = game.shotsFired + 1;
    step();
    setColor(14);
    printShotsLeft();
    step();
    at(game.shotY, game.shotsFired) = 140;
    step();
    at(game.shotX, game.shotsFired) = game.shipX;
    step();
    setColor(0);
    step();
}

void updateShots() {
    step();
    // Taken once: a shot fired while the shots move is first moved in the next frame.
    const float n = game.shotsFired;
    for (int i = 1; i <= n; ++i) {
        step();
        setColor(0);
        step();
        drawShotLine(i);
        step();
        setColor(3);
        step();
        game.shotY[i] = game.shotY[i] - 3;
        step();
        if (game.shotY[i] < 15) {
            step();
            game.shotX[i] = 400;  // right of the screen: drawn nowhere, hits nothing
        }
        step();
        drawShotLine(i);
    }
    step();
    setColor(0);
    step();
}

}  // namespace kv
