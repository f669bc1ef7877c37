#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "app/run_game.h"
#include "input/press_script.h"
#include "machine/backend.h"
#include "records/demo_file.h"
#include "records/game_start.h"

namespace kv {

// Everything the command line or a test plugs into a run of the program.
struct SessionSetup {
    Backend* backend = nullptr;                        // the window or the headless runner
    std::optional<std::vector<ScriptedPress>> script;  // presses of a demo or a test
    InputScript* inputs = nullptr;                     // or a script of the caller's own
    double clockSeconds = 0;                           // time of day at program start
    GameStart start;  // where the run begins: program start, or a game of a demo of one
    std::vector<StartState> startStates;  // a recorded run's: where its games started from
    std::uint64_t lastFrame = 0;          // end at the start of the next; 0: none
    std::ostream* record = nullptr;       // the demo being recorded
    std::ostream* trace = nullptr;
    std::ostream* tones = nullptr;
    std::vector<RunObserver*> observers;  // further watchers: tests, benchmarks

    // Replays `demo`: its presses (taken from it), where it begins, and the states its games
    // started from. The clock is the caller's to set.
    void replay(Demo& demo) {
        script = std::move(demo.presses);
        if (demo.start) start = *demo.start;
        startStates = demo.startStates;
    }
};

// Puts the machine, the game state and the sprite sets back to program start, wires the
// setup into the machine, runs the program to its end and unwires it again. The machine
// keeps the picture, the clock and the frame count of the end, for the dumps.
RunOutcome runSession(const SessionSetup& setup);

}  // namespace kv
