// Plays many whole games headless from seeded random presses and checks the game state at
// every frame. Usage: kelvotrane_soak [--games N] [--seed S] [--game-frames N]
// [--total-frames N] [DATA_DIR]
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "soak/soak_run.h"

namespace {

// The whole text must be digits: for an unsigned type from_chars takes no sign, and stopping early
// counts as a failure, so "12x" is refused even though 12 has already been stored in out.
bool number(std::string_view text, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    kv::SoakOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Points at the option the argument names; if it stays null, the argument is either the
        // data directory or an error.
        std::uint64_t* value = nullptr;
        if (arg == "--games") value = &options.games;
        if (arg == "--seed") value = &options.seed;
        if (arg == "--game-frames") value = &options.gameFrames;
        if (arg == "--total-frames") value = &options.totalFrames;
        if (value != nullptr) {
            // The ++i steps onto the option's value, so the loop does not read that value as an
            // argument of its own.
            if (++i >= argc || !number(argv[i], *value)) {
                std::cerr << "soak: " << arg << " needs a whole number\n";
                return 2;
            }
        } else if (!arg.starts_with("--") && options.dataDir.empty()) {
            options.dataDir = std::string(arg);
        } else {
            std::cerr << "soak: unknown argument '" << arg
                      << "' (--games N --seed S --game-frames N --total-frames N DATA_DIR)\n";
            return 2;
        }
    }
    const kv::SoakReport report = kv::runSoak(options);
    std::cout << kv::describe(report) << '\n';
    // Status 1 means a broken rule or a failed run; a bad command line has already returned 2.
    if (!report.ok) {
        std::cout << "soak: FAILED: " << report.failure << '\n';
        return 1;
    }
    std::cout << "soak: every rule held\n";
    return 0;
}
