/*
 * Derives the time of day and the random numbers from the Machine's own fields, not from a host
 * clock; reseeding and drawing share one generator word.
 */
#include "machine/clock_random.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "machine/key_events.h"

namespace kv {

namespace {

std::uint32_t next(Machine& m) {
    std::uint32_t s = m.randomState;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    m.randomState = s;
    return s;
}

}  // namespace

float clockSeconds() {
    return operation([&]() -> float {
        Machine& m = machine();
        const double seconds = m.clockAtStart + static_cast<double>(m.now) / 1e9;
        return static_cast<float>(std::fmod(seconds, 86400.0));
    });
}

void reseed(double seed) {
    operation([&] {
        Machine& m = machine();
        m.randomState ^= std::bit_cast<std::uint32_t>(static_cast<float>(seed));
        // Zero would stay zero through the shifts and xors, and each later draw would be 0.
        if (m.randomState == 0) m.randomState = kRandomAtProgramStart;
        next(m);
    });
}

float random() {
    return operation([&]() -> float {
        Machine& m = machine();
        // 24 bits fit a float exactly, so the largest result is 16777215/16777216, still below 1.
        return static_cast<float>(next(m) >> 8) / 16777216.0f;
    });
}

float randomUpTo(double n) {
    // For n = 6, a draw of 0.5 gives 3 + 1 = 4.
    return static_cast<float>(std::trunc(static_cast<double>(random()) * n) + 1);
}

}  // namespace kv
