#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/press_script.h"
#include "machine/costs.h"
#include "records/game_start.h"

namespace kv {

// A demo: the time of day the run started at and the presses, in file order.
//   kelvotrane-demo 1
//   clock SECONDS
//   UNITS KEY        a press at UNITS delay units of virtual time since program start
//   frame N KEY      a press at the start of frame N's busy-wait
// A demo of one game of a run (version 2) says where in the run that game began, after the
// clock line:
//   start UNITS      the virtual time of the game's start, in delay units since program start
//   frames N         the frames of the run before it
//   random HEX       the random generator's state then
// Its presses keep the run's times and frame numbers, so that a replay of it goes through the
// very moments the run went through. Then, in a demo written since the rules had versions:
//   rules N          the version of the rules the game was played by
// and then, in a demo of one game kept since they were written, before its presses:
//   speed PERCENT    the speed the game was played at throughout (100: the game's own pace)
//   ticket ID        the board's ticket whose random state the game started from
// A recorded run whose game was started from a state it was given as it left its title (a
// board's ticket) says so among its presses:
//   UNITS random HEX the game leaving its title at UNITS, or first after it, starts from HEX
struct Demo {
    double clockSeconds = 0;
    int rulesVersion = 1;  // a demo without a rules line was recorded before they had versions
    std::optional<GameStart> start;   // a demo of one game of a run (version 2)
    std::optional<int> speedPercent;  // none: not said, or the speed changed during the game
    std::optional<std::int64_t> ticket;
    std::vector<ScriptedPress> presses;
    std::vector<StartState> startStates;  // in file order
};

// A line of a demo that cannot be read; `line` counts from 1.
struct DemoError {
    int line;
    std::string reason;
};

// Throws DemoError.
Demo parseDemo(std::string_view text);
// Reads and parses a demo file; any failure ends the program through fatalError with one line
// naming the file and, for a damaged line, its number.
Demo readDemoFile(const std::string& path);

// Delay units, exactly: a unit is 4000 ns, so five fraction digits always suffice.
std::string formatUnits(VirtualNs ns);
// A decimal number of delay units (up to 9 fraction digits) to the nearest ns, without going
// through floating point, so that what formatUnits writes comes back unchanged.
bool parseUnits(std::string_view text, VirtualNs& ns);

// What to say of a demo recorded by other rules than this game's ("recorded with rules version
// 1; this game is 2"), or nothing when they are the same. `verb` is how it came to be.
std::optional<std::string> otherRules(const Demo& demo, std::string_view verb = "recorded");

// The seconds of a clock line, to the millisecond, and their value as a replay reads them.
std::string formatClock(double seconds);
bool parseClock(std::string_view text, double& seconds);

// A press by its name in a demo: F1, Left, Right, Down, Escape, Enter, Space, or one
// printable character.
std::optional<Press> pressNamed(std::string_view name);
std::string pressName(Press press);

// The first two lines of a demo, and the line of a press.
std::string demoHeader(double clockSeconds);
// The first lines of a demo of the game that began at `start`: version 1 for a game from
// program start, else version 2.
std::string demoHeader(double clockSeconds, const GameStart& start);
// The lines after the header of a kept game: its speed, when it stayed the same, and its ticket.
std::string demoPlayLines(std::optional<int> speedPercent, std::optional<std::int64_t> ticket);
std::string pressLine(VirtualNs ns, Press press);
// The line of a game that left its title at `at` starting from `randomState`.
std::string startStateLine(VirtualNs at, std::uint32_t randomState);
// The random generator's state as demos and the board write it: 1 to 8 hexadecimal digits,
// never 0. False, and `state` unsure, when `value` is not one.
bool parseRandomState(std::string_view value, std::uint32_t& state);

}  // namespace kv
