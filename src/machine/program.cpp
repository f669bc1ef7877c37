/*
 * Reports a game's end and the leaving of its title to the observers, and ends a run by throwing,
 * which unwinds the stack to main().
 */
#include "machine/program.h"

#include "machine/backend.h"

namespace kv {

void gameEnded() {
    for (RunObserver* o : machine().observers) o->gameEnded();
}

void titleLeft() {
    Machine& m = machine();
    const std::uint32_t before = m.randomState;
    for (RunObserver* o : m.observers) o->titleLeft();
    // A replay's game starts where the recorded one did.
    if (m.startStates != nullptr && m.startStatesUsed < m.startStates->size() &&
        (*m.startStates)[m.startStatesUsed].at <= m.now)
        m.randomState = (*m.startStates)[m.startStatesUsed++].randomState;
    // Compared by value, so a recorded state equal to the present one is used up without being
    // announced.
    if (m.randomState != before)
        for (RunObserver* o : m.observers) o->startStateSet(m.now, m.randomState);
}

void terminate() {
    throw TerminateSignal{};
}

void restart() {
    throw RestartSignal{};
}

void fatalError(const std::string& message) {
    throw ProgramExit{1, message};
}

}  // namespace kv
