#pragma once
#include <functional>
#include <vector>

#include "core/game_state.h"
#include "platform/machine.h"
#include "play_fixture.h"

namespace kv {

// Positions the scenario tests build with frame hooks, so that one object can be watched
// without the rest of the wave getting in its way.

// Every alien destroyed in place, without a kill counted: nothing is drawn, hit or touched,
// and the bombs stay inactive.
inline void parkAllAliens(GameState& g) {
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 9; ++c) g.alienX[r][c] = -50;
}

// Every alien parked and every bomb removed.
inline void emptyField(GameState& g) {
    parkAllAliens(g);
    for (int i = 1; i <= 3; ++i) g.bombX[i] = -50;
}

// True during frame n of the run.
inline bool inFrame(std::uint64_t n) {
    return machine().frame == n;
}

// A condition that never fires: it only looks at every dispatch point.
inline ConditionPress watch(std::function<void()> look) {
    return {[look = std::move(look)] {
                look();
                return false;
            },
            "F1"};
}

}  // namespace kv
