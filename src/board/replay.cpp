#include "board/replay.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/game_state.h"
#include "core/rules_version.h"
#include "core/start_up.h"
#include "machine/backend.h"
#include "machine/program.h"
#include "records/demo_file.h"
#include "records/first_game_over.h"
#include "sprites/sprite_set.h"

namespace kv::board {

namespace {

// No window, no sound: virtual time runs free and the presses come from the demo alone.
class FreeRunning final : public Backend {
  public:
    bool headless() const override { return true; }
    void sync(Machine&) override {}
    VirtualNs nextSyncAt(VirtualNs) const override { return kNever; }
    VirtualNs wait(Machine&, VirtualNs until) override { return until; }
    VirtualNs idle(Machine&, VirtualNs until) override { return until; }
};

// Ends a replay that has gone on longer than any game.
class TimeLimit final : public RunObserver {
  public:
    explicit TimeLimit(VirtualNs until) : until_(until) {}
    VirtualNs nextLookAt() const override { return until_; }
    void lookAt(const Machine&) override {
        reached = true;
        throw TerminateSignal{};
    }
    bool reached = false;

  private:
    VirtualNs until_;
};

// The machine must not keep pointers to this replay's locals once it returns.
struct Unwire {
    Machine& m;
    ~Unwire() {
        m.backend = nullptr;
        m.script = nullptr;
        m.startStates = nullptr;
        m.observers.clear();
    }
};

std::optional<Demo> parsed(std::string_view text, std::string& reason) {
    try {
        return parseDemo(text);
    } catch (const DemoError& e) {
        reason = "the demo does not read: line " + std::to_string(e.line) + ": " + e.reason;
        return std::nullopt;
    }
}

}  // namespace

bool demoRules(std::string_view text, int& rules, std::string& reason) {
    const std::optional<Demo> demo = parsed(text, reason);
    if (!demo) return false;
    rules = demo->rulesVersion;
    return true;
}

ReplayVerdict replayDemo(std::string_view text, double longestSeconds) {
    ReplayVerdict verdict;
    std::optional<Demo> demo = parsed(text, verdict.reason);
    if (!demo) return verdict;
    verdict.rules = demo->rulesVersion;
    if (const std::optional<std::string> other = otherRules(*demo)) {
        verdict.reason = *other;
        return verdict;
    }
    const GameStart start = demo->start.value_or(GameStart{});
    FreeRunning backend;
    FirstGameOver over(start.framesBefore, start.at);
    PressScript script(std::move(demo->presses));
    const double longest = std::min(longestSeconds, 1e9);  // beyond that, no limit
    TimeLimit limit(start.at + static_cast<VirtualNs>(longest * 1e9));

    Machine& m = machine();
    m = Machine{};
    clearGameState();
    clearSpriteSets();
    m.clockAtStart = demo->clockSeconds;
    // A demo of one game replays it from where it began in its run, with the run's times.
    m.now = start.at;
    m.frame = start.framesBefore;
    m.randomState = start.randomState;
    Unwire unwire{m};
    m.backend = &backend;
    m.script = &script;
    m.startStates = &demo->startStates;
    m.observers.push_back(&over);
    m.observers.push_back(&limit);
    for (;;) {
        try {
            startUp();
        } catch (const RestartSignal&) {
            // A restart comes only after a game over, which ends the replay first.
            clearGameState();
            clearSpriteSets();
            m.resetKeys();
        } catch (const TerminateSignal&) {
            break;
        } catch (const ProgramExit& e) {
            verdict.reason = "cannot replay: " + e.message;
            verdict.broken = true;
            return verdict;
        }
    }
    if (limit.reached) {
        verdict.reason = "its replay goes on past " + std::to_string(std::lround(longest / 60)) +
                         " minutes of play without a game over";
        return verdict;
    }
    if (!over.reached) {
        verdict.reason = "its replay ends before a game over, at " +
                         std::to_string(std::llround(game.score)) + " points";
        return verdict;
    }
    verdict.reached = true;
    verdict.score = over.score;
    verdict.level = over.level;
    verdict.frames = over.frames;
    verdict.gameNs = over.gameNs;
    return verdict;
}

}  // namespace kv::board
