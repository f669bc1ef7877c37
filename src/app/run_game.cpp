#include "app/run_game.h"

#include "core/game_state.h"
#include "core/start_up.h"
#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/program.h"
#include "sprites/sprite_set.h"

namespace kv {

namespace {

// Back to program start for a restart: game state, sprite sets and key table cleared.
void resetForRestart() {
    clearGameState();
    clearSpriteSets();
    machine().resetKeys();
    for (RunObserver* o : machine().observers) o->restarted();
}

}  // namespace

RunOutcome runGame(void (*entry)()) {
    if (entry == nullptr) entry = [] { startUp(); };
    for (;;) {
        try {
            entry();
        } catch (const RestartSignal&) {
            resetForRestart();
        } catch (const TerminateSignal&) {
            return {};
        } catch (const ProgramExit& e) {
            return {e.status, e.message};
        }
    }
}

}  // namespace kv
