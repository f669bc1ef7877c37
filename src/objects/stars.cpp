#include "objects/stars.h"

#include "platform/key_events.h"

namespace kv {

void initStars() {
    step();
}

void updateStars() {
    step();
}

}  // namespace kv
