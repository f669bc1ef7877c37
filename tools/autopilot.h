#pragma once
#include <string>
#include <vector>

#include "core/game_state.h"

namespace kv {

// A player made of rules, for benchmarks and long tests: it reads the game state as a frame's
// wait begins and says which keys to press then. On level 1 it aims and dodges; from level 2
// on it gives its ships away, one by each way of losing one (an empty gun, a bomb, an alien),
// so that a recorded run passes through every sequence of the game.
std::vector<std::string> autopilotKeys(const GameState& g);

// What to press at a key wait: the title, the play prompt or the prompt after the melt.
inline const char* autopilotAnyKey() {
    return "Space";
}

}  // namespace kv
