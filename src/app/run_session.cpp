#include "app/run_session.h"

#include "app/run_logs.h"
#include "core/game_state.h"
#include "records/demo_recorder.h"
#include "sprites/sprite_set.h"

namespace kv {

namespace {

// The machine must not keep pointers to this session's locals once it returns.
struct Unwire {
    Machine& m;
    ~Unwire() {
        m.backend = nullptr;
        m.script = nullptr;
        m.startStates = nullptr;
        m.observers.clear();
    }
};

}  // namespace

RunOutcome runSession(const SessionSetup& setup) {
    Machine& m = machine();
    m = Machine{};
    clearGameState();
    clearSpriteSets();
    m.clockAtStart = setup.clockSeconds;
    // A demo of one game replays it from where it began in its run, with the run's times.
    m.now = setup.start.at;
    m.frame = setup.start.framesBefore;
    m.randomState = setup.start.randomState;

    std::optional<PressScript> script;
    if (setup.script) script.emplace(*setup.script);
    std::optional<DemoRecorder> recorder;
    if (setup.record != nullptr) recorder.emplace(*setup.record, setup.clockSeconds, setup.start);
    std::optional<TraceLog> trace;
    if (setup.trace != nullptr) trace.emplace(*setup.trace);
    std::optional<ToneLog> tones;
    if (setup.tones != nullptr) tones.emplace(*setup.tones);
    std::optional<FrameLimit> frameLimit;
    if (setup.lastFrame > 0) frameLimit.emplace(setup.lastFrame);

    Unwire unwire{m};
    m.backend = setup.backend;
    m.script = script ? &*script : setup.inputs;
    m.startStates = &setup.startStates;
    if (recorder) m.observers.push_back(&*recorder);
    if (trace) m.observers.push_back(&*trace);
    if (tones) m.observers.push_back(&*tones);
    for (RunObserver* o : setup.observers) m.observers.push_back(o);
    // Last, since it ends the run inside frameBegins: the others still see that frame begin.
    if (frameLimit) m.observers.push_back(&*frameLimit);

    const RunOutcome outcome = runGame();
    if (outcome.status == 0) {
        // A frame limit ends the run between two dispatch points; the replay's F1 must come
        // at the next one, not at the last, where it would cut short what was served there.
        if (recorder)
            recorder->runTerminated(frameLimit && frameLimit->reached() ? m.now + 1 : m.now);
        if (m.backend != nullptr) m.backend->finish(m);
    }
    return outcome;
}

}  // namespace kv
