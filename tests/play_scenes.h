#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/game_state.h"
#include "machine/machine.h"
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

// Every star put left of the window: none is drawn again, so pixels stay as the objects left
// them.
inline void hideStars(GameState& g) {
    for (int s = 1; s <= 50; ++s) g.starX[s] = 1;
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

// The tones of a run, by pitch, in the order they started.
inline std::vector<int> pitches(const RunResult& r) {
    std::vector<int> out;
    for (const Tone& t : r.tones) out.push_back(t.pitchHz);
    return out;
}

// True when every pixel of the w x h box with its top-left corner at (x, y) is black, but
// for the column skipX.
inline bool blackBox(const RunResult& r, int x, int y, int w, int h, int skipX = -1) {
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            if (col != skipX && pixelOf(r, col, row) != 0) return false;
    return true;
}

}  // namespace kv
