#include "objects/shots.h"

#include "platform/key_events.h"

namespace kv {

void fireShot() {
    step();
}

void updateShots() {
    step();
}

}  // namespace kv
