#pragma once

namespace kv {

// Handlers of Left and Right, and the frame loop's glide step.
void moveLeft();
void moveRight();
// Draws the ship and tests it against the formation.
void drawShip();

}  // namespace kv
