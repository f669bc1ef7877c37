/*
 * Ends a run by throwing; terminate and restart first pass a dispatch point, so pending presses
 * are served before unwinding.
 */
#include "platform/program.h"

#include "platform/backend.h"
#include "platform/key_events.h"

namespace kv {

void gameEnded() {
    for (RunObserver* o : machine().observers) o->gameEnded();
}

void terminate() {
    step();
    throw TerminateSignal{};
}

void restart() {
    step();
    throw RestartSignal{};
}

void fatalError(const std::string& message) {
    throw ProgramExit{1, message};
}

}  // namespace kv
