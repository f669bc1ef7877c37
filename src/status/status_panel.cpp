#include "status/status_panel.h"

#include "core/game_state.h"
#include "platform/display.h"
#include "platform/key_events.h"
#include "sprites/sprite_set.h"

namespace kv {

void printScore() {
    step();
    setTextCursor(1, 1);
    printText("SCORE ", false);
    printNumber(game.score, true);
}

void printLevel() {
    step();
    setTextCursor(1, 20);
    printText("LEVEL ", false);
    printNumber(game.level, true);
}

void printShotsLeft() {
    step();
    setTextCursor(22, 1);
    printText("SHOOTS LEFT ", false);
    printNumber(game.shotsPerShip - game.shotsFired, true);
}

void printShipsLeft(ReserveIcons icons) {
    step();
    setTextCursor(22, 20);
    printText("SHIPS LEFT ", true);
    switch (icons) {
        case ReserveIcons::Three:
            putImage(250, 166, imageOf(sprites.VEXSHIP));
            putImage(270, 166, imageOf(sprites.VEXSHIP));
            putImage(290, 166, imageOf(sprites.VEXSHIP));
            break;
        case ReserveIcons::TwoAndBlank:
            putImage(250, 166, imageOf(sprites.VEXSHIP));
            putImage(270, 166, imageOf(sprites.VEXSHIP));
            putImage(290, 166, imageOf(sprites.BLANK));
            break;
        case ReserveIcons::ByShipsLeft:
            if (game.shipsLeft == 2) {
                step();
                putImage(250, 166, imageOf(sprites.VEXSHIP));
                putImage(270, 166, imageOf(sprites.VEXSHIP));
            } else if (game.shipsLeft == 1) {
                step();
                putImage(250, 166, imageOf(sprites.VEXSHIP));
            }
            break;
    }
    step();
}

void drawPlayfieldFrame() {
    step();
    drawLine(19, 14, 319, 14, -1);
    drawLine(319, 14, 319, 160, -1);
    drawLine(19, 14, 19, 160, -1);
    drawLine(319, 160, 19, 160, -1);
}

void printFuelLabel() {
    step();
    const char* letters[] = {"F", "u", "e", "l"};
    for (int i = 0; i < 4; ++i) {
        step();
        setTextCursor(4 + i, 2);
        printText(letters[i], true);
    }
}

}  // namespace kv
