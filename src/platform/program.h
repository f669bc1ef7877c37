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

[[noreturn]] void terminate();
[[noreturn]] void restart();
[[noreturn]] void fatalError(const std::string& message);

}  // namespace kv
