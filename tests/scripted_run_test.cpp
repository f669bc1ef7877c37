/*
 * Plays the game in virtual time through runScripted and checks what comes back: status, frame
 * count, screen, state, tones, trace and recorded demo. The central property is the round trip: a
 * run is recorded, its demo text goes through replay, and expectSameRun compares the two results,
 * while the tests check the frame counts themselves. Presses come from the script in ScriptedRun,
 * by time or by frame, or from FakeWindow, which feeds them as a backend and ends the run by
 * throwing.
 */
#include "testing/scripted_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "data_dir_fixture.h"
#include "machine/program.h"
#include "records/demo_file.h"

namespace kv {
namespace {

constexpr VirtualNs kPresentNs = 16'666'667;

// Runs `demo` headless, as --timedemo would, recording it again. A replay that misses the
// end of the original stops a frame later instead of running on.
RunResult replay(const std::string& demoText, std::uint64_t framesRecorded) {
    const Demo demo = parseDemo(demoText);
    ScriptedRun run;
    // A limit of N ends a run as frame N + 1 begins. An original stopped by limit 9 reports 10
    // frames, so its replay gets limit 10 and, should it miss the recorded F1, reports 11, which
    // the callers' check of frames catches.
    run.frames = framesRecorded;
    run.presses = demo.presses;
    run.clockSeconds = demo.clockSeconds;
    run.dataDir = KV_DATA_DIR;
    run.record = true;
    run.logs = true;
    return runScripted(run);
}

void expectSameRun(const RunResult& a, const RunResult& b) {
    EXPECT_EQ(a.outcome.status, b.outcome.status);
    // The comparison is by bytes, padding included, so a field added to the state is covered with
    // no change here.
    EXPECT_EQ(std::memcmp(&a.state, &b.state, sizeof a.state), 0) << "game state";
    EXPECT_TRUE(a.pixels == b.pixels) << "screen";
    // A fatal assertion leaves only this helper, not the calling test. It has to precede the loop,
    // which indexes b.tones by the size of a.tones.
    ASSERT_EQ(a.tones.size(), b.tones.size());
    for (std::size_t i = 0; i < a.tones.size(); ++i) {
        EXPECT_EQ(a.tones[i].start, b.tones[i].start) << "tone " << i;
        EXPECT_EQ(a.tones[i].pitchHz, b.tones[i].pitchHz) << "tone " << i;
        EXPECT_EQ(a.tones[i].durationTicks, b.tones[i].durationTicks) << "tone " << i;
    }
    EXPECT_EQ(a.trace, b.trace);
}

// The text must end in a newline, which the search steps over: in "a\nb\n", of size 4, it starts
// at 2, finds the break at 1 and returns "b\n". With a single line, npos + 1 wraps to 0 and the
// whole text comes back.
std::string lastLine(const std::string& text) {
    const std::size_t from = text.rfind('\n', text.size() - 2);
    return text.substr(from + 1);
}

TEST(ScriptedRunTest, TwoKeysStartPlayAndOneFrameShowsThePanel) {
    ScriptedRun run;
    // Two key waits come before play: the first press brings the game to the PRESS ANY KEY prompt,
    // the second answers it.
    run.presses = {pressAtUnits(0, "Space"), pressAtUnits(0, "Space")};
    run.frames = 1;
    run.dataDir = KV_DATA_DIR;
    const RunResult r = runScripted(run);
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.message;
    EXPECT_EQ(r.frames, 2u) << "ended as frame 2 began";
    EXPECT_EQ(r.screen.textAt(1, 1, 9), "SCORE  0 ");
    EXPECT_EQ(r.screen.textAt(22, 1, 16), "SHOOTS LEFT  50 ");
    EXPECT_EQ(r.screen.colorAt(1, 1), 3);
    EXPECT_EQ(r.state.level, 1);
}

TEST(ScriptedRunTest, ADemoThatRunsOutWhileTheGameWaitsEndsTheRun) {
    // A press left for a frame cannot come while the game waits for a key: no frame passes.
    for (const std::vector<ScriptedPress>& presses :
         {std::vector{pressAtUnits(0, "Space")},
          std::vector{pressAtUnits(0, "Space"), pressAtFrame(3, "Down")}}) {
        ScriptedRun run;
        run.presses = presses;
        run.dataDir = KV_DATA_DIR;
        const RunResult r = runScripted(run);
        EXPECT_EQ(r.outcome.status, 0);
        EXPECT_EQ(r.frames, 0u);
        EXPECT_EQ(r.screen.textAt(11, 9, 26), "PRESS ANY KEY TO PLAY GAME");
    }
}

TEST(ScriptedRunTest, ADemoThatEndsOnTheKeyThatStartsPlayStillPlays) {
    // The second key arrives as the prompt's readKey returns: it is read, play begins, and
    // the run goes on until a key wait finds nothing left to read.
    ScriptedRun run;
    run.presses = {pressAtUnits(0, "Enter"), pressAtUnits(600000, "Enter")};
    run.frames = 30;
    run.dataDir = KV_DATA_DIR;
    const RunResult r = runScripted(run);
    EXPECT_EQ(r.outcome.status, 0);
    EXPECT_EQ(r.frames, 31u);
    // One unit of fuel is burnt per finished frame, and frame 31 only began, so 1970 is left.
    EXPECT_EQ(r.state.fuel, 2000 - 30);
}

TEST(ScriptedRunTest, RunsRepeatFromProgramStartAndLeaveTheWorkingDirectory) {
    const std::filesystem::path before = std::filesystem::current_path();
    ScriptedRun run;
    run.presses = {pressAtUnits(0, "a"), pressAtUnits(0, "b"), pressAtFrame(3, "Left"),
                   pressAtFrame(5, "Down")};
    run.frames = 12;
    run.dataDir = KV_DATA_DIR;
    run.logs = true;
    const RunResult first = runScripted(run);
    // Both runs share one process, so global state carried over from the first would show as a
    // difference.
    const RunResult second = runScripted(run);
    EXPECT_EQ(std::filesystem::current_path(), before);
    expectSameRun(first, second);
    EXPECT_EQ(first.now, second.now);
    EXPECT_EQ(first.toneLog, second.toneLog);
    EXPECT_EQ(first.trace.rfind("{\"frame\":1,\"units\":", 0), 0u);
    EXPECT_NE(lastLine(first.trace).find("{\"frame\":12,"), std::string::npos);
}

TEST(ScriptedRunTest, AMissingDataDirectoryOrFileIsTheRunsFailure) {
    ScriptedRun run;
    run.dataDir = "/nonexistent-kv-data";
    EXPECT_EQ(runScripted(run).outcome.status, 1);
    WorkingDirectory empty;
    run.dataDir = std::filesystem::current_path().string();
    const RunResult r = runScripted(run);
    EXPECT_EQ(r.outcome.status, 1);
    EXPECT_NE(r.outcome.message.find("EXPLODE.SET"), std::string::npos) << r.outcome.message;
    EXPECT_TRUE(r.demo.empty());
}

TEST(ScriptedRunTest, ARecordedRunReplaysExactly) {
    ScriptedRun run;
    // The script mixes presses by time and by frame, puts two in one frame and gives one a
    // fractional time, so order and precision have to survive being written as text.
    run.presses = {
        pressAtUnits(0, "Space"), pressAtUnits(10, "x"),          pressAtFrame(2, "Left"),
        pressAtFrame(4, "Down"),  pressAtFrame(4, "Down"),        pressAtUnits(700000, "Right"),
        pressAtFrame(30, "Down"), pressAtUnits(750000.5, "Down"), pressAtFrame(40, "F1")};
    run.clockSeconds = 45296.789;
    run.dataDir = KV_DATA_DIR;
    run.record = true;
    run.logs = true;
    const RunResult recorded = runScripted(run);
    ASSERT_EQ(recorded.outcome.status, 0);
    EXPECT_EQ(recorded.demo.rfind("kelvotrane-demo 1\nclock 45296.789\n", 0), 0u);
    std::vector<std::string> keys;
    for (const ScriptedPress& p : parseDemo(recorded.demo).presses) {
        EXPECT_EQ(p.kind, ScriptedPress::Kind::AtTime) << "frame lines become times";
        keys.push_back(pressName(p.key));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Space", "x", "Left", "Down", "Down", "Right", "Down",
                                              "Down", "F1"}))
        << "the F1 press that ended the run is not written twice";

    const RunResult replayed = replay(recorded.demo, recorded.frames);
    expectSameRun(recorded, replayed);
    EXPECT_EQ(replayed.now, recorded.now);
    EXPECT_EQ(replayed.frames, recorded.frames);
    EXPECT_EQ(replayed.demo, recorded.demo);
    EXPECT_EQ(replayed.toneLog, recorded.toneLog);
}

TEST(ScriptedRunTest, ARunEndedByTheFrameLimitRecordsTheF1ThatEndsItsReplay) {
    ScriptedRun run;
    run.presses = {pressAtUnits(0, "Space"), pressAtUnits(0, "Space"), pressAtFrame(3, "Right"),
                   pressAtFrame(6, "Down")};
    run.frames = 9;
    run.dataDir = KV_DATA_DIR;
    run.record = true;
    run.logs = true;
    const RunResult recorded = runScripted(run);
    ASSERT_EQ(recorded.outcome.status, 0);
    // The F1 is written one step of the clock after the end, whereas a closed window writes it at
    // recorded.now itself.
    EXPECT_EQ(lastLine(recorded.demo), formatUnits(recorded.now + 1) + " F1\n");
    const RunResult replayed = replay(recorded.demo, recorded.frames);
    expectSameRun(recorded, replayed);
    EXPECT_EQ(replayed.frames, recorded.frames);
}

// A window as the real one drives the machine: presses handed over when it presents, and a
// close that ends the run in the middle of whatever the game was doing.
class FakeWindow final : public Backend {
  public:
    FakeWindow(std::vector<std::pair<VirtualNs, std::string>> presses, VirtualNs closeAt)
        : presses_(std::move(presses)), closeAt_(closeAt) {}
    bool headless() const override { return false; }
    // presses_ has to be sorted by time, because the loop stops at the first press not yet due.
    // next_ is not reset, so one FakeWindow serves one run. Presses already due are handed over
    // before the throw, so the close does not swallow them.
    void sync(Machine& m) override {
        while (next_ < presses_.size() && presses_[next_].first <= m.now)
            m.hostPress(pressByName(presses_[next_++].second), 0);
        if (m.now >= closeAt_) throw TerminateSignal{};
    }
    // The result is the next multiple of kPresentNs strictly after now: 0 gives 16'666'667, and
    // 16'666'667 gives 33'333'334.
    VirtualNs nextSyncAt(VirtualNs now) const override {
        return (now / kPresentNs + 1) * kPresentNs;
    }
    VirtualNs wait(Machine&, VirtualNs until) override { return until; }
    // Idling stops at the next press if that comes first: with one due at 2100 ms and until at
    // 5000 ms, the answer is 2100 ms.
    VirtualNs idle(Machine&, VirtualNs until) override {
        return next_ < presses_.size() ? std::min(until, presses_[next_].first) : until;
    }

  private:
    std::vector<std::pair<VirtualNs, std::string>> presses_;
    std::size_t next_ = 0;
    VirtualNs closeAt_;
};

TEST(ScriptedRunTest, ClosingTheWindowIsRecordedAsAnF1AtThatMoment) {
    constexpr VirtualNs kMs = 1'000'000;
    FakeWindow window({{2100 * kMs, "Enter"},
                       {2500 * kMs, "Enter"},
                       {2600 * kMs, "Left"},
                       {2650 * kMs, "Down"},
                       {2651 * kMs, "Right"},
                       {2900 * kMs, "Down"}},
                      3000 * kMs + 123);
    ScriptedRun run;
    // The run is given only a pointer, so window must outlive runScripted. With scripted off, the
    // presses come from the window.
    run.backend = &window;
    run.scripted = false;
    run.clockSeconds = 1;
    run.dataDir = KV_DATA_DIR;
    run.record = true;
    run.logs = true;
    const RunResult recorded = runScripted(run);
    ASSERT_EQ(recorded.outcome.status, 0);
    EXPECT_GT(recorded.frames, 3u);
    EXPECT_EQ(lastLine(recorded.demo), formatUnits(recorded.now) + " F1\n");
    const RunResult replayed = replay(recorded.demo, recorded.frames);
    expectSameRun(recorded, replayed);
    EXPECT_EQ(replayed.frames, recorded.frames);
}

}  // namespace
}  // namespace kv
