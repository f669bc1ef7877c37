#pragma once

namespace kv {

// Gauge line v: from (2, v / 20 + 60) to (15, v / 20 + 60), the y rounded by the display.
// A shorthand of one drawLine.
void drawGaugeLine(float v, int colour);
// The full gauge, whatever the fuel.
void drawFuelBar();
// The frame's unit of fuel; an empty tank costs the ship.
void burnFuel();

}  // namespace kv
