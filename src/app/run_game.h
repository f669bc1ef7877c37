#pragma once
#include <string>

namespace kv {

struct RunOutcome {
    int status = 0;       // 0 after terminate, else the failure's exit status
    std::string message;  // the failure, for one line on stderr
};

// Runs the program from startUp on the machine as it is set up, restarting in place after
// each game over, until terminate or a failure.
// `entry` is startUp; tests may pass a routine of their own.
RunOutcome runGame(void (*entry)() = nullptr);

}  // namespace kv
