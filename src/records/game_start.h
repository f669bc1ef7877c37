#pragma once
#include <cstdint>

#include "machine/machine.h"

namespace kv {

// What a game after a restart carries over from the games before it, besides the presses: a
// demo that replays that game alone starts the machine here.
struct GameStart {
    VirtualNs at = 0;                                   // virtual time since program start
    std::uint64_t framesBefore = 0;                     // frames of the run before the game's title
    std::uint32_t randomState = kRandomAtProgramStart;  // the generator as the game began

    bool operator==(const GameStart&) const = default;
};

}  // namespace kv
