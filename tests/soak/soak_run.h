#pragma once
#include <cstdint>
#include <string>

namespace kv {

struct SoakOptions {
    std::uint64_t games = 1000;
    std::uint64_t seed = 1;
    // A game still going after this many frames is cut short (and counted as such), so that a
    // game that never ends cannot hold the soak up; 0 is no limit.
    std::uint64_t gameFrames = 30000;
    // The soak stops after this many frames in all, whatever the count of games; 0: no limit.
    std::uint64_t totalFrames = 0;
    std::string dataDir;
};

struct SoakReport {
    bool ok = true;
    std::string failure;         // the first broken rule, with the game and frame where it broke
    std::uint64_t games = 0;     // games ended, by any of the ways below
    std::uint64_t restarts = 0;  // games that ended in game over and restart
    std::uint64_t cut = 0;       // games cut short at the frame limit
    std::uint64_t frames = 0;
    std::uint64_t framesWithoutStars = 0;  // frames at which the star field was not set up
    long firstResidentKiB = 0;             // after the first game
    long lastResidentKiB = 0;              // after the last
    long long firstHeapBytes = 0;          // in use after the first game
    long long lastHeapBytes = 0;
    long long frameStackBytes = 0;    // the stack in use where a frame begins, the same at each
    long long deepestStackBytes = 0;  // the most in use at any press delivered or frame mark
    double realSeconds = 0;
};

// Plays whole games headless in this process from seeded random presses (no F1, no Escape),
// checking the game state at the start and the end of every frame, the stack where every
// frame begins and the memory in use from game to game.
SoakReport runSoak(const SoakOptions& options);

// One line of figures for the report.
std::string describe(const SoakReport& report);

}  // namespace kv
