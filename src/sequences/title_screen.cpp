/*
 * Shows the title picture and animates it until a key is read. The heading is drawn once; each
 * pass of the loop then draws three aliens, the key help and the F1 line, moves the aliens and
 * polls the keyboard. Position, direction, colour and delay live in `game`, so they carry over
 * from pass to pass.
 */
#include "sequences/title_screen.h"

#include <string>

#include "core/busy_wait.h"
#include "core/game_state.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "sprites/sprite_set.h"

namespace kv {

void runTitleScreen() {
    step();
    clearScreen();
    step();
    setColor(9);
    step();
    printAt(1, 15, "KELVOTRANE");
    step();
    setColor(14);
    step();
    printAt(3, 10, "SHOOT AT ALIEN SHIPS");
    step();
    printAt(4, 8, "SCORE 100 POINTS PER HIT");
    step();
    for (;;) {
        // A later pass begins after the dispatch point of the key wait below.
        putImage(game.titleX, 40, imageOf(sprites.ALIEN1));
        step();
        putImage(game.titleX, 60, imageOf(sprites.ALIEN2));
        step();
        putImage(game.titleX, 80, imageOf(sprites.ALIEN3));
        step();
        setColor(10);
        step();
        printAt(15, 9, "DIRECTIONS ARE SIMPLE");
        step();
        setColor(3);
        step();
        setTextCursor(17, 1);
        step();
        printText("MOVE LEFT ", false);
        step();
        printNumber(4, false);
        step();
        printText(" MOVE RIGHT ", false);
        step();
        printNumber(6, false);
        step();
        printText(" FIRE ", false);
        step();
        printNumber(2, false);
        step();
        printText("", true);
        step();
        game.f1Color = game.f1Color + 1;
        step();
        // The wrap comes before the colour is used: 14 becomes 15 and then 1, so the line cycles
        // through 1 to 14.
        if (game.f1Color == 15) {
            step();
            game.f1Color = 1;
        }
        step();
        setColor(game.f1Color);
        step();
        printAt(18, 12, "HIT F1 TO QUIT");
        step();
        setColor(3);
        step();
        game.titleX = game.titleX + game.titleDx;
        step();
        // The test follows the move, so a picture can be drawn once beyond the limit: from 279
        // with a step of 2 it reaches 281, turns, and is back at 279 a pass later.
        if (game.titleX < 30 || game.titleX > 280) {
            step();
            game.titleDx = -game.titleDx;
        }
        busyWait(game.titleDelay);
        step();
        // The value found on entry serves the first pass alone; later passes wait with 1.
        game.titleDelay = 1;
        step();
        printAt(19, 7, "PRESS ANY KEY TO PLAY GAME");
        step();
        const bool keyRead = !readKey().empty();
        step();
        if (keyRead) break;
        awaitingKey();
    }
    step();
}

}  // namespace kv
