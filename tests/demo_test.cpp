/*
 * Checks the text form of a demo, from a single time value up to a whole session. Times, clocks
 * and presses go through the formatting functions and back through the parsers, and damaged text
 * must raise a DemoError with a line number and a reason. The file reader turns such an error into
 * the end of the program, which exitOf catches. One test goes further: it replays a parsed demo
 * with runSession, then parses both the recording and the kept game that come out.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "app/run_session.h"
#include "data_dir_fixture.h"
#include "host/headless_backend.h"
#include "machine/program.h"
#include "records/demo_file.h"
#include "records/game_keeper.h"

namespace kv {
namespace {

const std::string kHead = "kelvotrane-demo 1\nclock 43200.25\n";
const std::string kGame = "kelvotrane-demo 2\nclock 0\n";

// A unit is 4000 ns, so one nanosecond is 0.00025 units and five decimals write every time
// exactly. 123456789 ns is 30864 units and 789 ns, and 789 / 4000 is 0.19725.
TEST(DemoTest, UnitsAreWrittenExactlyAndReadBackUnchanged) {
    const struct {
        VirtualNs ns;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "0.00025"},
        {2000, "0.5"},
        {3999, "0.99975"},
        {4000, "1"},
        {4001, "1.00025"},
        {123456789, "30864.19725"},
        {500000LL * 4000, "500000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatUnits(c.ns), c.text);
        // Starts at a value that no case expects, so a parser that returns true without storing a
        // result is noticed.
        VirtualNs back = -1;
        ASSERT_TRUE(parseUnits(c.text, back)) << c.text;
        EXPECT_EQ(back, c.ns) << c.text;
    }
    // The latest time a demo can give reads back; one nanosecond more does not read, also when
    // its whole units are the same (a fraction rounding up to the next unit once slipped by).
    const VirtualNs latest = std::numeric_limits<VirtualNs>::max() - kDelayUnitNs;
    VirtualNs read = -1;
    ASSERT_TRUE(parseUnits(formatUnits(latest), read));
    EXPECT_EQ(read, latest);
    EXPECT_FALSE(parseUnits(formatUnits(latest + 1), read));
    // The fraction is 3999.999996 ns, which rounds to a full 4000 and so carries the time past the
    // latest one.
    EXPECT_FALSE(parseUnits("2305843009213692.999999999", read)) << formatUnits(latest);
    // Tripling walks through 21 values of growing size, with many different remainders below one
    // unit, and ends far from overflow.
    for (VirtualNs ns = 7; ns < 40'000'000'000LL; ns = ns * 3 + 1) {
        VirtualNs back = -1;
        ASSERT_TRUE(parseUnits(formatUnits(ns), back));
        EXPECT_EQ(back, ns);
    }
}

// Halves go up: 0.000125 units is 0.5 ns and reads as 1, 0.000375 is 1.5 ns and reads as 2, while
// 0.0001 is 0.4 ns and reads as 0. 2.123456789 units is 8493.827156 ns and reads as 8494.
TEST(DemoTest, HandWrittenUnitsRoundToTheNearestNanosecond) {
    const struct {
        const char* text;
        VirtualNs ns;
    } cases[] = {
        {"1.5", 6000},  {"0.0001", 0},         {"0.000125", 1},      {"0.000375", 2},
        {"007", 28000}, {"2.123456789", 8494}, {"0.99999999", 4000},
    };
    for (const auto& c : cases) {
        VirtualNs ns = -1;
        ASSERT_TRUE(parseUnits(c.text, ns)) << c.text;
        EXPECT_EQ(ns, c.ns) << c.text;
    }
    // Nine decimals are accepted above and ten are refused here. The last number is 2 to the 61st;
    // times 4000 it would wrap to exactly 0 in 64 bits, so a check that only looks for a negative
    // product would miss it.
    for (const char* bad : {"", ".5", "5.", "-1", "+1", "1e3", "1.2.3", "0x10", " 1", "1,5",
                            "1.0000000001", "99999999999999999999", "2305843009213693952"}) {
        VirtualNs ns = 0;
        EXPECT_FALSE(parseUnits(bad, ns)) << bad;
    }
}

TEST(DemoTest, ReadsBothLineFormsInFileOrder) {
    // The text mixes a CRLF ending, a blank line, leading and trailing blanks and a tab, none of
    // which may change a press. The times 10, 2.5 and 0 go down on purpose: presses keep the order
    // of the file and are not sorted by time.
    const Demo demo =
        parseDemo(kHead + "10 Space\r\n\nframe 3 Left\n  2.5\tDown  \n7 F1\nframe 1 q\n0 Escape\n");
    EXPECT_EQ(demo.clockSeconds, 43200.25);
    ASSERT_EQ(demo.presses.size(), 6u);
    EXPECT_EQ(demo.presses[0].kind, ScriptedPress::Kind::AtTime);
    EXPECT_EQ(demo.presses[0].at, 40000);
    EXPECT_EQ(pressName(demo.presses[0].key), "Space");
    EXPECT_EQ(demo.presses[1].kind, ScriptedPress::Kind::AtFrame);
    EXPECT_EQ(demo.presses[1].frame, 3u);
    EXPECT_EQ(pressName(demo.presses[1].key), "Left");
    EXPECT_EQ(demo.presses[2].at, 10000);
    EXPECT_EQ(pressName(demo.presses[2].key), "Down");
    EXPECT_EQ(demo.presses[4].frame, 1u);
    EXPECT_EQ(pressName(demo.presses[4].key), "q");
    EXPECT_EQ(pressName(demo.presses[5].key), "Escape");
    // A head without presses is a valid, empty demo.
    EXPECT_TRUE(parseDemo(kHead).presses.empty());
}

TEST(DemoTest, WhatTheRecorderWritesReadsBack) {
    // 86399.9996 rounds to 86400.000 at three decimals, and the parser refuses a clock of 86400,
    // so the writer has to wrap it to 0 for its own output to read back.
    const Demo demo = parseDemo(demoHeader(86399.9996) + pressLine(123457, *pressNamed("Right")) +
                                pressLine(4000, *pressNamed("~")));
    EXPECT_EQ(demo.clockSeconds, 0) << "the clock wraps at midnight";
    ASSERT_EQ(demo.presses.size(), 2u);
    EXPECT_EQ(demo.presses[0].at, 123457);
    EXPECT_EQ(pressName(demo.presses[1].key), "~");
    double clock = -1;
    // The clock keeps milliseconds, so 3723.4567 comes back as 3723.457 and not as the number put
    // in.
    ASSERT_TRUE(parseClock(formatClock(3723.4567), clock));
    EXPECT_EQ(clock, 3723.457);
}

TEST(DemoTest, ADemoOfOneGameSaysWhereInItsRunTheGameBegan) {
    const GameStart start{123456789, 2924, 0x9a3b12cdu};
    const std::string head = demoHeader(36000, start);
    EXPECT_EQ(head,
              "kelvotrane-demo 2\nclock 36000.000\nstart 30864.19725\nframes 2924\nrandom "
              "9a3b12cd\nrules 2\n");
    // The press falls exactly at the start of the game and reads back as the same number: press
    // times are not made relative to the start line.
    const Demo demo = parseDemo(head + pressLine(123456789, *pressNamed("Space")));
    ASSERT_TRUE(demo.start.has_value());
    EXPECT_EQ(*demo.start, start);
    EXPECT_EQ(demo.clockSeconds, 36000);
    ASSERT_EQ(demo.presses.size(), 1u);
    EXPECT_EQ(demo.presses[0].at, 123456789);
    // A game from program start is a demo as --record writes it.
    EXPECT_EQ(demoHeader(36000, GameStart{}), demoHeader(36000));
    EXPECT_FALSE(parseDemo(demoHeader(36000)).start.has_value());
    // Capital hexadecimal digits and the full 32-bit range are accepted, and a rules line may be
    // left out.
    EXPECT_EQ(parseDemo(kGame + "start 0\nframes 0\nrandom FFFFFFFF\n").start->randomState,
              0xFFFFFFFFu);
}

// A kept game says its speed and its ticket before its presses, each once; a line out of its
// place is an error, not a press.
TEST(DemoTest, AKeptGameSaysItsSpeedAndItsTicket) {
    const std::string head = demoHeader(36000, GameStart{0, 0, 0x1234u});
    const Demo demo = parseDemo(head + demoPlayLines(100, 77) + pressLine(5, *pressNamed("Space")));
    EXPECT_EQ(demo.speedPercent, 100);
    EXPECT_EQ(demo.ticket, 77);
    EXPECT_EQ(demo.presses.size(), 1u);
    // A value that is not known gets no line at all, and reading a demo without the line leaves
    // the field empty.
    EXPECT_EQ(demoPlayLines(std::nullopt, 9), "ticket 9\n");
    const Demo plain = parseDemo(head + "5 Left\n");
    EXPECT_FALSE(plain.speedPercent || plain.ticket);
    // The cases cover a zero, a repeated line, the two lines swapped, a ticket that is no number,
    // a ticket after the first press and a missing value.
    for (const char* bad : {"speed 0\n", "speed 100\nspeed 100\n", "ticket 9\nspeed 100\n",
                            "ticket 0\n", "ticket x\n", "5 Left\nticket 9\n", "speed\n"})
        EXPECT_THROW(parseDemo(head + bad), DemoError) << bad;
}

// A recorded run whose game was started from a state given at its title says so among its
// presses; a replay starts that game from it, and a recording of the replay says it again.
TEST(DemoTest, ARecordedRunSaysTheStateAGameLeftItsTitleWith) {
    // 250 ns is 250 / 4000 = 0.0625 units. The state line stands between two presses in the text
    // but is stored in startStates, so presses still counts two.
    const std::string text =
        demoHeader(0) + "0 Space\n" + startStateLine(250, 0x1234u) + "1 Enter\n";
    EXPECT_EQ(startStateLine(250, 0x1234u), "0.0625 random 00001234\n");
    const Demo demo = parseDemo(text);
    ASSERT_EQ(demo.startStates.size(), 1u);
    EXPECT_EQ(demo.startStates[0].at, 250);
    EXPECT_EQ(demo.startStates[0].randomState, 0x1234u);
    EXPECT_EQ(demo.presses.size(), 2u);
    // The state must be 1 to 8 hexadecimal digits and not zero, and the time before it must parse
    // like that of a press.
    for (const char* bad :
         {"5 random 0\n", "5 random 123456789\n", "5 random x\n", "x random 12\n", "5 random\n"})
        EXPECT_THROW(parseDemo(demoHeader(0) + bad), DemoError) << bad;
    // A demo of one game starts from its own random line.
    EXPECT_THROW(parseDemo(demoHeader(0, GameStart{0, 0, 7}) + "5 random 12\n"), DemoError);

    // Uses the existing data directory for the session; the destructor only changes back and
    // removes nothing.
    WorkingDirectory data(KV_DATA_DIR);
    HeadlessBackend backend;
    SessionSetup setup;
    setup.backend = &backend;
    setup.script = demo.presses;
    setup.startStates = demo.startStates;
    std::ostringstream recorded;
    // The setup holds plain pointers to the backend, the stream and the keeper, so these locals
    // must live until runSession returns.
    setup.record = &recorded;
    std::string kept;
    GameKeeper keeper(0, setup.start, [&](const KeptGame& g) { kept = g.demo; });
    setup.observers = {&keeper};
    ASSERT_EQ(runSession(setup).status, 0);
    const Demo again = parseDemo(recorded.str());
    ASSERT_EQ(again.startStates.size(), 1u) << recorded.str();
    EXPECT_EQ(again.startStates[0].randomState, 0x1234u);
    // The recording notes when the title was really left, which can be later than the 250 ns asked
    // for, so only the state has to match exactly.
    EXPECT_GE(again.startStates[0].at, 250) << "where the title was left";
    // kept is filled only by the keeper's callback; if it is still empty, no game was handed over
    // and there is nothing to parse.
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(parseDemo(kept).start->randomState, 0x1234u) << kept;
}

// A demo names the rules it was played by; one from before they had versions is version 1, and
// a replay says so in place of playing out another game as if it were this one.
TEST(DemoTest, ADemoNamesItsRulesAndAnOlderOneSaysSo) {
    EXPECT_EQ(demoHeader(36000), "kelvotrane-demo 1\nclock 36000.000\nrules 2\n");
    EXPECT_EQ(parseDemo(demoHeader(36000)).rulesVersion, 2);
    EXPECT_FALSE(otherRules(parseDemo(demoHeader(36000))).has_value());
    // kHead has no rules line, which is what makes this demo version 1.
    const Demo old = parseDemo(kHead + "5 Left\n");
    EXPECT_EQ(old.rulesVersion, 1);
    EXPECT_EQ(otherRules(old, "kept"), "kept with rules version 1; this game is 2");
    // An unfamiliar version still parses, presses included. The parser only stores the number, and
    // judging it is left to otherRules.
    const Demo game = parseDemo(kGame + "start 0\nframes 0\nrandom 1\nrules 7\n5 Left\n");
    EXPECT_EQ(game.rulesVersion, 7);
    EXPECT_EQ(game.presses.size(), 1u);
}

TEST(DemoTest, AKeyWaitingToBeReadIsThePressThatTypedIt) {
    for (const char* name : {"F1", "Left", "Right", "Down", "Escape", "Enter", "Space", "x", "~",
                             "Tab", "Backspace", "Up", "F12", "Keypad5"}) {
        const Press press = *pressNamed(name);
        // pressOfText must undo pressText for plain characters, control characters and keys that
        // have no character. The names are compared because they identify the key on both sides.
        const std::optional<Press> back = pressOfText(pressText(press));
        ASSERT_TRUE(back.has_value()) << name;
        EXPECT_EQ(pressName(*back), name);
    }
    EXPECT_FALSE(pressOfText("").has_value());
    // Two characters are a key only when the first is the zero byte, so ordinary text of length
    // two gives nothing.
    EXPECT_FALSE(pressOfText("ab").has_value());
}

TEST(DemoTest, KeysWithoutACharacterHaveNamesAndReadAsTheirScanCode) {
    using namespace std::string_literals;
    // The s suffix keeps the leading zero byte; built from a plain literal, the string would end
    // at that byte and be empty. Tab and Backspace have a character of their own and need no zero
    // in front.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {{"Up", "\0H"s},      {"F2", "\0<"s},      {"F10", "\0D"s}, {"F12", "\0\x86"s},
                 {"Home", "\0G"s},    {"Delete", "\0S"s},  {"Tab", "\t"},   {"Backspace", "\b"},
                 {"Keypad5", "\0L"s}, {"PageDown", "\0Q"s}};
    for (const auto& c : cases) {
        const std::optional<Press> press = pressNamed(c.name);
        ASSERT_TRUE(press.has_value()) << c.name;
        EXPECT_EQ(pressText(*press), c.text) << c.name;
        EXPECT_EQ(pressName(*press), c.name);
    }
    EXPECT_FALSE(pressNamed("F13").has_value());
}

TEST(DemoTest, DamagedLinesAreErrorsNamingTheLine) {
    const struct {
        std::string text;
        int line;
        const char* reason;
    } cases[] = {
        {"", 1, "empty"},
        {"hello\n", 1, "not a demo"},
        {"kelvotrane-demo 3\nclock 0\n", 1, "not a demo"},
        {kGame + "12 Left\n", 3, "expected 'start UNITS'"},
        {"kelvotrane-demo 2\nclock 0\nstart 12\nframes 4\n", 5, "not all there"},
        {kGame + "start -1\nframes 0\nrandom 1\n", 3, "expected 'start UNITS'"},
        {kGame + "frames 0\nstart 0\nrandom 1\n", 3, "expected 'start UNITS'"},
        {kGame + "start 2000000000000000\nframes 0\nrandom 1\n", 3, "expected 'start UNITS'"},
        {kGame + "start 0\nframes x\nrandom 1\n", 4, "expected 'frames N'"},
        {kGame + "start 0\nframes 99999999999999999999\nrandom 1\n", 4, "expected 'frames N'"},
        {kGame + "start 0\nframes 1\nrandom 0\n", 5, "not 0"},
        {kGame + "start 0\nframes 1\nrandom 123456789\n", 5, "1 to 8 hexadecimal digits"},
        {kGame + "start 0\nframes 1\nrandom 0x12\n", 5, "random HEX"},
        {kGame + "start 0\nframes 1\nrandom 12 34\n", 5, "random HEX"},
        {"kelvotrane-demo 1\n", 2, "clock SECONDS"},
        {"kelvotrane-demo 1\n5 Left\n", 2, "clock SECONDS"},
        {"kelvotrane-demo 1\nclock\n", 2, "clock SECONDS"},
        {"kelvotrane-demo 1\nclock 86400\n", 2, "clock SECONDS"},
        {"kelvotrane-demo 1\nclock -1\n", 2, "clock SECONDS"},
        {kHead + "12 Foo\n", 3, "unknown key 'Foo'"},
        {kHead + "12 left\n", 3, "unknown key 'left'"},
        {kHead + "12\n", 3, "expected 'UNITS KEY'"},
        {kHead + "12 Left Right\n", 3, "expected 'UNITS KEY'"},
        {kHead + "1.2.3 Left\n", 3, "'1.2.3' is not a time"},
        {kHead + "-4 Left\n", 3, "is not a time"},
        {kHead + "frame 0 Left\n", 3, "frame number '0'"},
        {kHead + "frame x Left\n", 3, "frame number 'x'"},
        {kHead + "frame 3\n", 3, "expected 'frame N KEY'"},
        {kHead + "5 Left\n\n7 Lft\n", 5, "unknown key 'Lft'"},
        {kHead + "5 Left\n7 Rig", 4, "unknown key 'Rig'"},
        {kHead + "rules 0\n", 3, "expected 'rules N'"},
        {kHead + "rules two\n", 3, "expected 'rules N'"},
        {kHead + "rules\n", 3, "expected 'rules N'"},
        {kHead + "rules 2 3\n", 3, "expected 'rules N'"},
        {kHead + "5 Left\nrules 2\n", 4, "'rules' is not a time"},
    };
    for (const auto& c : cases) {
        try {
            parseDemo(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const DemoError& e) {
            EXPECT_EQ(e.line, c.line) << c.text;
            // The reason is matched as a part of the message, so the wording around it may change.
            EXPECT_NE(e.reason.find(c.reason), std::string::npos) << c.text << " -> " << e.reason;
        }
    }
}

TEST(DemoTest, FileErrorsNameTheFileAndTheLine) {
    WorkingDirectory dir;
    std::ofstream("bad.txt") << kHead << "1 Left\n2 Sideways\n";
    const ProgramExit damaged = exitOf([] { readDemoFile("bad.txt"); });
    EXPECT_EQ(damaged.status, 1);
    // Searching backwards from position 0 can match only at the start, so this tests how the
    // message begins.
    EXPECT_EQ(damaged.message.rfind("demo bad.txt line 4: unknown key 'Sideways'", 0), 0u)
        << damaged.message;
    const ProgramExit missing = exitOf([] { readDemoFile("none.txt"); });
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.message.find("none.txt"), std::string::npos);
    // On Linux a directory can be opened for reading and fails only when it is read, so this takes
    // a different path from a missing file.
    std::filesystem::create_directory("sub");
    EXPECT_NE(exitOf([] { readDemoFile("sub"); }).message.find("cannot read the demo sub"),
              std::string::npos);
}

}  // namespace
}  // namespace kv
