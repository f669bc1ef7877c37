#include "objects/ship.h"

#include "platform/key_events.h"

namespace kv {

void moveLeft() {
    step();
}

void moveRight() {
    step();
}

void drawShip() {
    step();
}

}  // namespace kv
