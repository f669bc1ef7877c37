#pragma once
#include <string>
#include <vector>

#include "core/game_state.h"

namespace kv {

// The rules the game state keeps at every frame boundary: the ship within its bounds, the shot
// count, the fuel, the kills matching the parked aliens, every live alien within its drift
// of its starting place, stars and bombs inside their ranges, element 0 of every array 0.
// Returns one line for every rule broken; empty when all hold.
std::vector<std::string> brokenInvariants(const GameState& g);

// False while every star field is still 0: the star field has not been set up.
bool starFieldSetUp(const GameState& g);

}  // namespace kv
