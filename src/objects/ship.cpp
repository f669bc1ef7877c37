#include "objects/ship.h"

#include "core/game_state.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "sequences/ship_loss.h"
#include "sprites/sprite_set.h"

namespace kv {

namespace {

// The ship's half-width against the aliens.
constexpr float kShipHalfWidth = 9;

// The alien of row r in the column hitCol names now touches the ship.
bool alienTouchesShip(int r) {
    const float alienX = at(game.alienX[r], game.hitCol);
    return game.shipY > game.rowY[r] && game.shipY - 10 < game.rowY[r] &&
           game.shipX + kShipHalfWidth > alienX && game.shipX - kShipHalfWidth < alienX;
}

// The steps of moveLeft (direction 1) and moveRight (direction 2), which differ only in their
// bound and their sign. The ship is drawn, and tested, at its place before the move.
void moveShip(float direction) {
    const bool right = direction == 2;
    game.shipDir = direction;
    step();
    game.oldShipX = game.shipX;
    step();
    if (right ? game.shipX > 311 : game.shipX < 27) {
        step();
        return;
    }
    step();
    game.shipX = right ? game.shipX + 1 : game.shipX - 1;
    step();
    game.newShipX = game.shipX;
    step();
    game.shipX = game.oldShipX;
    drawShip();
    step();
    game.shipX = game.newShipX;
    step();
    setColor(0);
    step();
}

}  // namespace

void moveRight() {
    step();
    moveShip(2);
}

void moveLeft() {
    step();
    moveShip(1);
}

void drawShip() {
    step();
    putImage(game.shipX - 6, game.shipY - 10, imageOf(sprites.VEXSHIP));
    for (;;) {
        step();
        game.hitCol = game.hitCol + 1;
        step();
        if (game.hitCol > 9) {
            step();
            game.hitCol = 0;
            step();
            return;
        }
        // Each test reads hitCol afresh: a handler run between them may have moved it.
        for (int r : {2, 1, 3}) {
            step();
            if (alienTouchesShip(r)) loseShip();
        }
    }
}

}  // namespace kv
