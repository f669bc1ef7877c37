/*
 * Holds the single game state, zeroed at start and again by clearGameState.
 */
#include "core/game_state.h"

namespace kv {

GameState game{};

void clearGameState() {
    game = GameState{};
}

}  // namespace kv
