#include "machine/key_events.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/busy_wait.h"
#include "input/press_script.h"
#include "machine/display.h"
#include "machine/sound.h"
#include "machine_fixture.h"
#include "testing/scripted_run.h"

namespace kv {
namespace {

std::vector<std::string> events;

std::vector<int> pitches(const std::vector<Tone>& tones) {
    std::vector<int> out;
    for (const Tone& t : tones) out.push_back(t.pitchHz);
    return out;
}

class KeyEventsTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        events.clear();
        for (GameKey k : {GameKey::F1, GameKey::Left, GameKey::Right, GameKey::Down}) enableKey(k);
    }
};

void logF1() {
    events.push_back("F1");
}
void logLeft() {
    events.push_back("Left");
}
void logRight() {
    events.push_back("Right");
}
void logDown() {
    events.push_back("Down");
}

// Presses its own key again while running: that press must wait for the run to end.
void rightPressingItself() {
    step();
    events.push_back("Right begins");
    if (events.size() < 3) machine().deliverPress(pressByName("Right"));
    step();
    step();
    events.push_back("Right ends");
}

TEST_F(KeyEventsTest, PressIsServedAtTheNextDispatchPoint) {
    bindKey(GameKey::Down, logDown);
    machine().deliverPress(pressByName("Down"));
    EXPECT_TRUE(events.empty());
    step();
    EXPECT_EQ(events, std::vector<std::string>{"Down"});
    step();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(KeyEventsTest, SeveralPendingKeysAreServedInFixedOrderOncePerPoint) {
    bindKey(GameKey::F1, logF1);
    bindKey(GameKey::Left, logLeft);
    bindKey(GameKey::Right, logRight);
    bindKey(GameKey::Down, logDown);
    for (const char* k : {"Down", "Right", "Down", "Left", "F1"})
        machine().deliverPress(pressByName(k));
    step();
    EXPECT_EQ(events, (std::vector<std::string>{"F1", "Left", "Right", "Down"}));
    step();
    EXPECT_EQ(events.back(), "Down");
    EXPECT_EQ(events.size(), 5u);
}

TEST_F(KeyEventsTest, AnotherKeysHandlerNestsInsideARunningHandler) {
    bindKey(GameKey::Down, logDown);
    bindKey(GameKey::Left, [] {
        step();
        events.push_back("Left begins");
        machine().deliverPress(pressByName("Down"));
        step();
        events.push_back("Left ends");
    });
    machine().deliverPress(pressByName("Left"));
    step();
    EXPECT_EQ(events, (std::vector<std::string>{"Left begins", "Down", "Left ends"}));
}

TEST_F(KeyEventsTest, AHandlerIsNeverStartedInsideItself) {
    bindKey(GameKey::Right, rightPressingItself);
    machine().deliverPress(pressByName("Right"));
    step();
    EXPECT_EQ(events, (std::vector<std::string>{"Right begins", "Right ends"}));
    step();
    EXPECT_EQ(events, (std::vector<std::string>{"Right begins", "Right ends", "Right begins",
                                                "Right ends"}));
}

TEST_F(KeyEventsTest, DisabledAndUnboundKeysGoToTheTypedBuffer) {
    bindKey(GameKey::Left, logLeft);
    disableKey(GameKey::Left);
    machine().deliverPress(pressByName("Left"));   // disabled: not held for the event model
    machine().deliverPress(pressByName("Right"));  // enabled but no handler yet
    machine().deliverPress(pressByName("Escape"));
    machine().deliverPress(pressByName("x"));
    enableKey(GameKey::Left);
    step();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(readKey(), std::string("\0K", 2));
    EXPECT_EQ(readKey(), std::string("\0M", 2));
    EXPECT_EQ(readKey(), "\x1b");
    EXPECT_EQ(readKey(), "x");
    EXPECT_EQ(readKey(), "");
}

TEST_F(KeyEventsTest, APressPendingWhenItsKeyIsDisabledWaitsForTheEnable) {
    bindKey(GameKey::Down, logDown);
    machine().deliverPress(pressByName("Down"));
    disableKey(GameKey::Down);  // no dispatch point of its own: the press is still pending
    step();
    EXPECT_TRUE(events.empty());
    machine().deliverPress(pressByName("Down"));
    EXPECT_EQ(readKey(), std::string("\0P", 2)) << "a press while disabled is only typed";
    enableKey(GameKey::Down);
    step();
    EXPECT_EQ(events, std::vector<std::string>{"Down"});
    events.clear();

    bindKey(GameKey::Right, logRight);
    machine().deliverPress(pressByName("Right"));
    machine().keys[static_cast<int>(GameKey::Right)].enabled = false;
    step();
    step();
    EXPECT_TRUE(events.empty());
    enableKey(GameKey::Right);
    step();
    EXPECT_EQ(events.back(), "Right");
}

TEST_F(KeyEventsTest, PressesOfOneKeyAreEachServedUpToEightHeld) {
    bindKey(GameKey::Down, logDown);
    for (int i = 0; i < 11; ++i) machine().deliverPress(pressByName("Down"));
    for (int i = 0; i < 12; ++i) step();
    EXPECT_EQ(events.size(), 8u);
}

TEST_F(KeyEventsTest, TypedBufferHoldsSixteen) {
    for (int i = 0; i < 20; ++i) machine().deliverPress(Press::typed(static_cast<char>('a' + i)));
    int n = 0;
    while (!readKey().empty()) ++n;
    EXPECT_EQ(n, 16);
}

// busyWait: whole part of n, nothing below 1, presses served inside at their moment. A wait
// has its dispatch point at its start, one at each unit, and for n below 1 one before its
// return.
TEST_F(KeyEventsTest, BusyWaitLastsTheWholePartOfN) {
    const struct {
        double n;
        std::int64_t units, points;
    } cases[] = {{500000, 500000, 1}, {1, 1, 1}, {2.9, 2, 1},
                 {0.99, 0, 2},        {0, 0, 2}, {-250, 0, 2}};
    for (const auto& c : cases) {
        const VirtualNs before = machine().now;
        busyWait(c.n);
        EXPECT_EQ(machine().now - before, c.units * kDelayUnitNs + c.points * kDispatchNs) << c.n;
    }
}

// Presses of one key are served one per dispatch point: in a wait, those still pending after
// the first are served at the units that follow, not at the wait's end; a wait of nothing
// serves two.
TEST_F(KeyEventsTest, PressesOfAKeyPendingInAWaitAreServedOneAUnit) {
    static std::vector<VirtualNs> servedAt;
    servedAt.clear();
    bindKey(GameKey::Down, [] { servedAt.push_back(machine().now); });
    for (int i = 0; i < 3; ++i) machine().deliverPress(pressByName("Down"));
    const VirtualNs start = machine().now;
    busyWait(5000);
    const VirtualNs first = start + kDispatchNs;
    EXPECT_EQ(servedAt,
              (std::vector<VirtualNs>{first, first + kDelayUnitNs, first + 2 * kDelayUnitNs}));
    EXPECT_EQ(machine().now, start + 5000 * kDelayUnitNs + kDispatchNs);

    servedAt.clear();
    for (int i = 0; i < 3; ++i) machine().deliverPress(pressByName("Down"));
    busyWait(0);
    EXPECT_EQ(servedAt.size(), 2u);
    step();
    EXPECT_EQ(servedAt.size(), 3u);
}

TEST_F(KeyEventsTest, BusyWaitServesAPressAtItsMoment) {
    static VirtualNs servedAt;
    servedAt = 0;
    bindKey(GameKey::Down, [] { servedAt = machine().now; });
    PressScript script({pressAtUnits(250000, "Down")});
    machine().script = &script;
    machine().nextCheck = 0;
    const VirtualNs start = machine().now;
    busyWait(500000);
    EXPECT_EQ(machine().now - start, 2'000'000'000 + kDispatchNs);
    EXPECT_GE(servedAt, 1'000'000'000);
    EXPECT_LT(servedAt, 1'000'000'000 + kDelayUnitNs + kDispatchNs);
    machine().script = nullptr;
}

TEST_F(KeyEventsTest, APressDuringAnOperationIsServedAtTheDispatchPointAfterIt) {
    // The press falls inside each operation's cost. An operation holds no dispatch point, so
    // no handler runs between the reading of its arguments and their effect: the press waits
    // for the caller's next step.
    static float seenScore;
    bindKey(GameKey::Down, [] { seenScore = game.score; });
    static const std::int16_t image[] = {8, 1, 0, 0, 0, 0};
    const struct {
        const char* name;
        void (*operation)();
    } cases[] = {
        {"putImage", [] { putImage(0, 0, image); }},
        {"drawLine", [] { drawLine(0, 0, 100, 0, 3); }},
        {"printText", [] { printText("HELLO", false); }},
        {"playTone", [] { playTone(500, 0); }},
    };
    for (const auto& c : cases) {
        seenScore = -1;
        game.score = 0;
        PressScript script({{ScriptedPress::Kind::AtTime, machine().now + kDispatchNs + 2, 0,
                             Press::of(Press::Key::Down)}});
        machine().script = &script;
        machine().nextCheck = 0;
        c.operation();
        EXPECT_EQ(seenScore, -1) << c.name;
        step();
        EXPECT_EQ(seenScore, 0) << c.name;
        machine().script = nullptr;
    }
}

// A loop that only asks for a key passes virtual time straight to the next press, where the
// press is taken; a loop that draws between its asks runs every pass.
TEST_F(KeyEventsTest, AKeyWaitThatOnlyAsksPassesTimeToThePress) {
    PressScript script({pressAtUnits(250000, "x")});  // 1 s
    machine().script = &script;
    machine().nextCheck = 0;
    int passes = 0;
    std::string key;
    while ((key = readKey()).empty()) {
        ++passes;
        awaitingKey();
    }
    EXPECT_EQ(key, "x");
    EXPECT_LE(passes, 3);
    EXPECT_GE(machine().now, 1'000'000'000);
    EXPECT_LT(machine().now, 1'000'000'000 + 2 * kOperationNs);

    PressScript later({pressAtUnits(500000, "y")});
    machine().script = &later;
    machine().nextCheck = 0;
    passes = 0;
    while (readKey().empty()) {
        ++passes;
        setPixel(passes % kScreenWidth, 0, passes % 16);
        awaitingKey();
    }
    EXPECT_GT(passes, 1000) << "an animated wait must not skip its passes";
    machine().script = nullptr;
}

// While a script supplies the presses the host's keyboard is ignored, whatever backend
// hands them over.
TEST_F(KeyEventsTest, HostPressesAreIgnoredWhileAScriptRuns) {
    bindKey(GameKey::Down, logDown);
    PressScript script({});
    machine().script = &script;
    machine().hostPress(Press::of(Press::Key::Down), 1);
    machine().hostPress(Press::typed('q'), 1);
    step();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(readKey(), "");
    machine().script = nullptr;
    machine().hostPress(Press::typed('q'), 1);
    EXPECT_EQ(readKey(), "q");
}

// The window times a host press from its arrival to the picture after the game took it, but
// only where the host decides when that is: a press the game holds back by its own rules is
// taken untimed (arrival 0).
std::vector<ArrivalNs> takenArrivals() {
    std::vector<ArrivalNs> arrivals;
    for (const TakenPress& p : machine().hostPressesTaken) arrivals.push_back(p.arrived);
    machine().hostPressesTaken.clear();
    return arrivals;
}

// Presses its own key and goes on for 20 ms, as a ship lost inside a move goes on for seconds.
void rightPressedByTheHostWhileRunning() {
    step();
    events.push_back("Right begins");
    if (events.size() < 3) machine().hostPress(Press::of(Press::Key::Right), 2);
    waitUnits(5000);
}

TEST_F(KeyEventsTest, OnlyPressesTheGameTakesWhenTheyComeAreTimed) {
    Machine& m = machine();
    bindKey(GameKey::Down, logDown);
    m.hostPress(Press::of(Press::Key::Down), 1);
    step();
    EXPECT_EQ(takenArrivals(), std::vector<ArrivalNs>{1}) << "taken at once";

    bindKey(GameKey::Right, rightPressedByTheHostWhileRunning);
    m.hostPress(Press::of(Press::Key::Right), 1);
    step();
    step();
    EXPECT_EQ(events, (std::vector<std::string>{"Down", "Right begins", "Right begins"}));
    EXPECT_EQ(takenArrivals(), std::vector<ArrivalNs>{1})
        << "a press while its own handler runs waits for the run to end";
    bindKey(GameKey::Left, logLeft);
    m.hostPress(Press::of(Press::Key::Right), 3);
    m.hostPress(Press::of(Press::Key::Left), 4);
    step();
    EXPECT_EQ(takenArrivals(), (std::vector<ArrivalNs>{4, 3}))
        << "a press served inside another key's handler is taken at once";

    disableKey(GameKey::Down);
    m.hostPress(Press::of(Press::Key::Down), 3);
    m.hostPress(Press::typed('q'), 4);
    EXPECT_EQ(readKey(), std::string("\0P", 2));
    EXPECT_EQ(readKey(), "q");
    EXPECT_TRUE(takenArrivals().empty())
        << "a switched-off key's press, and one queued behind an unread key";
    m.hostPress(Press::typed('r'), 5);
    EXPECT_EQ(readKey(), "r");
    EXPECT_EQ(takenArrivals(), std::vector<ArrivalNs>{5});
    m.hostPress(Press::typed('s'), 6);
    waitUnits(5000);  // a wait that reads no keys, as the title's first pass does for 2 s
    EXPECT_EQ(readKey(), "s");
    EXPECT_TRUE(takenArrivals().empty()) << "read once the game had held it for 20 ms";
}

struct ToneLog : RunObserver {
    std::vector<Tone> tones;
    void toneStarted(const Tone& t) override { tones.push_back(t); }
};

// A tone waits for the one before it to end, and starts the moment it has.
TEST_F(KeyEventsTest, TonesSoundOneAfterAnother) {
    ToneLog log;
    machine().observers.push_back(&log);
    playTone(2000, 0.5);
    playTone(500, 1);
    playTone(750, 0.05);
    ASSERT_EQ(log.tones.size(), 3u);
    EXPECT_EQ(log.tones[0].end - log.tones[0].start, std::llround(0.5 * kTickNs));
    for (int i = 1; i < 3; ++i) EXPECT_EQ(log.tones[i].start, log.tones[i - 1].end);
    EXPECT_EQ(log.tones[2].pitchHz, 750);
}

// The wait for the tone before is part of the operation: a press that arrives during it is
// served at the caller's next dispatch point, so the handler's tone comes after this one.
TEST_F(KeyEventsTest, APressDuringAToneWaitIsServedAfterTheToneStarts) {
    static ToneLog log;
    log.tones.clear();
    machine().observers.push_back(&log);
    bindKey(GameKey::Down, [] { playTone(2000, 0.5); });
    playTone(100, 1);
    PressScript script({{ScriptedPress::Kind::AtTime, machine().now + 10'000'000, 0,
                         Press::of(Press::Key::Down)}});
    machine().script = &script;
    machine().nextCheck = 0;
    playTone(500, 1);
    EXPECT_EQ(pitches(log.tones), (std::vector<int>{100, 500}));
    step();
    EXPECT_EQ(pitches(log.tones), (std::vector<int>{100, 500, 2000}));
    EXPECT_EQ(log.tones[2].start, log.tones[1].end);
    machine().script = nullptr;
}

}  // namespace
}  // namespace kv
