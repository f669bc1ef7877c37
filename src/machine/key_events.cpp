#include "machine/key_events.h"

#include <algorithm>

#include "machine/backend.h"
#include "machine/program.h"

namespace kv {

namespace {

// Longer than a pass of a loop that only reads the keys and waits for one.
constexpr VirtualNs kStillPassNs = 4 * kOperationNs;

struct RunningMark {
    KeySlot& slot;
    explicit RunningMark(KeySlot& s) : slot(s) { slot.running = true; }
    ~RunningMark() { slot.running = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
};

}  // namespace

void serveKeys() {
    Machine& m = machine();
    for (int k = 0; k < kGameKeyCount; ++k) {
        KeySlot& slot = m.keys[k];
        if (slot.pending == 0 || !slot.enabled || slot.handler == nullptr || slot.running) continue;
        m.tookPress(slot.take(m.now));
        if (slot.pending == 0) m.pendingMask &= ~(1u << k);
        RunningMark mark(slot);
        slot.handler();
    }
}

void enableKey(GameKey key) {
    operation([&] { machine().keys[static_cast<int>(key)].enabled = true; });
}

void disableKey(GameKey key) {
    operation([&] { machine().keys[static_cast<int>(key)].enabled = false; });
}

void bindKey(GameKey key, KeyHandler handler) {
    operation([&] { machine().keys[static_cast<int>(key)].handler = handler; });
}

std::string readKey() {
    return operation([&]() -> std::string {
        Machine& m = machine();
        if (m.typed.empty()) return {};
        std::string text = std::move(m.typed.front().text);
        m.tookPress(m.typed.front().arrivalWhenRead(m.now));
        m.typed.pop_front();
        return text;
    });
}

void awaitingKey() {
    step();
    Machine& m = machine();
    // A key already in the buffer (one that arrived as the last readKey returned) is read
    // by the next pass.
    if (!m.typed.empty()) return;
    // A script with nothing due has run out, or holds only presses for a frame, and no frame
    // passes while the game waits for a key.
    const bool nothingCanCome = m.script != nullptr
                                    ? m.script->nextPressAt() == kNever
                                    : (m.backend == nullptr || m.backend->headless());
    if (nothingCanCome) terminate();
    // A pass that drew nothing and took hardly any time since the last one is a loop that only
    // asks for a key: nothing changes until a press comes, so virtual time passes to that
    // moment at once instead of the host spinning through the passes. A replay passes the very
    // same time, to the moment of its next press.
    const bool stillLoop = m.drawings == m.drawingsAtAwait && m.now - m.lastAwaitAt <= kStillPassNs;
    m.drawingsAtAwait = m.drawings;
    m.lastAwaitAt = m.now;
    if (!stillLoop || m.pendingMask != 0) return;
    VirtualNs until = m.script != nullptr ? m.script->nextPressAt() : kNever;
    if (m.backend != nullptr) until = m.backend->idle(m, until);
    if (until == kNever || until <= m.now) return;
    // The press is taken at that very moment, where a replay's script delivers it too.
    m.now = until;
    m.lastAwaitAt = until;
    m.poll();
}

namespace {

// A key whose press would be served at the next dispatch point.
bool servablePress(const Machine& m) {
    for (int k = 0; k < kGameKeyCount; ++k) {
        const KeySlot& slot = m.keys[k];
        if (slot.pending > 0 && slot.enabled && slot.handler != nullptr && !slot.running)
            return true;
    }
    return false;
}

}  // namespace

void waitUnits(std::int64_t units) {
    Machine& m = machine();
    while (units > 0) {
        // A press still pending after the last point (a second press of a key, or one that
        // came while its key's handler ran) is served at the very next unit's point.
        const VirtualNs target = m.pendingMask != 0 && servablePress(m)
                                     ? m.now + kDelayUnitNs
                                     : m.now + units * kDelayUnitNs;
        // The backend's wait presents and watches for presses itself, so only a scripted
        // press, or a check already due, cuts the wait short.
        VirtualNs stop = target;
        if (m.script != nullptr) stop = std::min(stop, m.script->nextPressAt());
        if (m.nextCheck <= m.now) stop = m.now;
        if (stop > m.now && m.backend != nullptr) stop = m.backend->wait(m, stop);
        std::int64_t passed = (stop - m.now + kDelayUnitNs - 1) / kDelayUnitNs;
        if (passed < 1) passed = 1;
        if (passed > units) passed = units;
        // The unit's own dispatch point is part of its cost.
        m.now += passed * kDelayUnitNs - kDispatchNs;
        units -= passed;
        step();
    }
}

void passTimeUntil(VirtualNs until) {
    Machine& m = machine();
    // Headless, the time simply passes: what a script has due by then is handed over by the
    // caller's next point, where it would be served anyway. A window's wait paces the time
    // and presents on the way, and stops where a host press arrives, to take it in there.
    while (m.now < until) {
        const VirtualNs stop = m.backend != nullptr ? m.backend->wait(m, until) : until;
        m.now = std::max(m.now, stop);
        if (m.now < until && m.now >= m.nextCheck) m.poll();
    }
}

}  // namespace kv
