#include "sequences/level_complete.h"

#include "platform/key_events.h"

namespace kv {

void levelComplete() {
    step();
}

}  // namespace kv
