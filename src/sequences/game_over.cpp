#include "sequences/game_over.h"

#include <cmath>
#include <cstdint>

#include "core/game_state.h"
#include "core/key_wait.h"
#include "core/play_keys.h"
#include "machine/clock_random.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "machine/program.h"
#include "machine/sound.h"

namespace kv {

namespace {

// One 49 x 49 capture in the display's image form fits in these words.
constexpr std::size_t kMeltBufferWords = 3001;

// The integer part of a random number x n: 0 to n - 1.
double integerPart(float drawn, double n) {
    return std::trunc(static_cast<double>(drawn) * n);
}

}  // namespace

void gameOver() {
    gameEnded();
    step();
    disablePlayKeys();
    step();
    playTone(250, 3);
    step();
    playTone(100, 5);
    for (int pass = 1; pass <= 10000; ++pass) {
        step();
        game.gameOverColor = game.gameOverColor + 1;
        step();
        setColor(game.gameOverColor);
        step();
        // Tested after the colour is set: 1 to 10 once, then 2 to 10 over and over.
        if (game.gameOverColor == 10) {
            step();
            game.gameOverColor = 1;
        }
        step();
        printAt(11, 17, "GAME OVER");
    }
    step();
    setScreenMode();  // already in force: picture and colour stay
    // The melt: random squares of the picture, each moved down one pixel.
    static CaptureBuffer meltBuffer(kMeltBufferWords);
    for (int pass = 1; pass <= 3000; ++pass) {
        step();
        const float secondsX = clockSeconds();
        step();
        reseed(secondsX);
        step();
        const float drawnX = random();
        step();
        const double meltX = integerPart(drawnX, 271);
        step();
        const float secondsY = clockSeconds();
        step();
        reseed(secondsY);
        step();
        const float drawnY = random();
        step();
        const double meltY = integerPart(drawnY, 150);
        step();
        getImage(meltX, meltY, meltX + 48, meltY + 48, meltBuffer);
        step();
        putImage(meltX, meltY + 1, meltBuffer);
        step();
        const bool escape = readKey() == "\x1b";
        step();
        if (escape) {
            step();
            terminate();
        }
    }
    step();
    printAt(22, 1, "Press any key to continue...");
    step();
    readKeyUntilOne();
    step();
    clearScreen();
    step();
    restart();
}

}  // namespace kv
