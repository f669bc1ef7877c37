/*
 * Polls readKey, passing awaitingKey only after an empty read, before trying again.
 */
#include "core/key_wait.h"

#include "machine/key_events.h"

namespace kv {

void readKeyUntilOne() {
    for (;;) {
        const bool keyRead = !readKey().empty();
        step();
        if (keyRead) return;
        awaitingKey();
    }
}

}  // namespace kv
