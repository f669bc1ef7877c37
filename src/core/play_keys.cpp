#include "core/play_keys.h"

#include "platform/key_events.h"

namespace kv {

void disablePlayKeys() {
    disableKey(GameKey::Left);
    disableKey(GameKey::Right);
    disableKey(GameKey::Down);
}

void enablePlayKeys() {
    enableKey(GameKey::Left);
    enableKey(GameKey::Right);
    enableKey(GameKey::Down);
}

}  // namespace kv
