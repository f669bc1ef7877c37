#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::board {

// What a demo's replay reached at its first game over, or why it is no run of the board.
struct ReplayVerdict {
    bool reached = false;  // a game over was reached; else `reason` says what went wrong
    std::int64_t score = 0;
    std::int64_t level = 0;
    std::uint64_t frames = 0;  // frames played by that game
    std::int64_t gameNs = 0;   // its virtual time, from the demo's start to the game over
    int rules = 0;             // the rules version the demo names
    std::string reason;
    bool broken = false;  // the replay could not run here (the data files): no verdict
};

// The longest game a replay plays, in the game's own time, by default: far beyond any game
// played, and a bound on what a demo whose presses come ever later can cost.
inline constexpr double kLongestGameSeconds = 4 * 3600;

// Parses the demo and replays it headless, in this process, up to its first game over or
// `longestSeconds` of the game's time. The sprite files are read from the data folders set
// with setDataFolders.
ReplayVerdict replayDemo(std::string_view text, double longestSeconds = kLongestGameSeconds);

// The rules version a demo names, or nothing when it does not read; `reason` then says why.
bool demoRules(std::string_view text, int& rules, std::string& reason);

}  // namespace kv::board
