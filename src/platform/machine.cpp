/*
 * Routes key presses by name and decides when to look for more. deliverPress either counts a press
 * in its game key's slot or queues it as text in typed; poll takes the script's due presses, runs
 * the backend and sets nextCheck, which step compares with the clock.
 */
#include "platform/machine.h"

#include <algorithm>

namespace kv {

Machine theMachine;

bool gameKeyOf(const std::string& key, GameKey& out) {
    if (key == "F1") {
        out = GameKey::F1;
    } else if (key == "Left") {
        out = GameKey::Left;
    } else if (key == "Right") {
        out = GameKey::Right;
    } else if (key == "Down") {
        out = GameKey::Down;
    } else {
        return false;
    }
    return true;
}

std::string keyText(const std::string& key) {
    using namespace std::string_literals;
    if (key == "Escape") return "\x1b";
    if (key == "Enter") return "\r";
    if (key == "Space") return " ";
    // The s suffix keeps the leading NUL; as a plain C string this would come out empty.
    if (key == "F1") return "\0;"s;
    if (key == "Left") return "\0K"s;
    if (key == "Right") return "\0M"s;
    if (key == "Down") return "\0P"s;
    return key;
}

void Machine::resetKeys() {
    keys = {};
    pendingMask = 0;
}

void Machine::deliverPress(const std::string& key) {
    for (RunObserver* o : observers) o->pressDelivered(now, key);
    GameKey k;
    if (gameKeyOf(key, k)) {
        KeySlot& slot = keys[static_cast<int>(k)];
        if (slot.enabled && slot.handler != nullptr) {
            // A ninth unserved press is dropped, and the return below keeps it out of typed as
            // well.
            if (slot.pending < kMaxPendingPresses) {
                ++slot.pending;
                pendingMask |= 1u << static_cast<int>(k);
            }
            return;
        }
    }
    if (typed.size() < kTypedBufferSize) typed.push_back(keyText(key));
}

void Machine::poll() {
    if (script != nullptr) {
        for (std::string key = script->takeDuePress(now); !key.empty();
             key = script->takeDuePress(now)) {
            deliverPress(key);
        }
    }
    if (backend != nullptr) backend->sync(*this);
    // With neither backend nor script this stays at kNever, so polling stops until scheduleCheck
    // lowers it.
    nextCheck = backend != nullptr ? backend->nextSyncAt(now) : kNever;
    if (script != nullptr) nextCheck = std::min(nextCheck, script->nextPressAt());
    // Whatever is due must be looked at by the very next dispatch point, not skipped over.
    nextCheck = std::max(nextCheck, now + 1);
}

}  // namespace kv
