#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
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

// The waits of each frame (frame 0: before the first), in delay units, one entry per run of
// units. While conditions are watched a wait passes one unit a dispatch point, each exactly
// one unit after the one before, and nothing else takes that time between two dispatch
// points; a tone that waits for the one before makes a run of its own.
struct WaitMeter {
    std::vector<std::pair<std::uint64_t, long>> runs;
    std::vector<VirtualNs> startedAt;  // when each run's first unit began
    VirtualNs last = -1;
    bool inRun = false;
    ConditionPress watcher() {
        return watch([this] {
            const VirtualNs now = machine().now;
            const bool unit = now - last == kDelayUnitNs;
            if (unit && inRun) ++runs.back().second;
            if (unit && !inRun) {
                runs.push_back({machine().frame, 1});
                startedAt.push_back(last);
            }
            inRun = unit;
            last = now;
        });
    }
    std::vector<long> in(std::uint64_t frame) const {
        std::vector<long> out;
        for (const auto& [f, units] : runs)
            if (f == frame) out.push_back(units);
        return out;
    }
};

// True when the waits `want` are among `runs`, in their order.
inline bool waitsInOrder(const std::vector<long>& runs, const std::vector<long>& want) {
    std::size_t i = 0;
    for (long units : runs)
        if (i < want.size() && units == want[i]) ++i;
    return i == want.size();
}

// What the key table and the tones did, in order: each time the enabled keys or the bound
// keys change, "on:" or "bound:" and the keys (F1 as Q, then L, R, D), and "tone" as each
// tone starts.
struct KeyStates {
    std::vector<std::string> events;
    std::string on, bound;
    VirtualNs toneEnd = 0;
    ConditionPress watcher() {
        return watch([this] {
            std::string nowOn, nowBound;
            for (int k = 0; k < 4; ++k) {
                if (machine().keys[k].enabled) nowOn += "QLRD"[k];
                if (machine().keys[k].handler != nullptr) nowBound += "QLRD"[k];
            }
            if (nowOn != on) events.push_back("on:" + nowOn);
            if (nowBound != bound) events.push_back("bound:" + nowBound);
            if (machine().toneEnd != toneEnd) events.push_back("tone");
            on = nowOn, bound = nowBound, toneEnd = machine().toneEnd;
        });
    }
    // The events from the first `first` on, up to `count` of them.
    std::vector<std::string> from(const std::string& first, std::size_t count) const {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i] == first) {
                const std::size_t end = std::min(events.size(), i + count);
                return {events.begin() + static_cast<long>(i),
                        events.begin() + static_cast<long>(end)};
            }
        return {};
    }
};

}  // namespace kv
