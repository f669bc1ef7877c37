/*
 * Sets up and runs a field of 50 falling stars. An update blanks a star's last drawn pixel, draws
 * the star at its present place if that is inside the window, then moves it down for the next
 * frame.
 */
#include "objects/stars.h"

#include "core/game_state.h"
#include "machine/clock_random.h"
#include "machine/display.h"
#include "machine/key_events.h"

namespace kv {

namespace {

constexpr int kStars = 50;

// The window stars are drawn in, bounds included, inside the playfield frame.
bool inStarWindow(int s) {
    return game.starX[s] >= 23 && game.starX[s] <= 318 && game.starY[s] >= 15 &&
           game.starY[s] <= 159;
}

}  // namespace

void initStars() {
    step();
    for (int s = 1; s <= kStars; ++s) {
        step();
        const float x = randomUpTo(318);
        step();
        game.starX[s] = x;
        step();
        const float y = randomUpTo(159);
        step();
        game.starY[s] = y;
        step();
        const float speed = randomUpTo(15);
        step();
        game.starSpeed[s] = speed;
    }
    step();
}

void updateStars() {
    step();
    for (int s = 1; s <= kStars; ++s) {
        step();
        setPixel(game.starPrevX[s], game.starPrevY[s], 0);
        step();
        const int colour = game.starSpeed[s] == 1 ? 1 : 9;
        step();
        // The previous place is stored only when the star is drawn, so it still names the last
        // drawn pixel after the star has left the window.
        if (inStarWindow(s)) {
            step();
            setPixel(game.starX[s], game.starY[s], colour);
            step();
            game.starPrevX[s] = game.starX[s];
            step();
            game.starPrevY[s] = game.starY[s];
        }
        step();
        // Speed 1 falls two pixels a frame. A star restarted at y 1 with that speed reaches the
        // window's top, y 15, after seven moves.
        game.starY[s] = game.starY[s] + game.starSpeed[s] + 1;
        step();
        if (game.starY[s] > 199) {
            step();
            // randomUpTo(1) is always 1, but it still draws its number.
            const float y = randomUpTo(1);
            step();
            game.starY[s] = y;
            step();
            const float speed = randomUpTo(2);
            step();
            game.starSpeed[s] = speed;
        }
    }
    step();
}

}  // namespace kv
