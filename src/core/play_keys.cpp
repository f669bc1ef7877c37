/*
 * Switches the play keys with a step between operations but none after the last; callers add that.
 */
#include "core/play_keys.h"

#include "machine/key_events.h"

namespace kv {

void disablePlayKeys() {
    disableKey(GameKey::Left);
    step();
    disableKey(GameKey::Right);
    step();
    disableKey(GameKey::Down);
}

void enablePlayKeys() {
    enableKey(GameKey::Left);
    step();
    enableKey(GameKey::Right);
    step();
    enableKey(GameKey::Down);
}

}  // namespace kv
