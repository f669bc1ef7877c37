#pragma once
#include <string>

#include "machine/machine.h"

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

// `count` dispatch points in a row with nothing between them but reads of the game's state:
// when none of them would look at the script, the backend or an observer, or serve a press,
// they pass at once and this says so; else nothing passes and the caller takes them one by one.
inline bool passQuietSteps(std::int64_t count) {
    Machine& m = machine();
    const VirtualNs end = m.now + count * kDispatchNs;
    if (m.pendingMask != 0 || end >= m.nextCheck) return false;
    m.now = end;
    return true;
}

// A platform operation: it reads its arguments, makes its effect and spends its virtual cost,
// with no dispatch point of its own. The caller's arguments are read before the call, so a
// handler served inside would run between their reading and their effect; a press that
// arrives meanwhile is served at the dispatch point before the caller's next step.
template <class Work>
inline decltype(auto) operation(Work&& work) {
    machine().spend(kOperationNs);
    return work();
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
// Inside an operation: virtual time runs on to `until` with no dispatch point. Presses that
// arrive meanwhile are recorded as pending and served by the caller's next point.
void passTimeUntil(VirtualNs until);

}  // namespace kv
