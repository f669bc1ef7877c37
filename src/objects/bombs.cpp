#include "objects/bombs.h"

#include "platform/key_events.h"

namespace kv {

void updateBombs() {
    step();
}

}  // namespace kv
