/*
 * Draws the fuel gauge and burns one unit of fuel a call.
 */
#include "objects/fuel_gauge.h"

#include "core/game_state.h"
#include "machine/display.h"
#include "machine/key_events.h"
#include "sequences/ship_loss.h"

namespace kv {

void drawGaugeLine(float v, int colour) {
    const float y = v / 20 + 60;
    drawLine(2, y, 15, y, colour);
}

void drawFuelBar() {
    step();
    for (int v = 1; v <= 2000; ++v) {
        step();
        drawGaugeLine(static_cast<float>(v), 2);
    }
    step();
}

void burnFuel() {
    step();
    drawGaugeLine(2000 - game.fuel, 0);
    step();
    game.fuel = game.fuel - 1;
    step();
    // Fuel 0 is still survived.
    if (game.fuel == -1) loseShip();
    step();
}

}  // namespace kv
