#pragma once
#include <string>

namespace kv {

// How a run of the program ends. These unwind the whole call stack to main(); no game
// routine catches them, so a game over never grows the stack.
struct TerminateSignal {};
struct RestartSignal {};

// A failure the user can meet (a missing or damaged data file, no display): main() prints
// "kelvotrane: <message>" on one line and exits with `status`.
struct ProgramExit {
    int status;
    std::string message;
};

// The game is over and its score final: tells the run's watchers (the keeping of the best
// games). No dispatch point and no virtual time, so the game goes on exactly as without it.
void gameEnded();

// The title is left: tells the run's watchers, and starts a replay's game from the state its
// recording started it from. Then, if the state was set there, tells them that too. No
// dispatch point and no virtual time either.
void titleLeft();

[[noreturn]] void terminate();
[[noreturn]] void restart();
[[noreturn]] void fatalError(const std::string& message);

}  // namespace kv
