#include "sequences/game_over.h"

#include "platform/key_events.h"

namespace kv {

void gameOver() {
    step();
}

}  // namespace kv
