#include "sequences/title_screen.h"

#include <string>

#include "core/busy_wait.h"
#include "core/game_state.h"
#include "platform/display.h"
#include "platform/key_events.h"
#include "sprites/sprite_set.h"

namespace kv {

void runTitleScreen() {
    step();
    clearScreen();
    setColor(9);
    printAt(1, 15, "KELVOTRANE");
    setColor(14);
    printAt(3, 10, "SHOOT AT ALIEN SHIPS");
    printAt(4, 8, "SCORE 100 POINTS PER HIT");
    for (;;) {
        step();
        putImage(game.titleX, 40, imageOf(sprites.ALIEN1));
        putImage(game.titleX, 60, imageOf(sprites.ALIEN2));
        putImage(game.titleX, 80, imageOf(sprites.ALIEN3));
        setColor(10);
        printAt(15, 9, "DIRECTIONS ARE SIMPLE");
        setColor(3);
        setTextCursor(17, 1);
        printText("MOVE LEFT ", false);
        printNumber(4, false);
        printText(" MOVE RIGHT ", false);
        printNumber(6, false);
        printText(" FIRE ", false);
        printNumber(2, false);
        printText("", true);
        game.f1Color = game.f1Color + 1;
        step();
        if (game.f1Color == 15) game.f1Color = 1;
        setColor(game.f1Color);
        printAt(18, 12, "HIT F1 TO QUIT");
        setColor(3);
        game.titleX = game.titleX + game.titleDx;
        step();
        if (game.titleX < 30 || game.titleX > 280) game.titleDx = -game.titleDx;
        busyWait(game.titleDelay);
        game.titleDelay = 1;
        step();
        printAt(19, 7, "PRESS ANY KEY TO PLAY GAME");
        if (!readKey().empty()) break;
        awaitingKey();
    }
    step();
}

}  // namespace kv
