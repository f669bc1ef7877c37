/*
 * Draws the status texts, reserve-ship icons, fuel label and playfield frame from the current
 * `game` values at fixed places. The printing functions set their own cursor, so callers can use
 * them in whatever order suits the colours they want. Values are read at the moment of the call,
 * so a changed counter shows up at the next one.
 */
#include "status/status_panel.h"

#include "core/game_state.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "sprites/sprite_set.h"

namespace kv {

void printScore() {
    step();
    setTextCursor(1, 1);
    step();
    printText("SCORE ", false);
    step();
    printNumber(game.score, true);
    step();
}

void printLevel() {
    step();
    setTextCursor(1, 20);
    step();
    printText("LEVEL ", false);
    step();
    printNumber(game.level, true);
    step();
}

void printShotsLeft() {
    step();
    setTextCursor(22, 1);
    step();
    printText("SHOOTS LEFT ", false);
    step();
    // Derived at print time: 50 shots a ship with 12 fired shows 38.
    printNumber(game.shotsPerShip - game.shotsFired, true);
    step();
}

void printShipsLeft(ReserveIcons icons) {
    step();
    setTextCursor(22, 20);
    step();
    printText("SHIPS LEFT ", true);
    step();
    switch (icons) {
        case ReserveIcons::Three:
            putImage(250, 166, imageOf(sprites.VEXSHIP));
            step();
            putImage(270, 166, imageOf(sprites.VEXSHIP));
            step();
            putImage(290, 166, imageOf(sprites.VEXSHIP));
            break;
        case ReserveIcons::TwoAndBlank:
            putImage(250, 166, imageOf(sprites.VEXSHIP));
            step();
            putImage(270, 166, imageOf(sprites.VEXSHIP));
            step();
            // The third place is painted with the blank picture, since leaving it out would keep
            // whatever was drawn there.
            putImage(290, 166, imageOf(sprites.BLANK));
            break;
        // Draws two icons, one or none and erases nothing, so a lower count shows properly only on
        // a cleared spot; `loseShip` clears the screen before this runs.
        case ReserveIcons::ByShipsLeft:
            if (game.shipsLeft == 2) {
                step();
                putImage(250, 166, imageOf(sprites.VEXSHIP));
                step();
                putImage(270, 166, imageOf(sprites.VEXSHIP));
            } else {
                step();
                if (game.shipsLeft == 1) {
                    step();
                    putImage(250, 166, imageOf(sprites.VEXSHIP));
                }
            }
            break;
    }
    step();
}

void drawPlayfieldFrame() {
    step();
    drawLine(19, 14, 319, 14, -1);
    step();
    drawLine(319, 14, 319, 160, -1);
    step();
    drawLine(19, 14, 19, 160, -1);
    step();
    drawLine(319, 160, 19, 160, -1);
    step();
}

void printFuelLabel() {
    step();
    const char* letters[] = {"F", "u", "e", "l"};
    for (int i = 0; i < 4; ++i) {
        step();
        // The letters stand one below the other, in rows 4 to 7 of column 2, so the cursor is
        // placed anew for each.
        setTextCursor(4 + i, 2);
        step();
        printText(letters[i], true);
    }
    step();
}

}  // namespace kv
