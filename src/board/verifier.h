#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "board/replay.h"

namespace kv::board {

// What a replay may take. A demo is a few kilobytes and replays a whole game in well under a
// second, so these are far beyond any honest run.
struct ReplayLimits {
    double cpuSeconds = 60;
    std::size_t memoryBytes = std::size_t{1} << 30;
    double wallSeconds = 120;
    double gameSeconds = kLongestGameSeconds;  // the game's own time
};

struct VerifierSetup {
    std::string program;  // kelvotrane-board, whose `replay` command replays a demo
    std::string dataDir;  // the game's data folder; empty: where the program looks by itself
    ReplayLimits limits;
};

struct ChildReplay {
    enum class Kind {
        Done,     // the replay ran to its verdict
        Crashed,  // it died, ran out of a limit or could not run: `reason` says which
        Stopped,  // `keepGoing` said to stop
    } kind = Kind::Done;
    ReplayVerdict verdict;
    std::string reason;
};

// Replays `demo` in a child process of its own under the limits, asking `keepGoing` every
// `tickSeconds` whether to go on (a worker renews its lease there).
ChildReplay replayInChild(const VerifierSetup& setup, const std::string& demo,
                          const std::function<bool()>& keepGoing, double tickSeconds);

// The child's side: reads a demo on standard input, replays it and writes its verdict as one
// line on standard output. Returns the exit status.
int replayCommand(double longestSeconds);

}  // namespace kv::board
