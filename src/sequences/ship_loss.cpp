#include "sequences/ship_loss.h"

#include "platform/key_events.h"

namespace kv {

void loseShip() {
    step();
}

void respawn() {
    step();
}

}  // namespace kv
