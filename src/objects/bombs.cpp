/*
 * Moves the three bombs down two pixels a frame, draws them, and costs the ship when one hits. A
 * bomb whose x is under 10 is inactive but still falls, and each frame it tries to take the x of a
 * random alien in the row of its own number. step() is a dispatch point, so a key handler may move
 * the ship in the middle of the loop.
 */
#include "objects/bombs.h"

#include "core/game_state.h"
#include "machine/clock_random.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "sequences/ship_loss.h"
#include "sprites/sprite_set.h"

namespace kv {

namespace {

constexpr float kActiveFromX = 10;  // a bomb with a smaller x is inactive
constexpr float kBottomY = 150;
constexpr float kRemovedX = -50;
constexpr float kRemovedY = 20;
constexpr float kShipHalfWidth = 6;  // the ship's box for bombs

// The bounds are strict: with shipY 140 a bombY of 132 can hit, while 130 and 140 cannot.
bool bombHitsShip(int i) {
    return game.bombY[i] < game.shipY && game.shipY - 10 < game.bombY[i] &&
           game.shipX + kShipHalfWidth > game.bombX[i] &&
           game.shipX - kShipHalfWidth < game.bombX[i];
}

}  // namespace

void bombsToStartingHeights() {
    game.bombY[1] = 20;
    step();
    game.bombY[2] = 30;
    step();
    game.bombY[3] = 40;
}

void updateBombs() {
    step();
    for (int i = 1; i <= 3; ++i) {
        step();
        const float bombPrevY = game.bombY[i];
        step();
        game.bombY[i] = game.bombY[i] + 2;
        step();
        if (game.bombX[i] < kActiveFromX) {
            step();
            // A choice that falls on a parked alien leaves the bomb inactive for this frame.
            const float column = randomUpTo(9);
            step();
            game.bombX[i] = at(game.alienX[i], column);
        }
        step();
        setColor(0);
        step();
        drawLine(game.bombX[i], bombPrevY, game.bombX[i], bombPrevY + 3, -1);
        step();
        if (game.bombX[i] >= kActiveFromX) {
            step();
            putImage(game.bombX[i], game.bombY[i], imageOf(sprites.BULLET));
            step();
            if (bombHitsShip(i)) loseShip();
        }
        step();
        if (game.bombY[i] > kBottomY) {
            step();
            if (game.bombX[i] >= kActiveFromX) {
                step();
                putImage(game.bombX[i] - 6, game.bombY[i] - 3, imageOf(sprites.BLANK));
            }
            step();
            // This x is under kActiveFromX, so the next frame looks for an alien again.
            game.bombX[i] = kRemovedX;
            step();
            game.bombY[i] = kRemovedY;
        }
    }
    step();
    setColor(0);
    step();
}

}  // namespace kv
