#pragma once
#include <string>
#include <type_traits>

#include "platform/machine.h"

namespace kv {

void serveKeys();

// A dispatch point: the place between two steps of a routine where pending key presses are
// served. Cheap when nothing is pending.
inline void step() {
    Machine& m = machine();
    m.now += kDispatchNs;
    if (m.now >= m.nextCheck) m.poll();
    if (m.pendingMask != 0) serveKeys();
}

// A platform operation: a dispatch point as it begins, its work (which spends its virtual
// cost), and a dispatch point as it returns, so that a press arriving meanwhile is served
// before the caller's next step.
template <class Work>
inline decltype(auto) operation(Work&& work) {
    step();
    machine().spend(kOperationNs);
    if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
        work();
        step();
    } else {
        auto result = work();
        step();
        return result;
    }
}

void enableKey(GameKey key);
void disableKey(GameKey key);
void bindKey(GameKey key, KeyHandler handler);
// Never waits: the next key waiting as a non-empty text, or the empty text.
std::string readKey();
// The game is waiting for the player: ends the run when nothing can ever come (a demo that
// has run out, or a headless run without one).
void awaitingKey();

// Waits whole delay units, serving presses at the moment they arrive.
void waitUnits(std::int64_t units);

}  // namespace kv
