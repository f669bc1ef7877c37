/*
 * Runs the program inside the calling process and gathers what a test wants to look at.
 * `runScripted` enters the data directory, turns the `ScriptedRun` into a session set-up, runs it,
 * and copies the global game and machine state into the result. The press helpers build the script
 * entries from key names.
 */
#include "testing/scripted_run.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>

#include "app/run_logs.h"
#include "app/run_session.h"
#include "host/headless_backend.h"
#include "machine/check.h"
#include "records/demo_file.h"

namespace kv {

namespace {

// Into the data directory for the run and back, whatever way the run ends.
class DataDirectory {
  public:
    explicit DataDirectory(const std::string& dir) {
        if (dir.empty()) return;
        std::error_code ec;
        // The old directory is read before the change, as it could not be found afterwards. An
        // error is kept for the caller to ask about, and nothing is thrown for it.
        previous_ = std::filesystem::current_path(ec);
        if (!ec) std::filesystem::current_path(dir, ec);
        if (ec) {
            error_ = "cannot enter the data directory " + dir + ": " + ec.message();
            // The change did not happen, so the destructor has nothing to undo.
            previous_.reset();
        }
    }
    ~DataDirectory() {
        std::error_code ec;
        // The error_code form reports failure without throwing, which a destructor must not do.
        if (previous_) std::filesystem::current_path(*previous_, ec);
    }
    DataDirectory(const DataDirectory&) = delete;
    DataDirectory& operator=(const DataDirectory&) = delete;
    const std::string& error() const { return error_; }

  private:
    std::optional<std::filesystem::path> previous_;
    std::string error_;
};

}  // namespace

Press pressByName(std::string_view name) {
    const std::optional<Press> press = pressNamed(name);
    // An unknown name has to stop here, before the empty optional is dereferenced.
    KV_CHECK(press.has_value());
    return *press;
}

RunResult runScripted(const ScriptedRun& run) {
    RunResult result;
    DataDirectory dir(run.dataDir);
    if (!dir.error().empty()) {
        result.outcome = {1, dir.error()};
        return result;
    }
    HeadlessBackend headless;
    ToneCollector tones(result.tones);
    std::ostringstream demo, trace, toneLog;
    SessionSetup setup;
    setup.backend = run.backend != nullptr ? run.backend : &headless;
    // The caller's own `inputs` win over `presses`; with `scripted` false the list is left out as
    // well.
    if (run.scripted && run.inputs == nullptr) setup.script = run.presses;
    setup.inputs = run.inputs;
    setup.clockSeconds = run.clockSeconds;
    setup.start = run.start;
    setup.lastFrame = run.frames;
    // The set-up holds pointers to local streams, which outlive the `runSession` call. A stream
    // not asked for stays unattached, and its text in the result is empty.
    if (run.record) setup.record = &demo;
    if (run.logs) {
        setup.trace = &trace;
        setup.tones = &toneLog;
    }
    setup.observers.push_back(&tones);
    for (RunObserver* o : run.observers) setup.observers.push_back(o);
    result.outcome = runSession(setup);

    const Machine& m = machine();
    // `game` and the machine are globals that the next run starts afresh, so their contents are
    // copied out now.
    result.state = game;
    result.pixels = m.pixels;
    result.screen = readScreenText(m.pixels);
    result.frames = m.frame;
    result.now = m.now;
    result.demo = demo.str();
    result.trace = trace.str();
    result.toneLog = toneLog.str();
    return result;
}

ScriptedPress pressAtUnits(double units, std::string_view key) {
    ScriptedPress p;
    p.kind = ScriptedPress::Kind::AtTime;
    // Rounded to the nearest whole nanosecond, since a plain cast would drop the fraction and
    // could put the press one nanosecond early.
    p.at = static_cast<VirtualNs>(std::llround(units * kDelayUnitNs));
    p.key = pressByName(key);
    return p;
}

ScriptedPress pressAtFrame(std::uint64_t frame, std::string_view key) {
    ScriptedPress p;
    p.kind = ScriptedPress::Kind::AtFrame;
    p.frame = frame;
    p.key = pressByName(key);
    return p;
}

}  // namespace kv
