#pragma once

namespace kv {

// The one way to lose a ship: respawn while a reserve is left, else game over.
void loseShip();
void respawn();

}  // namespace kv
