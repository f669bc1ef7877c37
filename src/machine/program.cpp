#include "machine/program.h"

#include "machine/backend.h"

namespace kv {

void gameEnded() {
    for (RunObserver* o : machine().observers) o->gameEnded();
}

void titleLeft() {
    for (RunObserver* o : machine().observers) o->titleLeft();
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
