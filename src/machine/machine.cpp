#include "machine/machine.h"

#include <algorithm>

#include "machine/backend.h"

namespace kv {

Machine theMachine;

void Machine::resetKeys() {
    keys = {};
    pendingMask = 0;
}

void Machine::deliverPress(Press press, ArrivalNs arrived) {
    for (RunObserver* o : observers) o->pressDelivered(now, press);
    if (const std::optional<GameKey> k = gameKeyOf(press)) {
        KeySlot& slot = keys[static_cast<int>(*k)];
        if (slot.enabled && slot.handler != nullptr) {
            if (slot.pending < kMaxPendingPresses) {
                slot.hold(arrived, now);
                pendingMask |= 1u << static_cast<int>(*k);
            }
            return;
        }
        // A press of a switched-off key changes nothing when it comes; whatever wait reads it
        // later does so for its own reasons, so it is not timed from key to picture.
        if (!slot.enabled) arrived = 0;
    }
    // Nor is one that queues behind keys not yet read: it waits for the game to read those.
    if (!typed.empty()) arrived = 0;
    if (typed.size() < kTypedBufferSize) typed.push_back({pressText(press), arrived, now});
}

void Machine::poll() {
    for (RunObserver* o : observers)
        if (now >= o->nextLookAt()) o->lookAt(*this);
    if (script != nullptr) {
        while (const std::optional<Press> press = script->takeDuePress(now)) deliverPress(*press);
    }
    if (backend != nullptr) backend->sync(*this);
    nextCheck = backend != nullptr ? backend->nextSyncAt(now) : kNever;
    if (script != nullptr) nextCheck = std::min(nextCheck, script->nextPressAt());
    for (const RunObserver* o : observers) nextCheck = std::min(nextCheck, o->nextLookAt());
    // Whatever is due must be looked at by the very next dispatch point, not skipped over.
    nextCheck = std::max(nextCheck, now + 1);
}

}  // namespace kv
