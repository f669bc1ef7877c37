#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_game.h"
#include "app/screen_text.h"
#include "core/game_state.h"
#include "input/press_script.h"
#include "machine/backend.h"
#include "records/game_start.h"

namespace kv {

// A whole run of the program without window or sound, driven by presses, for tests and
// benchmarks. It goes through the same set-up as the command line.
struct ScriptedRun {
    std::vector<ScriptedPress> presses;
    std::uint64_t frames = 0;       // end as F1 would at the start of frame frames + 1; 0: no limit
    std::string dataDir;            // where the picture files are; empty: the working directory
    double clockSeconds = 0;        // the time of day at program start
    GameStart start;                // where the run begins: program start, or a kept game's
    bool record = false;            // keep the demo a recorder writes of the run
    bool logs = false;              // keep the trace and tone logs
    Backend* backend = nullptr;     // a backend of the caller's; headless when null
    bool scripted = true;           // false: no script at all, presses come from the backend only
    InputScript* inputs = nullptr;  // a script of the caller's, in place of `presses`
    std::vector<RunObserver*> observers;  // further watchers of the caller's
};

struct RunResult {
    RunOutcome outcome;
    GameState state;
    Framebuffer pixels;
    ScreenText screen;
    std::vector<Tone> tones;
    std::uint64_t frames = 0;  // frames begun
    VirtualNs now = 0;         // virtual time at the end
    std::string demo;          // with ScriptedRun::record
    std::string trace;         // with ScriptedRun::logs
    std::string toneLog;       // with ScriptedRun::logs
};

// Can be called any number of times in one process: every run starts from program start.
RunResult runScripted(const ScriptedRun& run);

// Presses by key name at moments in delay units, or at frames: {{.at = ...}} is clumsy in
// tests.
ScriptedPress pressAtUnits(double units, std::string_view key);
ScriptedPress pressAtFrame(std::uint64_t frame, std::string_view key);
// The press a demo names, for a test's script; the name must be one.
Press pressByName(std::string_view name);

}  // namespace kv
